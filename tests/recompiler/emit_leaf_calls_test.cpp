// Small leaf functions translated into their callers: which callees are leaves, the texts of
// calls, tail branches and conditional calls of one, and the register-locals stage over them.
#include <gtest/gtest.h>

#include "emit_fixture.h"
#include "recompiler/emit/leaf_calls.h"

namespace {

using namespace emit_test;

constexpr u32 kCmpwiR3 = 0x2C030000;  // cmpwi r3,0
constexpr u32 kAddiR3 = 0x38630001;   // addi r3,r3,1
constexpr u32 kAddR3R4 = 0x7C632214;  // add r3,r3,r4
constexpr u32 kSc = 0x44000002;

// The head of the caller's text, for a caller at 0x80001000-0x8000100C.
const std::string kCallerHead = "// main.dol 0x80001000-0x8000100C\n"
                                "void f_80001000(Ctx& c) {\n"
                                "    if (g_fnEntry[0]) [[unlikely]] {\n"
                                "        if (enterFunction(c, 0x80001000u, 0u, -1)) return;\n"
                                "    }\n";

// main.dol's code from 0x80001000 word by word; the caller at 0x80001000 and the callee at
// 0x80001100, slots 0 and 1.
struct LeafCase {
    TestProgram t;
    std::vector<u32> words = std::vector<u32>(0x100, kBlr);

    u32& at(u32 a) { return words[(a - 0x80001000) / 4]; }
    zprrc::LeafCalls leaves(u32 callerEnd, u32 calleeEnd) {
        t.add(codeModule(0, "main.dol", 0x80001000, words));
        t.analyse();
        t.fn(0, 0x80001000, callerEnd);
        t.fn(0, 0x80001100, calleeEnd);
        std::vector<zprrc::SlottedFunction> slotted;
        for (const auto& [addr, f] : t.p.analysis[0].functions)
            slotted.push_back({&t.p.analysis[0], &f, static_cast<u32>(slotted.size())});
        return zprrc::LeafCalls(t.p, slotted, false);
    }
    std::string caller(const zprrc::LeafCalls& leaves, bool registerLocals = false) {
        zprrc::EmitStats stats;
        return zprrc::emitFunction(t.p, t.p.analysis[0], t.p.analysis[0].functions.at(0x80001000), stats, -1, 0,
                                   registerLocals, &leaves);
    }
};

TEST(LeafCalls, SmallLeavesWithoutLoopsOrPatchPointsOnly) {
    const struct {
        const char* what;
        std::vector<u32> callee;
        bool patchPoint;
        bool leaf;
    } cases[] = {
        {"leaf", {kCmpwiR3, bc(12, 2, 8), kAddiR3, kBlr}, false, true},
        {"32 words", std::vector<u32>(32, kBlr), false, true},
        {"33 words", std::vector<u32>(33, kBlr), false, false},
        {"a call", {b(0x100, true), kBlr}, false, false},
        {"a tail branch", {b(0x100), kBlr}, false, false},
        {"a call through ctr", {kBctr}, false, false},
        {"a system call", {kSc, kBlr}, false, false},
        {"a refused word", {kRefused, kBlr}, false, false},
        {"runs off its end", {kAddiR3}, false, false},
        {"a loop", {kAddiR3, bc(16, 0, u32(-4)), kBlr}, false, false},
        {"a patch point", {kAddiR3, kBlr}, true, false},
    };
    for (const auto& c : cases) {
        LeafCase s;
        for (std::size_t i = 0; i < c.callee.size(); ++i) s.at(0x80001100 + 4 * static_cast<u32>(i)) = c.callee[i];
        if (c.patchPoint) s.t.p.patchPoints[0x80001104] = 0;
        const zprrc::LeafCalls leaves = s.leaves(0x80001004, 0x80001100 + 4 * static_cast<u32>(c.callee.size()));
        const zprrc::LeafCalls::Leaf* leaf = leaves.find(0, 0x80001100);
        ASSERT_EQ(leaf != nullptr, c.leaf) << c.what;
        if (leaf) {
            EXPECT_EQ(leaf->name, "f_80001100") << c.what;
            EXPECT_EQ(leaf->slot, 1u) << c.what;
        }
        EXPECT_EQ(leaves.find(0, 0x80001104), nullptr) << c.what;  // no function enters there
    }
}

// Each call site names the callee's labels apart; the callee's returns go on after a call and
// return from the caller after a tail branch. lr is set as the call sets it.
TEST(LeafCalls, CallsAndTailBranchesBecomeTheCalleesWords) {
    LeafCase s;
    s.at(0x80001000) = b(0x100, true);
    s.at(0x80001004) = b(0xFC, true);
    s.at(0x80001008) = b(0xF8);
    for (u32 i = 0; i < 4; ++i) s.at(0x80001100 + 4 * i) = std::vector<u32>{kCmpwiR3, bc(12, 2, 8), kAddiR3, kBlr}[i];
    const zprrc::LeafCalls leaves = s.leaves(0x8000100C, 0x80001110);
    EXPECT_EQ(s.caller(leaves),
              kCallerHead +
              "    c.lr = 0x80001004u;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001004; }\n"
              "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n"
              "    if (c.crbit(2)) goto L_80001000_8000110C;\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_80001000_8000110C:;\n"
              "L_80001004:;\n"
              "    c.lr = 0x80001008u;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001008; }\n"
              "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n"
              "    if (c.crbit(2)) goto L_80001004_8000110C;\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_80001004_8000110C:;\n"
              "L_80001008:;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); return; }\n"
              "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n"
              "    if (c.crbit(2)) goto L_80001008_8000110C;\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_80001008_8000110C:;\n"
              "    return;\n"
              "}\n");
}

// A conditional call or branch skips to the next word when its condition fails; a call as the
// function's last word goes on at the function's end, where the code runs into what follows.
TEST(LeafCalls, ConditionalCallsAndLastWordsGoOnAfterThem) {
    LeafCase s;
    s.at(0x80001000) = bc(12, 2, 0x100, true);  // beql
    s.at(0x80001004) = bc(4, 2, 0xFC);          // bne
    s.at(0x80001008) = b(0xF8, true);
    s.at(0x80001100) = kAddiR3;
    const zprrc::LeafCalls leaves = s.leaves(0x8000100C, 0x80001108);
    EXPECT_EQ(s.caller(leaves),
              kCallerHead +
              "    c.lr = 0x80001004u;\n"
              "    if (!c.crbit(2)) goto L_80001004;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001004; }\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_80001004:;\n"
              "    if (c.crbit(2)) goto L_80001008;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); return; }\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "    return;\n"
              "L_80001008:;\n"
              "    c.lr = 0x8000100Cu;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_8000100C; }\n"
              "    c.r[3] = c.r[3] + 0x1u;\n"
              "L_8000100C:;\n"
              "    c.call(0x8000100Cu); return;\n"
              "}\n");
}

// With register locals the callee's words work on the caller's locals: on the common way the
// context is written only at the return. The unlikely way writes back what differs from the
// context and goes on in the caller's copy on the context, at the call, without coming back;
// its test reads the flags at every call.
TEST(LeafCalls, RegisterLocalsMeetTheContextOnlyOnTheUnlikelyWayAndAtTheReturn) {
    LeafCase s;
    s.at(0x80001000) = 0x7FE3FB78;  // mr r3,r31
    s.at(0x80001004) = b(0xFC, true);
    s.at(0x80001008) = 0x7C63FA14;  // add r3,r3,r31
    s.at(0x80001100) = kAddR3R4;
    const zprrc::LeafCalls leaves = s.leaves(0x80001010, 0x80001108);
    EXPECT_EQ(s.caller(leaves, true),
              "// main.dol 0x80001000-0x80001010\n"
              "ZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at);\n"
              "void f_80001000(Ctx& ctx) {\n"
              "    if (g_fnEntry[0]) [[unlikely]] {\n"
              "        if (enterFunction(ctx, 0x80001000u, 0u, -1)) return;\n"
              "    }\n"
              "    LocalRegs c(ctx, 0x00u);\n"
              "    c.r[4] = ctx.r[4], c.r[31] = ctx.r[31];\n"
              "    c.r[3] = c.r[31];\n"
              "    c.lr = 0x80001008u;\n"
              "    if (leafEntryFlagged(1)) [[unlikely]] { ctx.r[3] = c.r[3], ctx.lr = c.lr, "
              "f_80001000_ctx(ctx, 0u); return; }\n"
              "    c.r[3] = c.r[3] + c.r[4];\n"
              "    c.r[3] = c.r[3] + c.r[31];\n"
              "    ctx.r[3] = c.r[3]; ctx.lr = c.lr; return;\n"
              "}\n"
              "// Its words again on the context, where the unlikely ways of its leaf calls go on:\n"
              "ZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at) {\n"
              "    switch (at) {\n"
              "        case 0u: goto R_0;\n"
              "        default: __builtin_unreachable();\n"
              "    }\n"
              "    c.r[3] = c.r[31];\n"
              "    c.lr = 0x80001008u;\n"
              "R_0:;\n"
              "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001008; }\n"
              "    c.r[3] = c.r[3] + c.r[4];\n"
              "L_80001008:;\n"
              "    c.r[3] = c.r[3] + c.r[31];\n"
              "    return;\n"
              "}\n");
}

// A caller at 0x80001000 of the given words and nine leaves "addi r3,r3,1; blr" at 0x80001100
// + 0x10 * n (slots 1 to 9), one function "bl 0x80001100; blr" at 0x80001200 (slot 10) that is
// none: the caller's internal text with register locals, before its copy on the context.
struct SharedTestsCase {
    LeafCase s;
    std::string copy;  // the copy on the context
    std::string caller(const std::vector<u32>& callerWords) {
        for (std::size_t i = 0; i < callerWords.size(); ++i) s.at(0x80001000 + 4 * static_cast<u32>(i)) = callerWords[i];
        for (u32 n = 0; n < 9; ++n) s.at(0x80001100 + 0x10 * n) = kAddiR3, s.at(0x80001104 + 0x10 * n) = kBlr;
        s.at(0x80001200) = b(0xFFFFFF00u, true);
        s.t.add(codeModule(0, "main.dol", 0x80001000, s.words));
        s.t.analyse();
        s.t.fn(0, 0x80001000, 0x80001000 + 4 * static_cast<u32>(callerWords.size()));
        for (u32 n = 0; n < 9; ++n) s.t.fn(0, 0x80001100 + 0x10 * n, 0x80001108 + 0x10 * n);
        s.t.fn(0, 0x80001200, 0x80001208);
        std::vector<zprrc::SlottedFunction> slotted;
        for (const auto& [addr, f] : s.t.p.analysis[0].functions)
            slotted.push_back({&s.t.p.analysis[0], &f, static_cast<u32>(slotted.size())});
        const zprrc::LeafCalls leaves(s.t.p, slotted, false);
        const std::string text = s.caller(leaves, true);
        const std::size_t mark = text.find(zprrc::kContextCopyMark);
        copy = mark == std::string::npos ? std::string() : text.substr(mark);
        return text.substr(0, mark);
    }
};

// The flag tests of the leaf calls in the caller's own text (a call of slot n is "bl" to the
// leaf at 0x80001100 + 0x10 * (n - 1) from its word).
std::vector<std::string> flagTests(const std::string& text) {
    std::vector<std::string> tests;
    for (const std::string& line : splitLines(text))
        if (const std::size_t at = line.find("if (leafEntr"); at != std::string::npos)
            tests.push_back(line.substr(at + 4, line.find(") [[unlikely]]") - at - 4));
    return tests;
}

// One test stands for the leaf calls after it up to the next call, poll or runtime service, on
// every way that reaches them through it; it reads their flags, eight slots a read. The copy
// on the context still tests each call's own flag.
TEST(LeafCalls, ARunOfLeafCallsSharesOneFlagTest) {
    auto bl = [](u32 from, u32 slot) { return b(0x100 + 0x10 * (slot - 1) - from * 4, true); };
    const struct {
        const char* what;
        std::vector<u32> words;
        std::vector<std::string> tests;
    } cases[] = {
        {"two in a row", {bl(0, 1), bl(1, 2), kBlr}, {"leafEntriesFlagged(1, 0xFFFFull)"}},
        {"one again", {bl(0, 2), bl(1, 3), bl(2, 2), kBlr}, {"leafEntriesFlagged(2, 0xFFFFull)"}},
        {"eight slots apart", {bl(0, 1), bl(1, 8), kBlr}, {"leafEntriesFlagged(1, 0xFF000000000000FFull)"}},
        {"nine slots apart", {bl(0, 1), bl(1, 9), kBlr}, {"leafEntryFlagged(1) || leafEntryFlagged(9)"}},
        {"a system call between", {bl(0, 1), kSc, bl(2, 2), kBlr}, {"leafEntryFlagged(1)", "leafEntryFlagged(2)"}},
        {"a call between", {bl(0, 1), b(0x200 - 4, true), bl(2, 2), kBlr},
         {"leafEntryFlagged(1)", "leafEntryFlagged(2)"}},
        {"a special register read between", {bl(0, 1), 0x7C7602A6u /* mfspr r3,22 */, bl(2, 2), kBlr},
         {"leafEntryFlagged(1)", "leafEntryFlagged(2)"}},
        {"a way around the first", {bc(12, 2, 8), bl(1, 1), bl(2, 2), kBlr},
         {"leafEntryFlagged(1)", "leafEntryFlagged(2)"}},
        {"a way around the second", {bl(0, 1), bc(12, 2, 8), bl(2, 2), kBlr},
         {"leafEntriesFlagged(1, 0xFFFFull)"}},
        {"a loop's back edge polls", {bl(0, 1), bl(1, 2), 0x2C030000u /* cmpwi r3,0 */, bc(4, 2, u32(-12)), kBlr},
         {"leafEntriesFlagged(1, 0xFFFFull)"}},
    };
    for (const auto& c : cases) {
        SharedTestsCase s;
        const std::string text = s.caller(c.words);
        EXPECT_EQ(flagTests(text), c.tests) << c.what << "\n" << text;
        // Each call of the words tests its own flag in the copy on the context.
        for (std::size_t i = 0; i < c.words.size(); ++i)
            if ((c.words[i] & 0xFC000003u) == 0x48000001u && c.words[i] != b(0x200 - 4, true)) {
                const u32 target = 0x80001000 + 4 * static_cast<u32>(i) + (c.words[i] & 0x03FFFFFCu);
                const std::string own = zprrc::format("if (g_fnEntry[%u]) [[unlikely]] { f_%08X(c);",
                                                      (target - 0x80001100) / 0x10 + 1, target);
                EXPECT_NE(s.copy.find(own), std::string::npos)
                    << c.what << " " << i << "\n" << s.copy;
            }
    }
}

// A caller with a copy on the context tests r1 before each word that makes a frame, numbered
// with its leaf calls: on the unlikely way it goes on in the copy at that word, which makes the
// frame with its store tested. A caller without a copy tests nothing more.
TEST(LeafCalls, ACallerWithACopyTestsItsStackPointerBeforeMakingAFrame) {
    constexpr u32 kStwu = 0x9421FFF0, kAddiR1 = 0x38210010;  // stwu r1,-16(r1); addi r1,r1,16
    constexpr u32 kStores[] = {0x90610008, 0x9081000C};      // stw r3,8(r1); stw r4,12(r1)
    const std::string stwu = "{ const u32 ea = c.r[1] + 0xFFFFFFF0u; ";
    const struct {
        const char* what;
        std::vector<u32> words;
        const char* frameEntry;            // the copy's entry at the frame's word, if any
        std::vector<std::string> inOrder;  // the internal text's lines that hold these, in order
    } cases[] = {
        {"a frame, then a leaf call", {kStwu, kStores[0], kStores[1], b(0xF4, true), kAddiR1, kBlr}, "R_0",
         {"if (!c.stackIsPlain(c.r[1])) [[unlikely]] {", "f_80001000_ctx(ctx, 0u)", stwu, "leafEntryFlagged(1)",
          "f_80001000_ctx(ctx, 1u)"}},
        {"a leaf call, then a frame", {b(0x100, true), kStwu, kAddiR1, kBlr}, "R_1",
         {"leafEntryFlagged(1)", "f_80001000_ctx(ctx, 0u)", "if (!c.stackIsPlain(c.r[1])) [[unlikely]] {",
          "f_80001000_ctx(ctx, 1u)", stwu}},
        {"a frame, no leaf call", {kStwu, kStores[0], kStores[1], kAddiR1, kBlr}, nullptr, {stwu}},
    };
    for (const auto& c : cases) {
        SharedTestsCase s;
        const std::string text = s.caller(c.words);
        std::size_t at = 0;
        for (const std::string& part : c.inOrder) {
            const std::size_t found = text.find(part, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": " << part << "\n" << text;
            at = found + part.size();
        }
        EXPECT_EQ(text.find("stackIsPlain") != std::string::npos, c.frameEntry != nullptr) << c.what << "\n" << text;
        EXPECT_EQ(!s.copy.empty(), c.frameEntry != nullptr) << c.what;
        // Where the compiler knows r1's range, it would merge adjacent frame stores into one
        // wider store: each keeps an empty asm statement after it, and the frame needs no run
        // tested once. Elsewhere the run stands behind its one test.
        for (const std::string& line : splitLines(text)) {
            if (line.find("c.wr32(c.r[1], 0x") != std::string::npos || line.find("c.wr32(ea, c.r[1])") != std::string::npos) {
                EXPECT_EQ(line.ends_with(" __asm__(\"\");"), c.frameEntry != nullptr) << c.what << ": " << line;
            }
        }
        EXPECT_EQ(text.find("frameIsRare") == std::string::npos, c.frameEntry != nullptr) << c.what << "\n" << text;
        if (!c.frameEntry) continue;
        // The copy enters at the frame's word, its store tested as translated.
        EXPECT_NE(s.copy.find(std::string(c.frameEntry) + ":;\n    " + stwu + "wr32(ea, c.r[1]); c.r[1] = ea; }"), std::string::npos)
            << c.what << "\n" << s.copy;
        EXPECT_NE(s.copy.find("        case 1u: goto R_1;\n"), std::string::npos) << c.what << "\n" << s.copy;
    }
}

// An alias entry goes on in its function's copy on the context only where, from each of the
// copy's entries on, its own copy would run the same words.
TEST(LeafCalls, AnAliasSharesItsFunctionsCopyOnlyWhenTheWordsAreTheSame) {
    const std::string words = "    c.r[3] = 0x1u;\n    c.r[4] = 0x2u;\n    goto L_80001008;\n";
    const std::string labelled = "    c.r[3] = 0x1u;\nL_80001004:;\n    c.r[4] = 0x2u;\n    goto L_80001008;\n";
    const struct {
        const char* what;
        u32 entry;
        std::string alias, function;
        bool shares;
    } cases[] = {
        {"its own label, which the function's words lack", 0x80001004, "    goto L_80001004;\n" + labelled, words, true},
        {"its own label, which the function's words hold too", 0x80001004, "    goto L_80001004;\n" + labelled, labelled,
         true},
        {"its label first", 0x80001000, "    goto L_80001000;\nL_80001000:;\n" + words, words, true},
        {"no goto to its entry", 0x80001004, labelled, words, false},
        {"a goto to another entry", 0x80001004, "    goto L_80001000;\n" + words, words, false},
        {"a word of its own", 0x80001004, "    goto L_80001004;\n" + labelled + "    c.r[5] = 0x3u;\n", labelled, false},
        {"a label other than its entry's", 0x80001000, "    goto L_80001000;\n" + labelled, words, false},
        {"its label twice", 0x80001004, "    goto L_80001004;\nL_80001004:;\n" + labelled, words, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zprrc::sharesContextCopy(c.alias, c.entry, c.function), c.shares) << c.what;
    }
}

}  // namespace
