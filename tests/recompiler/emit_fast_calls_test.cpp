// Calls by internal entries: the summaries (what a call reads, changes and keeps), the proof of
// the saved registers a callee keeps, and the texts of the entries and of the calls.
#include <gtest/gtest.h>

#include "emit_fixture.h"
#include "recompiler/emit/call_summaries.h"

namespace {

using namespace emit_test;

constexpr u32 addi(u32 d, u32 a, int imm) { return 0x38000000u | d << 21 | a << 16 | (static_cast<u32>(imm) & 0xFFFF); }
constexpr u32 li(u32 d, int imm) { return addi(d, 0, imm); }
constexpr u32 stw(u32 s, u32 a, int d) { return 0x90000000u | s << 21 | a << 16 | (static_cast<u32>(d) & 0xFFFF); }
constexpr u32 lwz(u32 d, u32 a, int o) { return 0x80000000u | d << 21 | a << 16 | (static_cast<u32>(o) & 0xFFFF); }
constexpr u32 stmw(u32 s, u32 a, int d) { return 0xBC000000u | s << 21 | a << 16 | (static_cast<u32>(d) & 0xFFFF); }
constexpr u32 lmw(u32 d, u32 a, int o) { return 0xB8000000u | d << 21 | a << 16 | (static_cast<u32>(o) & 0xFFFF); }
constexpr u32 mr(u32 d, u32 s) { return 0x7C000378u | s << 21 | d << 16 | s << 11; }
constexpr u32 add(u32 d, u32 a, u32 b) { return 0x7C000214u | d << 21 | a << 16 | b << 11; }
constexpr u32 kStwu16 = 0x9421FFF0u;  // stwu r1,-16(r1)
constexpr u32 kPop16 = 0x38210010u;   // addi r1,r1,16
constexpr u32 kMflr = 0x7C0802A6u, kMtlr = 0x7C0803A6u;
constexpr u32 kMtctr12 = 0x7D8903A6u;  // mtctr r12
constexpr u32 kCmpwi3 = 0x2C030000u;   // cmpwi r3,0
constexpr u32 kBeqlr = 0x4D820020u;
constexpr u32 kCaller = 0x80001000, kCallee = 0x80001100, kOther = 0x80001200;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// main.dol's code from 0x80001000: functions at kCaller, kCallee and kOther (slots 0, 1, 2).
struct Calls {
    TestProgram t;
    std::vector<u32> words = std::vector<u32>(0x100, kBlr);
    std::vector<std::pair<u32, std::size_t>> functions;

    void place(u32 at, const std::vector<u32>& code) {
        for (std::size_t i = 0; i < code.size(); ++i) words[(at - 0x80001000) / 4 + i] = code[i];
        functions.emplace_back(at, code.size());
    }
    void build(const std::string& calleeName = "") {
        t.add(codeModule(0, "main.dol", 0x80001000, words));
        t.analyse();
        for (const auto& [at, n] : functions) t.fn(0, at, at + 4 * static_cast<u32>(n), at == kCallee ? calleeName : "");
    }
    zprrc::FastCalls summaries() {
        std::vector<zprrc::SlottedFunction> slotted;
        std::vector<std::string> bodies;
        zprrc::EmitStats stats;
        for (const auto& [addr, f] : t.p.analysis[0].functions) {
            slotted.push_back({&t.p.analysis[0], &f, static_cast<u32>(slotted.size())});
            zprrc::Emitter e{t.p, t.p.analysis[0], *t.p.analysis[0].module, f, stats, 0, {}, {}, nullptr, true};
            bodies.push_back(zprrc::emitBlocks(e));
        }
        return zprrc::FastCalls(t.p, slotted, std::move(bodies));
    }
    // The one file of main.dol's functions.
    std::string source(bool fastCalls = true, bool inlineSmallFunctions = false) {
        zprrc::EmitStats stats;
        zprrc::EmitOptions options;
        options.inlineSmallFunctions = inlineSmallFunctions;
        options.fastCalls = fastCalls;
        for (const auto& [name, text] : zprrc::emitSources(t.p, 1, 60000, stats, options))
            if (name == "dol_00.cpp") return text;
        return {};
    }
};

// The line of the text holding `part`, split at the call's "; else ": the way by the Part entry
// and the way by the internal entry.
std::pair<std::string, std::string> callWays(const std::string& text, const std::string& part) {
    for (const std::string& line : splitLines(text)) {
        if (!has(line, part)) continue;
        const std::size_t at = line.find("; else ");
        if (at == std::string::npos) break;
        return {line.substr(0, at), line.substr(at + 7)};
    }
    ADD_FAILURE() << "no call " << part << " in\n" << text;
    return {};
}

// A caller that sets r31, calls kCallee with r3 and then reads r3 and r31.
const std::vector<u32> kCallerCode = {kStwu16, kMflr, stw(0, 1, 20), li(31, 7), li(3, 1), b(0x100 - 20, true),
                                      add(3, 3, 31), lwz(0, 1, 20), kMtlr, kPop16, kBlr};

TEST(FastCalls, ALeafIsCalledByItsInternalEntry) {
    Calls s;
    s.place(kCaller, kCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build();
    const zprrc::FastCalls fast = s.summaries();
    const zprrc::CallSummary* leaf = fast.find(0, "f_80001100");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->params, (zprrc::RegisterUse{1u << 3, 0, 0, 0, 0}));
    EXPECT_EQ(leaf->results, (zprrc::RegisterUse{1u << 3, 0, 0, 0, 0}));
    EXPECT_EQ(leaf->changes, (zprrc::RegisterUse{1u << 3, 0, 0, 0, 0}));

    const std::string text = s.source();
    EXPECT_TRUE(has(text, "void f_80001100(Ctx& ctx) {\n"
                          "    if (g_fnEntry[1]) [[unlikely]] {\n"
                          "        if (enterFunction(ctx, 0x80001100u, 1u, -1)) return;\n"
                          "    }\n"
                          "    f_80001100_in(ctx, ctx.r[3]).into(ctx);\n"
                          "}\n"
                          "Out_r3 f_80001100_in(Ctx& ctx, u32 r3) {\n"
                          "    LocalRegs c(ctx, 0x00u);\n"
                          "    c.r[3] = r3;\n"
                          "    c.r[3] = c.r[3] + 0x1u;\n"
                          "    return {c.r[3]};\n"
                          "}\n"))
        << text;
    // The leaf neither reads nor changes r31: it stays in the caller's locals across the call,
    // but for the way by the Part entry, which writes everything back.
    const auto [slow, quick] = callWays(text, "f_80001100_in(ctx, c.r[3]).into(c)");
    EXPECT_TRUE(has(slow, "if (g_fnEntry[1]) [[unlikely]] ")) << slow;
    EXPECT_TRUE(has(slow, "ctx.r[31] = c.r[31]")) << slow;
    EXPECT_TRUE(has(slow, "f_80001100(ctx)")) << slow;
    EXPECT_EQ(quick, "f_80001100_in(ctx, c.r[3]).into(c);") << quick;
}

// A leaf translated into an internal entry: its unlikely way writes back what differs from the
// context, goes on in the caller's copy on the context and returns the results from there.
TEST(FastCalls, ALeafsUnlikelyWayInAnInternalEntryReturnsTheResultsOfTheCopy) {
    Calls s;
    s.place(kCaller, kCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {kStwu16, kMflr, stw(0, 1, 20), b(kCaller - (kOther + 12), true), lwz(0, 1, 20), kMtlr, kPop16,
                     kBlr});
    s.build();
    const std::string text = s.source(true, true);
    EXPECT_TRUE(has(text, "ZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at);\n")) << text;
    EXPECT_TRUE(has(text, "Out_r3 f_80001000_in(Ctx& ctx, ")) << text;
    EXPECT_TRUE(has(text, "    if (leafEntryFlagged(1)) [[unlikely]] { ctx.r[0] = c.r[0], ctx.r[1] = c.r[1], ")) << text;
    EXPECT_TRUE(has(text, "f_80001000_ctx(ctx, 1u), c.r[3] = ctx.r[3]; return {c.r[3]}; }\n"
                          "    c.r[3] = c.r[3] + 0x1u;\n"))
        << text;
    EXPECT_TRUE(has(text, "ZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at) {\n"
                          "    switch (at) {\n"
                          "        case 0u: goto R_0;\n"
                          "        case 1u: goto R_1;\n"))
        << text;
    EXPECT_TRUE(has(text, "R_1:;\n"
                          "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001018; }\n"
                          "    c.r[3] = c.r[3] + 0x1u;\n"
                          "L_80001018:;\n"
                          "    c.r[3] = c.r[3] + c.r[31];\n"))
        << text;
}

// An alias entry repeats its function's words from the function's entry on: it goes on in the
// function's copy on the context, which is then the module's one copy of those words.
TEST(FastCalls, AnAliasGoesOnInItsFunctionsCopyOnTheContext) {
    // The caller of kCallerCode with its call in a loop, which keeps it out of callers' files.
    const std::vector<u32> looping = {kStwu16, kMflr, stw(0, 1, 20), li(31, 7), li(3, 1), b(0x100 - 20, true),
                                      add(3, 3, 31), kCmpwi3, bc(4, 2, 0xFFF4), lwz(0, 1, 20), kMtlr, kPop16, kBlr};
    Calls s;
    s.place(kCaller, looping);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build();
    s.t.alias(0, kCaller + 16, kCaller + 4 * static_cast<u32>(looping.size()), kCaller);
    const std::string text = s.source(true, true);
    const std::size_t alias = text.find("// main.dol 0x80001010-0x80001034 (alias)\n");
    ASSERT_NE(alias, std::string::npos) << text;
    const std::string aliasText = text.substr(alias, text.find("\n}\n", alias) - alias);
    EXPECT_TRUE(aliasText.starts_with("// main.dol 0x80001010-0x80001034 (alias)\nZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at);\n"))
        << aliasText;
    EXPECT_TRUE(has(aliasText, "    goto L_80001010;\n")) << aliasText;
    EXPECT_TRUE(has(aliasText, "f_80001000_ctx(ctx, 1u)")) << aliasText;
    EXPECT_FALSE(has(text, "f_80001010_ctx")) << text;
    std::size_t copies = 0;
    const std::string definition = "ZPRX_CONTEXT_COPY void f_80001000_ctx(Ctx& c, u32 at) {";
    for (std::size_t at = text.find(definition); at != std::string::npos; at = text.find(definition, at + 1))
        ++copies;
    EXPECT_EQ(copies, 1u) << text;
}

TEST(FastCalls, OnlyAFunctionCalledByNameHasAnInternalEntry) {
    Calls s;
    s.place(kCaller, kCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build();
    const zprrc::FastCalls fast = s.summaries();
    EXPECT_EQ(fast.find(0, "f_80001000"), nullptr);
    EXPECT_NE(fast.find(0, "f_80001100"), nullptr);
    // The caller, reached by its Part entry alone, is that entry's body; its call still goes by
    // the callee's internal entry.
    const std::string text = s.source();
    EXPECT_FALSE(has(text, "f_80001000_in")) << text;
    EXPECT_TRUE(has(text, "void f_80001000(Ctx& ctx) {\n"
                          "    if (g_fnEntry[0]) [[unlikely]] {\n"
                          "        if (enterFunction(ctx, 0x80001000u, 0u, -1)) return;\n"
                          "    }\n"
                          "    LocalRegs c(ctx, "))
        << text;
    const auto [slow, quick] = callWays(text, "f_80001100_in(ctx, c.r[3]).into(c)");
    EXPECT_TRUE(has(slow, "f_80001100(ctx)")) << slow;
}

TEST(FastCalls, SavedRegistersAreKeptOnlyWhenProved) {
    const std::vector<u32> frameOnly = {li(3, 1), kBlr};
    const std::vector<u32> storesThrough = {stw(3, 4, 0), kBlr};
    const struct {
        const char* what;
        std::vector<u32> callee;
        std::vector<u32> other;  // at kOther, for a callee that calls it
        bool keepsR31, keepsR1;
    } cases[] = {
        {"saves and restores r31", {kStwu16, stw(31, 1, 12), li(31, 5), lwz(31, 1, 12), kPop16, kBlr}, {}, true, true},
        {"saves and restores with stmw and lmw",
         {kStwu16, stmw(30, 1, 8), li(30, 1), li(31, 2), lmw(30, 1, 8), kPop16, kBlr}, {}, true, true},
        {"never restores", {kStwu16, stw(31, 1, 12), li(31, 5), kPop16, kBlr}, {}, false, true},
        {"a return without the restore",
         {kStwu16, stw(31, 1, 12), li(31, 5), kCmpwi3, bc(12, 2, 0x10), lwz(31, 1, 12), kPop16, kBlr, kPop16, kBlr},
         {}, false, true},
        {"a store through another base", {kStwu16, stw(31, 1, 12), li(31, 5), stw(31, 4, 0), lwz(31, 1, 12), kPop16, kBlr},
         {}, false, true},
        {"a store through another base that moves it",
         {kStwu16, stw(31, 1, 12), 0x97E40004u /* stwu r31,4(r4) */, lwz(31, 1, 12), kPop16, kBlr}, {}, false, true},
        {"a store through another base after the restore",
         {kStwu16, stw(31, 1, 12), li(31, 5), lwz(31, 1, 12), stw(3, 4, 0), kPop16, kBlr}, {}, true, true},
        {"its slot written again", {kStwu16, stw(31, 1, 12), li(31, 5), stw(31, 1, 12), lwz(31, 1, 12), kPop16, kBlr},
         {}, false, true},
        {"restores from another slot",
         {kStwu16, stw(31, 1, 12), stw(30, 1, 8), li(31, 5), lwz(31, 1, 8), kPop16, kBlr}, {}, false, true},
        {"calls a function that stores through another base",
         {kStwu16, kMflr, stw(0, 1, 20), stw(31, 1, 12), li(31, 5), b(0x100 - 20, true), lwz(0, 1, 20), kMtlr,
          lwz(31, 1, 12), kPop16, kBlr},
         storesThrough, false, true},
        {"calls a function that writes its own frame only",
         {kStwu16, kMflr, stw(0, 1, 20), stw(31, 1, 12), li(31, 5), b(0x100 - 20, true), lwz(0, 1, 20), kMtlr,
          lwz(31, 1, 12), kPop16, kBlr},
         frameOnly, true, true},
        {"an indirect call", {kStwu16, stw(31, 1, 12), kMtctr12, bcctr(20, 0, true), lwz(31, 1, 12), kPop16, kBlr}, {},
         false, false},
        {"leaves r1 moved", {kStwu16, kBlr}, {}, true, false},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, c.callee);
        if (!c.other.empty()) s.place(kOther, c.other);
        s.build();
        const zprrc::FastCalls fast = s.summaries();
        const zprrc::CallSummary& callee = *fast.find(0, "f_80001100");
        EXPECT_EQ((callee.changes.gprs >> 31 & 1) == 0, c.keepsR31) << c.what;
        EXPECT_EQ((callee.changes.gprs >> 1 & 1) == 0, c.keepsR1) << c.what;
        // The caller keeps r31 in its locals across a call that keeps it, by either entry, and
        // loads it again after one that does not.
        const auto [slow, quick] = callWays(s.source(), "f_80001100_in(");
        EXPECT_EQ(has(quick, "c.r[31] = ctx.r[31]"), !c.keepsR31) << c.what << ": " << quick;
        EXPECT_EQ(has(slow, "c.r[31] = ctx.r[31]"), !c.keepsR31) << c.what << ": " << slow;
    }
}

TEST(FastCalls, LrIsKeptOnlyWhenProved) {
    const std::vector<u32> frameOnly = {li(3, 1), kBlr};
    // A callee that saves lr in its frame, calls kOther (its fourth word) and returns.
    auto aroundCall = [](const std::vector<u32>& after) {
        std::vector<u32> code = {kStwu16, kMflr, stw(0, 1, 20), b(0x100 - 12, true)};
        code.insert(code.end(), after.begin(), after.end());
        return code;
    };
    const struct {
        const char* what;
        std::vector<u32> callee;
        bool keepsLr;
    } cases[] = {
        {"saves and restores lr", aroundCall({lwz(0, 1, 20), kMtlr, kPop16, kBlr}), true},
        {"restores from another slot", aroundCall({lwz(0, 1, 16), kMtlr, kPop16, kBlr}), false},
        {"its slot written again", aroundCall({stw(3, 1, 20), lwz(0, 1, 20), kMtlr, kPop16, kBlr}), false},
        {"returns with the call's lr", aroundCall({kPop16, kBlr}), false},
        {"sets lr from its copy", {kMflr, li(3, 1), kMtlr, kBlr}, true},
        {"sets lr from a register written since", {kMflr, li(0, 5), kMtlr, kBlr}, false},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, c.callee);
        s.place(kOther, frameOnly);
        s.build();
        const zprrc::FastCalls fast = s.summaries();
        const zprrc::CallSummary& callee = *fast.find(0, "f_80001100");
        EXPECT_EQ((callee.changes.specials & 1u) == 0, c.keepsLr) << c.what;
        // The internal entry of a callee that keeps lr leaves the context's lr alone, and its
        // Part entry restores it there.
        const std::string text = s.source();
        EXPECT_EQ(has(text, "    const u32 lr = ctx.lr;\n"), c.keepsLr) << c.what << ":\n" << text;
    }
}

TEST(FastCalls, WhatTheCalleeMayChangeIsWrittenBackFirstOnlyWhereTheContextsValueIsRead) {
    // The callee writes r12 on one way only; the caller sets r12 before the call.
    const struct {
        const char* what;
        std::vector<u32> after;  // the caller's words after the call
        bool writtenBack;
    } cases[] = {
        {"written again after the call", {li(12, 1)}, false},
        {"left for the caller's caller", {}, true},
        {"read after the call", {add(3, 12, 3)}, true},
    };
    for (const auto& c : cases) {
        Calls s;
        std::vector<u32> caller = {kStwu16, kMflr, stw(0, 1, 20), li(12, 7), li(3, 1), b(0x100 - 20, true)};
        caller.insert(caller.end(), c.after.begin(), c.after.end());
        for (u32 w : {lwz(0, 1, 20), kMtlr, kPop16, kBlr}) caller.push_back(w);
        s.place(kCaller, caller);
        s.place(kCallee, {kCmpwi3, kBeqlr, li(12, 5), kBlr});
        s.build();
        const auto [slow, quick] = callWays(s.source(), "f_80001100_in(");
        EXPECT_TRUE(has(slow, "ctx.r[12] = c.r[12]")) << c.what << ": " << slow;
        EXPECT_EQ(has(quick, "ctx.r[12] = c.r[12]"), c.writtenBack) << c.what << ": " << quick;
    }
}

TEST(FastCalls, WhatTheCalleeOverwritesOnEveryWayIsNotWrittenBackFirst) {
    constexpr u32 kCmpwiCr1 = 0x2C830000u;  // cmpwi cr1,r3,0
    constexpr u32 kBeqlrCr1 = 0x4D860020u;
    const struct {
        const char* what;
        std::vector<u32> callee;
        bool overwritesCr0;
    } cases[] = {
        {"compares into cr0 first", {kCmpwi3, kBeqlr, addi(3, 3, -1), kBlr}, true},
        {"compares into cr0 on one way", {kCmpwiCr1, kBeqlrCr1, kCmpwi3, kBlr}, false},
    };
    for (const auto& c : cases) {
        Calls s;
        // The caller's cr0 differs from the context at the call.
        s.place(kCaller, {kStwu16, kMflr, stw(0, 1, 20), kCmpwi3, li(3, 1), b(0x100 - 20, true), lwz(0, 1, 20), kMtlr,
                          kPop16, kBlr});
        s.place(kCallee, c.callee);
        s.build();
        const zprrc::FastCalls fast = s.summaries();
        EXPECT_EQ(fast.find(0, "f_80001100")->overwritten.crFields & 1u, c.overwritesCr0 ? 1u : 0u) << c.what;
        const auto [slow, quick] = callWays(s.source(), "f_80001100_in(");
        EXPECT_TRUE(has(slow, "c.storeCr(0)")) << c.what << ": " << slow;
        EXPECT_EQ(has(quick, "c.storeCr(0)"), !c.overwritesCr0) << c.what << ": " << quick;
    }
}

TEST(FastCalls, ALoopIsEnteredWithWhatItsCallsTakeAsArgumentsLeftToThem) {
    constexpr u32 kCmpwi31 = 0x2C1F0000u;  // cmpwi r31,0
    constexpr u32 kSc = 0x44000002u;
    // r3 and r31 are set before the loop at 0x80001014, whose calls take r3.
    const struct {
        const char* what;
        std::vector<u32> more;  // the loop's words after its call of kCallee
        bool r3WrittenBack;     // on the way into the loop
    } cases[] = {
        {"calls by internal entries alone", {}, false},
        {"a system call too", {kSc}, true},
    };
    for (const auto& c : cases) {
        Calls s;
        std::vector<u32> caller = {kStwu16, kMflr, stw(0, 1, 20), li(31, 3), li(3, 1), b(0x100 - 20, true)};
        caller.insert(caller.end(), c.more.begin(), c.more.end());
        caller.push_back(addi(31, 31, -1));
        caller.push_back(kCmpwi31);
        caller.push_back(0x40820000u | (static_cast<u32>(-4 * static_cast<int>(caller.size() - 5)) & 0xFFFCu));  // bne
        for (u32 w : {lwz(0, 1, 20), kMtlr, kPop16, kBlr}) caller.push_back(w);
        s.place(kCaller, caller);
        s.place(kCallee, {addi(3, 3, 1), kBlr});
        s.build();
        const std::string text = s.source();
        const std::vector<std::string> lines = splitLines(text);
        const auto head = std::find(lines.begin(), lines.end(), "L_80001014:;");
        ASSERT_TRUE(head != lines.end() && head != lines.begin()) << c.what << ":\n" << text;
        const std::string& entry = *(head - 1);
        EXPECT_TRUE(has(entry, "ctx.r[31] = c.r[31]")) << c.what << ": " << entry;
        EXPECT_EQ(has(entry, "ctx.r[3] = c.r[3]"), c.r3WrittenBack) << c.what << ": " << entry;
        // Left to the call, r3 is written back on its way by the Part entry.
        const auto [slow, quick] = callWays(text, "f_80001100_in(");
        EXPECT_EQ(has(slow, "ctx.r[3] = c.r[3]"), !c.r3WrittenBack) << c.what << ": " << slow;
        EXPECT_TRUE(has(quick, "f_80001100_in(ctx, c.r[3])")) << c.what << ": " << quick;
    }
}

TEST(FastCalls, ARecursivePairSettlesOnOneSummary) {
    Calls s;
    // A saves r31, calls B and adds; B returns at 0 or goes on to A as a tail branch.
    s.place(kCaller, {kStwu16, kMflr, stw(0, 1, 20), stw(31, 1, 12), mr(31, 3), b(0x100 - 20, true), add(3, 3, 31),
                      lwz(0, 1, 20), kMtlr, lwz(31, 1, 12), kPop16, kBlr});
    s.place(kCallee, {kCmpwi3, kBeqlr, addi(3, 3, -1), li(5, 9), b(static_cast<u32>(-0x110))});
    s.build();
    const zprrc::FastCalls fast = s.summaries();
    const zprrc::CallSummary& a = *fast.find(0, "f_80001000");
    const zprrc::CallSummary& bee = *fast.find(0, "f_80001100");
    for (const zprrc::CallSummary* f : {&a, &bee}) {
        EXPECT_EQ(f->changes.gprs >> 31 & 1, 0u) << f->name;  // A's save and restore, B by A
        EXPECT_EQ(f->changes.gprs >> 1 & 1, 0u) << f->name;
        EXPECT_EQ(f->changes.gprs >> 5 & 1, 1u) << f->name;   // B's r5, A by B
        EXPECT_EQ(f->results, (zprrc::RegisterUse{1u << 3, 0, 0, 0, 0})) << f->name;
    }
    const std::string text = s.source();
    EXPECT_TRUE(has(text, "f_80001100_in(ctx, c.r[3]")) << text;
    EXPECT_TRUE(has(text, "f_80001000_in(ctx, c.r[1]")) << text;
}

// A callee that calls itself (so no copy of it goes to its callers): at 0 it returns at once,
// else it calls itself with r3 less 1 inside a frame.
std::vector<u32> recursiveCallee(const std::vector<u32>& test, const std::vector<u32>& early = {}) {
    std::vector<u32> code = test;
    const int self = 4 * static_cast<int>(code.size() + 4);
    for (u32 w : {kStwu16, kMflr, stw(0, 1, 20), addi(3, 3, -1), b(static_cast<u32>(-self), true), lwz(0, 1, 20),
                  kMtlr, kPop16, kBlr})
        code.push_back(w);
    code.insert(code.end(), early.begin(), early.end());
    return code;
}

TEST(FastCalls, AnEarlyReturnAtTheEntryNeedsNoFrame) {
    constexpr u32 kBeqToEnd = 0x41820028u;  // beq +0x28: past the nine words of the frame
    // The entry takes the early return itself and hands every other way to the whole body.
    const std::string split = "static ZPRX_NOINLINE Out_r3 f_80001100_in_rest(Ctx& ctx, u32 r1, u32 r3, u32 lr, u32 so) {\n"
                              "    LocalRegs c(ctx, 0x01u);\n";
    const std::string early = "Out_r3 f_80001100_in(Ctx& ctx, u32 r1, u32 r3, u32 lr, u32 so) {\n"
                              "    LocalRegs c(ctx, 0x01u);\n"
                              "    c.r[1] = r1, c.r[3] = r3, c.lr = lr, c.so = so;\n"
                              "    c.fixSo();\n"
                              "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n";
    const struct {
        const char* what;
        std::vector<u32> callee;
        std::string entry;  // the entry's text past the compare, when it takes the early return
    } cases[] = {
        {"returns on the compare", recursiveCallee({kCmpwi3, kBeqlr}),
         "    if (c.crbit(2)) { c.storeCr(0); ctx.so = c.so; return {c.r[3]}; }\n"
         "    return f_80001100_in_rest(ctx, r1, r3, lr, so);\n"
         "}\n"},
        {"branches to words that return", recursiveCallee({kCmpwi3, kBeqToEnd}, {li(3, 1), kBlr}),
         "    if (c.crbit(2)) goto L_8000112C;\n"
         "    return f_80001100_in_rest(ctx, r1, r3, lr, so);\n"
         "L_8000112C:;\n"
         "    if (!c.crbit(2)) __builtin_unreachable();\n"
         "    c.r[3] = 0x1u;\n"
         "    c.storeCr(0); ctx.so = c.so; return {c.r[3]};\n"
         "}\n"},
        {"reads memory before the compare", recursiveCallee({lwz(4, 1, 8), kCmpwi3, kBeqlr}), ""},
        {"stores on the way to the return", recursiveCallee({kCmpwi3, kBeqToEnd}, {stw(3, 1, 8), kBlr}), ""},
        {"returns by words the frame's way reaches too",
         {kCmpwi3, kBeqToEnd, kStwu16, kMflr, stw(0, 1, 20), addi(3, 3, -1), b(static_cast<u32>(-24), true),
          lwz(0, 1, 20), kMtlr, kPop16, b(4), li(3, 1), kBlr},
         ""},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, c.callee);
        s.build();
        const std::string text = s.source();
        if (c.entry.empty()) {
            EXPECT_FALSE(has(text, "_in_rest")) << c.what << ":\n" << text;
            continue;
        }
        EXPECT_TRUE(has(text, split)) << c.what << ":\n" << text;
        EXPECT_TRUE(has(text, early + c.entry)) << c.what << ":\n" << text;
        // The whole body runs where the entry's test did not hold: there it never holds.
        EXPECT_TRUE(has(text, "    c.cmps(0, s32(c.r[3]), s32(0x0u));\n    if (c.crbit(2)) __builtin_unreachable();\n"))
            << c.what << ":\n" << text;
        // The whole body's calls of the function go by its entry, which takes the early return.
        EXPECT_TRUE(has(text, "f_80001100_in(ctx, c.r[1], c.r[3], c.lr, c.so)")) << c.what << ":\n" << text;
        // So does the Part entry.
        EXPECT_TRUE(has(text, "    f_80001100_in(ctx, ctx.r[1], ctx.r[3], ctx.lr, ctx.so).into(ctx);\n")) << c.what;
    }
}

// The text of the function defined with the head `head` ("... f_X_in_rest(Ctx& ctx"), to its
// closing brace; empty when there is none.
std::string definition(const std::string& text, const std::string& head) {
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const std::size_t open = text.find('\n', at);
        if (open == std::string::npos || text.compare(open - 1, 1, "{") != 0) continue;
        return text.substr(at, text.find("\n}\n", open) + 3 - at);
    }
    return {};
}

TEST(FastCalls, OwnCallsGoByACopyThatLeavesWhatNothingReadsAfterThemUnwritten) {
    constexpr u32 kMrR4R0 = 0x7C040378u;  // mr r4,r0
    const struct {
        const char* what;
        std::vector<u32> callee;
        bool copy;              // the function has a copy for its own calls
        bool copyStoresCr0;     // that copy's early return writes cr0 back
    } cases[] = {
        // r0 is loaded from the frame after the call; cr0 reaches the internal entry's return.
        {"overwrites r0 after its call", recursiveCallee({kCmpwi3, kBeqlr}), true, true},
        // The compare after the call sets cr0 again, so the copy's early return leaves it too.
        {"compares again after its call",
         {kCmpwi3, kBeqlr, kStwu16, kMflr, stw(0, 1, 20), addi(3, 3, -1), b(static_cast<u32>(-24), true), kCmpwi3,
          lwz(0, 1, 20), kMtlr, kPop16, kBlr},
         true, false},
        // r0 is read after the call before it is loaded again: the call loads it from the context.
        {"reads r0 after its call",
         {kCmpwi3, kBeqlr, kStwu16, kMflr, stw(0, 1, 20), addi(3, 3, -1), b(static_cast<u32>(-24), true), kMrR4R0,
          lwz(0, 1, 20), kMtlr, kPop16, kBlr},
         false, false},
        {"calls no function", {kCmpwi3, kBeqlr, addi(3, 3, -1), kBlr}, false, false},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, c.callee);
        s.build();
        const std::string text = s.source();
        // Every other caller, the Part entry among them, calls the internal entry.
        EXPECT_TRUE(has(definition(text, "void f_80001100(Ctx& ctx)"), "    f_80001100_in(ctx, ctx.")) << c.what << ":\n"
                                                                                                   << text;
        EXPECT_TRUE(has(definition(text, "void f_80001000(Ctx& ctx)"), "f_80001100_in(ctx, ")) << c.what << ":\n" << text;
        if (!c.copy) {
            EXPECT_FALSE(has(text, "_in_own")) << c.what << ":\n" << text;
            continue;
        }
        const std::string head = "(Ctx& ctx, u32 r1, u32 r3, u32 lr, u32 so)";
        const std::string wholeRest = definition(text, "Out_r3 f_80001100_in_rest" + head);
        const std::string ownRest = definition(text, "Out_r3 f_80001100_in_own_rest" + head);
        const std::string ownEntry = definition(text, "static Out_r3 f_80001100_in_own" + head);
        ASSERT_FALSE(wholeRest.empty() || ownRest.empty() || ownEntry.empty()) << c.what << ":\n" << text;
        // Both copies call the one for own calls.
        for (const std::string* body : {&wholeRest, &ownRest})
            EXPECT_TRUE(has(*body, "f_80001100_in_own(ctx, c.r[1], c.r[3], c.lr, c.so)")) << c.what << ":\n" << *body;
        // The internal entry's return after the frame writes r0 back, the copy's does not.
        const auto lastReturn = [](const std::string& body) { return body.substr(body.rfind('\n', body.rfind("return {"))); };
        EXPECT_TRUE(has(lastReturn(wholeRest), "ctx.r[0] = c.r[0]")) << c.what << ":\n" << wholeRest;
        EXPECT_FALSE(has(lastReturn(ownRest), "ctx.r[0] = c.r[0]")) << c.what << ":\n" << ownRest;
        EXPECT_TRUE(has(lastReturn(ownRest), "return {c.r[3]};")) << c.what << ":\n" << ownRest;
        EXPECT_TRUE(has(ownEntry, "return f_80001100_in_own_rest(ctx, r1, r3, lr, so);")) << c.what << ":\n" << ownEntry;
        EXPECT_EQ(has(ownEntry, "c.storeCr(0)"), c.copyStoresCr0) << c.what << ":\n" << ownEntry;
        EXPECT_TRUE(has(definition(text, "Out_r3 f_80001100_in" + head), "c.storeCr(0)")) << c.what << ":\n" << text;
    }
}

TEST(FastCalls, CallsThatMaySeeEverythingWriteEverythingBack) {
    const struct {
        const char* what;
        std::vector<u32> callee;
        bool patchPoint;
    } cases[] = {
        {"an indirect call", {kStwu16, kMflr, stw(0, 1, 20), kMtctr12, bcctr(20, 0, true), lwz(0, 1, 20), kMtlr, kPop16,
                              kBlr}, false},
        {"a system call", {0x44000002u, kBlr}, false},
        {"a patch point", {addi(3, 3, 1), kBlr}, true},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, c.callee);
        s.build();
        if (c.patchPoint) s.t.p.patchPoints[kCallee] = 0;
        const zprrc::FastCalls fast = s.summaries();
        const zprrc::CallSummary& callee = *fast.find(0, "f_80001100");
        EXPECT_EQ(callee.reads.gprs, ~0u) << c.what;
        EXPECT_EQ(callee.changes.gprs, ~0u) << c.what;
        const auto [slow, quick] = callWays(s.source(), "f_80001100_in(");
        EXPECT_TRUE(has(quick, "ctx.r[31] = c.r[31]")) << c.what << ": " << quick;
        EXPECT_TRUE(has(quick, "c.r[31] = ctx.r[31]")) << c.what << ": " << quick;
    }
}

TEST(FastCalls, AHookedCalleesBodyCallsItsInternalEntry) {
    Calls s;
    s.place(kCaller, kCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build("OSHooked");
    const std::string text = s.source();
    EXPECT_TRUE(has(text, "void f_80001100(Ctx& ctx) {\n"
                          "    if (g_fnEntry[1]) [[unlikely]] return enterFunction(ctx, 0x80001100u, 1u, 0, "
                          "rt::f_80001100_orig);\n"
                          "    f_80001100_orig(ctx);\n"
                          "}\n"
                          "void f_80001100_orig(Ctx& ctx) {\n"
                          "    f_80001100_in(ctx, ctx.r[3]).into(ctx);\n"
                          "}\n"
                          "Out_r3 f_80001100_in(Ctx& ctx, u32 r3) {\n"))
        << text;
    // The caller's way for a set flag goes by the Part entry, where the hook runs.
    const auto [slow, quick] = callWays(text, "f_80001100_in(ctx, c.r[3])");
    EXPECT_TRUE(has(slow, "f_80001100(ctx)")) << slow;
}

// A caller that sets r31, calls through the pointer at r3 (bctrl at 0x80001018) and then reads
// r3 and r31.
const std::vector<u32> kPointerCallerCode = {kStwu16, kMflr, stw(0, 1, 20), li(31, 7), lwz(12, 3, 0), kMtctr12,
                                             bcctr(20, 0, true), add(3, 3, 31), lwz(0, 1, 20), kMtlr, kPop16, kBlr};
// The compare of a call's target at `call` with `targets`: each of them, unless the
// draw-dispatch pointer holds it, goes to its placed call; the break to the dispatch.
std::string comparedTargets(u32 call, const std::vector<u32>& targets) {
    std::string line = "switch (c.ctr) {";
    for (u32 t : targets)
        line += zprrc::format(" case 0x%Xu: if (c.rd32(kDrawDispatchPtr) != 0x%Xu) [[likely]] goto L_%08X_%08X; break;", t, t,
                       call, t);
    return line + " [[unlikely]] default: break; }";
}
const std::string kPointerSwitch = "    " + comparedTargets(0x80001018, {kCallee, kOther}) + "\n";

// The line after the one holding `part`.
std::string lineAfter(const std::string& text, const std::string& part) {
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (has(lines[i], part)) return lines[i + 1];
    ADD_FAILURE() << "no " << part << " in\n" << text;
    return {};
}

TEST(FastCalls, ACallThroughAPointerCallsTheFunctionsWhoseAddressIsTakenDirectly) {
    Calls s;
    s.place(kCaller, kPointerCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {li(3, 9), kBlr});
    s.build("OSHooked");
    s.t.p.analysis[0].addressTaken = {kCallee, kOther};
    const std::string text = s.source();
    // The target is compared with the two; the draw-dispatch function and any other target go
    // through the dispatch, which may run anything: everything is written back for it.
    EXPECT_TRUE(has(text, "    c.lr = 0x8000101Cu;\n" + kPointerSwitch)) << text;
    const std::string dispatch = lineAfter(text, "switch (c.ctr)");
    EXPECT_TRUE(has(dispatch, "ctx.call(c.ctr)")) << dispatch;
    EXPECT_TRUE(has(dispatch, "ctx.r[31] = c.r[31]")) << dispatch;
    // What the caller keeps of r1, r31, lr and so is compared after the dispatch with what the
    // context holds instead of taken from it, and the locals keep their values: when one
    // differs, the rest runs in the copy on the context, entered after the call.
    EXPECT_TRUE(has(dispatch, ", ctx.call(c.ctr), c.r[3] = ctx.r[3], c.r[12] = ctx.r[12], c.ctr = ctx.ctr; "
                              "if (ctx.r[1] != c.r[1] || ctx.r[31] != c.r[31] || ctx.lr != c.lr || ctx.so != c.so) "
                              "[[unlikely]] { f_80001000_ctx(ctx, 1u); return; } }"))
        << dispatch;
    for (const char* load : {"c.r[1] = ctx.r[1]", "c.r[31] = ctx.r[31]", "c.lr = ctx.lr", "c.so = ctx.so"})
        EXPECT_FALSE(has(dispatch, load)) << dispatch;
    EXPECT_TRUE(has(text, "    c.call(c.ctr);\nR_1:;\n    goto L_8000101C;\n")) << text;
    // Each of the two is a direct call by its internal entry, behind its entry flags: the hooked
    // one's hook runs by its Part entry when they are set, as it would through the dispatch.
    EXPECT_TRUE(has(text, "L_80001018_80001100:;\n    if (g_fnEntry[1]) [[unlikely]] ")) << text;
    EXPECT_TRUE(has(text, "L_80001018_80001200:;\n    if (g_fnEntry[2]) [[unlikely]] ")) << text;
    for (const char* callee : {"f_80001100", "f_80001200"}) {
        const auto [slow, quick] = callWays(text, std::string(callee) + "_in(");
        EXPECT_TRUE(has(slow, std::string(callee) + "(ctx)")) << slow;
        EXPECT_TRUE(has(slow, "ctx.r[31] = c.r[31]")) << slow;
        EXPECT_FALSE(has(quick, "r[31]")) << quick;  // kept in the caller's locals
        EXPECT_FALSE(has(quick, "kept_")) << quick;   // they change no register it keeps
    }
    EXPECT_TRUE(has(text, "void f_80001100(Ctx& ctx) {\n"
                          "    if (g_fnEntry[1]) [[unlikely]] return enterFunction(ctx, 0x80001100u, 1u, 0, "))
        << text;

    // Small leaves are translated in place, each behind its flags, their returns jumps to the
    // word after the call; the unlikely way of each goes on in the copy on the context, at the
    // leaf's own test there.
    const std::string inlined = s.source(true, true);
    EXPECT_TRUE(has(inlined, kPointerSwitch)) << inlined;
    EXPECT_TRUE(has(inlined, "    L_80001018_80001200:;\n"
                             "    if (leafEntryFlagged(2)) [[unlikely]] { "))
        << inlined;
    EXPECT_TRUE(has(inlined, "ctx.ctr = c.ctr, f_80001000_ctx(ctx, 3u); return; }\n"
                             "    c.r[3] = 0x9u;\n"
                             "L_8000101C:;\n"))
        << inlined;
    EXPECT_TRUE(has(inlined, "    L_80001018_80001200:;\n"
                             "R_3:;\n"
                             "    if (g_fnEntry[2]) [[unlikely]] { f_80001200(c); goto L_8000101C; }\n"))
        << inlined;

    // Without the calls by internal entries every call through a pointer goes through the
    // dispatch.
    const std::string slow = s.source(false);
    EXPECT_FALSE(has(slow, "switch")) << slow;
    EXPECT_TRUE(has(slow, "ctx.call(c.ctr)")) << slow;
}

TEST(FastCalls, ACompareTargetThatMayChangeEverythingIsFollowedByTheCompareOfWhatTheCallerKeeps) {
    Calls s;
    s.place(kCaller, kPointerCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {lwz(12, 3, 0), kMtctr12, bcctr(20, 0, false)});  // calls on through a pointer
    s.build();
    s.t.p.analysis[0].addressTaken = {kCallee, kOther};
    const std::string text = s.source();
    // The call of kOther may change every register: after it the caller compares r1, r31, lr and
    // so with what they held, and goes on in its copy on the context, after that call, when one
    // differs; either way of the call (its Part entry when its flags are set) comes there.
    const std::string call = lineAfter(text, "    L_80001018_80001200:;");
    EXPECT_TRUE(has(call, "    { const u32 kept_r1 = c.r[1], kept_r31 = c.r[31], kept_lr = c.lr, kept_so = c.so; "
                          "if (g_fnEntry[2]) "))
        << call;
    EXPECT_TRUE(has(call, "f_80001200_in(ctx")) << call;
    // Its internal entry returns r3 (it calls on through the compare of its own), which the way
    // to the copy writes back.
    EXPECT_TRUE(has(call, "; if (c.r[1] != kept_r1 || c.r[31] != kept_r31 || c.lr != kept_lr || c.so != kept_so) "
                          "[[unlikely]] { ctx.r[3] = c.r[3], f_80001000_ctx(ctx, 3u); return; } }"))
        << call;
    EXPECT_TRUE(has(text, "    L_80001018_80001200:;\n    f_80001200(c);\nR_3:;\n")) << text;
    // The other target changes r3 alone: nothing is compared after it.
    EXPECT_FALSE(has(lineAfter(text, "    L_80001018_80001100:;"), "kept_")) << text;
    // Without the calls by internal entries there is no compare of targets, and no copy.
    const std::string slow = s.source(false);
    EXPECT_FALSE(has(slow, "kept_")) << slow;
    EXPECT_FALSE(has(slow, "_ctx(")) << slow;
}

TEST(FastCalls, ATailCallThroughAPointerComparesItsTargetToo) {
    Calls s;
    s.place(kCaller, {lwz(12, 3, 0), kMtctr12, bcctr(20, 0, false)});
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {li(3, 9), kBlr});
    s.build();
    s.t.p.analysis[0].addressTaken = {kCallee, kOther};
    for (const bool inlined : {false, true}) {
        const std::string text = s.source(true, inlined);
        SCOPED_TRACE(text);
        EXPECT_TRUE(has(text, comparedTargets(0x80001008, {kCallee, kOther}) + "\n"));
        // Every way returns after its call: the dispatch's, and each target's, which leaves
        // lr as it was (its return goes to the caller's caller).
        EXPECT_TRUE(has(lineAfter(text, "switch (c.ctr)"), "ctx.call(c.ctr)"));
        EXPECT_FALSE(has(text, "c.lr = "));
        EXPECT_FALSE(has(text, "kept_"));
        if (inlined) {
            EXPECT_TRUE(has(text, "    L_80001008_80001200:;\n    if (g_fnEntry[2]) [[unlikely]] { "));
            EXPECT_TRUE(has(text, "    c.r[3] = 0x9u;\n"
                                  "    ctx.r[3] = c.r[3]; ctx.r[12] = c.r[12]; ctx.ctr = c.ctr; return;\n"));
        } else {
            EXPECT_TRUE(has(text, "    L_80001008_80001200:;\n    if (g_fnEntry[2]) [[unlikely]] "));
            EXPECT_TRUE(has(text, "f_80001200_in(ctx"));
        }
    }
    EXPECT_FALSE(has(s.source(false), "switch")) << s.source(false);
}

TEST(FastCalls, TheLoadOfACallsTargetTakesItsBaseAndDisplacementApart) {
    // The last word that sets the register moved to ctr loads it: the locals' access takes the
    // displacement apart from the base (an access to the same word, its sum unwrapped), with or
    // without the calls by internal entries; any other load keeps the 32-bit sum.
    const u32 kMtctr11 = 0x7D6903A6u;
    const struct {
        const char* what;
        std::vector<u32> words;  // at the caller, before bctrl and blr
        const char* load;        // the line of the load with register locals
    } cases[] = {
        {"slot 4", {lwz(12, 3, 4), kMtctr12}, "    c.r[12] = c.rd32Slot(c.r[3], 0x4u);\n"},
        {"below the base", {lwz(12, 3, -8), kMtctr12}, "    c.r[12] = c.rd32Slot(c.r[3], 0xFFFFFFF8u);\n"},
        {"words between", {lwz(12, 3, 4), li(11, 0), addi(3, 3, 8), kMtctr12}, "    c.r[12] = c.rd32Slot(c.r[3], 0x4u);\n"},
        {"another register to ctr", {lwz(12, 3, -8), li(11, 0), kMtctr11}, "    c.r[12] = c.rd32((c.r[3] + 0xFFFFFFF8u));\n"},
        {"the target changed after", {lwz(12, 3, -8), addi(12, 12, 8), kMtctr12},
         "    c.r[12] = c.rd32((c.r[3] + 0xFFFFFFF8u));\n"},
    };
    for (const auto& c : cases) {
        Calls s;
        std::vector<u32> code = c.words;
        code.push_back(bcctr(20, 0, false));
        s.place(kCaller, code);
        s.place(kCallee, {addi(3, 3, 1), kBlr});
        s.build();
        s.t.p.analysis[0].addressTaken = {kCallee};
        for (const bool fast : {true, false}) EXPECT_TRUE(has(s.source(fast), c.load)) << c.what << "\n" << s.source(fast);
    }
}

TEST(FastCalls, TheAccessesOfALeafPlacedInItsCallerStayWhereTheyAre) {
    // A leaf that stores two adjacent words, or loads them, translated in place at a compared
    // target's way and at a direct call: each access is followed by the empty asm, so that the
    // compiler neither sinks the stores into where the targets' ways meet nor, with the
    // caller's address known to it, merges them into one wider store, or packs the loads into
    // one vector load.
    const struct {
        const char* what;
        std::vector<u32> leaf;
        const char* kept;
    } cases[] = {
        {"stores", {stw(4, 3, 4), stw(4, 3, 8), kBlr},
         "    c.wr32(c.r[3], 0x4u, c.r[4]); __asm__(\"\");\n"
         "    c.wr32(c.r[3], 0x8u, c.r[4]); __asm__(\"\");\n"},
        {"loads", {lwz(4, 3, 4), lwz(5, 3, 8), add(3, 4, 5), kBlr},
         "    c.r[4] = c.rd32Slot(c.r[3], 0x4u); __asm__(\"\");\n"
         "    c.r[5] = c.rd32Slot(c.r[3], 0x8u); __asm__(\"\");\n"},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kPointerCallerCode);
        s.place(kCallee, c.leaf);
        s.place(kOther, {li(3, 9), kBlr});
        s.build();
        s.t.p.analysis[0].addressTaken = {kCallee, kOther};
        const std::string text = s.source(true, true);
        EXPECT_TRUE(has(text, c.kept)) << c.what << "\n" << text;
        EXPECT_TRUE(has(text, "    c.r[3] = 0x9u;\n")) << c.what << "\n" << text;
        Calls direct;
        direct.place(kCaller, kCallerCode);
        direct.place(kCallee, c.leaf);
        direct.build();
        EXPECT_TRUE(has(direct.source(true, true), c.kept)) << c.what << "\n" << direct.source(true, true);
    }
}

// The conditions of the entry-flag tests of leaf calls in a function's text, in order, before
// its copy on the context.
std::vector<std::string> flagTests(const std::string& text) {
    std::vector<std::string> tests;
    for (const std::string& line : splitLines(text.substr(0, text.find(zprrc::kContextCopyMark))))
        if (const std::size_t at = line.find("if (leafEntr"); at != std::string::npos)
            tests.push_back(line.substr(at + 4, line.find(") [[unlikely]]") - at - 4));
    return tests;
}

// Two calls through pointers whose compared targets are leaves (slots 1 and 2), one after the
// other, as a method's value and then a step of the same object are called: the first call's
// ways read the flags of both calls' targets, one test on every way (the compiler makes it
// once, before the compare), and so does the way after its dispatch's call, where the ways
// meet; the second call's ways then test nothing. A call between the two, or a single call,
// leaves each way its own test.
TEST(FastCalls, CallsThroughPointersInARowShareOneFlagTest) {
    const u32 kSecondCall[] = {lwz(12, 3, 4), kMtctr12, bcctr(20, 0, true)};
    auto caller = [&](const std::vector<u32>& between, bool second) {
        std::vector<u32> code = {kStwu16, kMflr, stw(0, 1, 20), lwz(12, 3, 0), kMtctr12, bcctr(20, 0, true)};
        code.insert(code.end(), between.begin(), between.end());
        if (second) code.insert(code.end(), std::begin(kSecondCall), std::end(kSecondCall));
        code.insert(code.end(), {lwz(0, 1, 20), kMtlr, kPop16, kBlr});
        return code;
    };
    const std::string own[] = {"leafEntryFlagged(1)", "leafEntryFlagged(2)"};
    const struct {
        const char* what;
        std::vector<u32> code;
        std::vector<std::string> tests;
    } cases[] = {
        {"in a row", caller({}, true),
         {"leafEntriesFlagged(1, 0xFFFFull)", "leafEntriesFlagged(1, 0xFFFFull)", "leafEntriesFlagged(1, 0xFFFFull)"}},
        {"words between", caller({add(3, 3, 3), stw(3, 1, 8)}, true),
         {"leafEntriesFlagged(1, 0xFFFFull)", "leafEntriesFlagged(1, 0xFFFFull)", "leafEntriesFlagged(1, 0xFFFFull)"}},
        {"a system call between", caller({0x44000002u /* sc */}, true), {own[0], own[1], own[0], own[1]}},
        {"one call", caller({}, false), {own[0], own[1]}},
    };
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, c.code);
        s.place(kCallee, {addi(3, 3, 1), kBlr});
        s.place(kOther, {li(3, 9), kBlr});
        s.build();
        s.t.p.analysis[0].addressTaken = {kCallee, kOther};
        const std::string text = s.source(true, true);
        EXPECT_EQ(flagTests(text), c.tests) << c.what << "\n" << text;
    }
    // The shared test after the dispatch's call goes on in the copy on the context after that
    // call, where every call tests its own flag.
    Calls s;
    s.place(kCaller, caller({}, true));
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {li(3, 9), kBlr});
    s.build();
    s.t.p.analysis[0].addressTaken = {kCallee, kOther};
    const std::string text = s.source(true, true);
    EXPECT_TRUE(has(text, "    if (leafEntriesFlagged(1, 0xFFFFull)) [[unlikely]] { f_80001000_ctx(ctx, 1u); return; }\n"
                          "    goto L_80001018;\n"))
        << text;
    const std::size_t mark = text.find(zprrc::kContextCopyMark);
    const std::string copy = text.substr(mark, text.find("\n}\n", mark) - mark);
    EXPECT_TRUE(has(copy, "    c.call(c.ctr);\nR_1:;\n")) << copy;
    for (const char* test : {"    if (g_fnEntry[1]) [[unlikely]] ", "    if (g_fnEntry[2]) [[unlikely]] "}) {
        std::size_t n = 0;
        for (std::size_t at = copy.find(test); at != std::string::npos; at = copy.find(test, at + 1)) ++n;
        EXPECT_EQ(n, 2u) << test << "\n" << copy;
    }
    EXPECT_FALSE(has(s.source(false, true), "leafEntr")) << s.source(false, true);
}

TEST(FastCalls, ACallThroughAPointerComparesItsTargetWithFewFunctionsOnly) {
    const struct {
        const char* what;
        u32 taken;  // functions at kOther on, one word each
        bool compared;
    } cases[] = {{"one", 1, true}, {"sixteen", 16, true}, {"seventeen", 17, false}};
    for (const auto& c : cases) {
        Calls s;
        s.place(kCaller, kPointerCallerCode);
        for (u32 i = 0; i < c.taken; ++i) s.place(kOther + 4 * i, {kBlr});
        s.build();
        for (u32 i = 0; i < c.taken; ++i) s.t.p.analysis[0].addressTaken.insert(kOther + 4 * i);
        EXPECT_EQ(has(s.source(), "switch (c.ctr)"), c.compared) << c.what;
    }
    // An alias entry, whose words another function holds, is no target to compare with.
    Calls s;
    s.place(kCaller, kPointerCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build();
    s.t.alias(0, kCallee + 4, kCallee + 8, kCallee);
    s.t.p.analysis[0].addressTaken = {kCallee, kCallee + 4};
    const std::string text = s.source();
    EXPECT_TRUE(has(text, comparedTargets(0x80001018, {kCallee}))) << text;
}

TEST(FastCalls, AnAliasEntryOffAWordBoundaryIsEmitted) {
    // A data word pointing two bytes into a function makes an alias entry with less than a word
    // of its own before its function's end; its frame proof walks that one partial word.
    Calls s;
    s.place(kCaller, {addi(3, 3, 1), li(0, 0x3863)});  // 0x80001006: addi r3,r3,0x4E80
    s.place(kCaller + 8, {kBlr});
    s.build();
    s.t.alias(0, kCaller + 6, kCaller + 8, kCaller);
    const std::string text = s.source();
    EXPECT_TRUE(has(text, "c.r[3] = c.r[3] + 0x4E80u;")) << text;
}

TEST(FastCalls, ACallThroughATableSlotComparesItsTargetWithTheFunctionsAtThatSlot) {
    Calls s;
    s.place(kCaller, kPointerCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.place(kOther, {li(3, 9), kBlr});
    s.build();
    s.t.p.analysis[0].addressTaken = {kCallee, kOther};
    s.t.p.analysis[0].slotTargets[0x80001018] = {kOther};
    EXPECT_TRUE(has(s.source(), comparedTargets(0x80001018, {kOther})))
        << s.source();
    // A slot with no function in the tables the code addresses compares with every function
    // whose address is taken.
    s.t.p.analysis[0].slotTargets[0x80001018] = {};
    EXPECT_TRUE(has(s.source(), kPointerSwitch)) << s.source();
}

TEST(FastCalls, OffEveryCallGoesByThePartEntry) {
    Calls s;
    s.place(kCaller, kCallerCode);
    s.place(kCallee, {addi(3, 3, 1), kBlr});
    s.build();
    const std::string text = s.source(false);
    EXPECT_FALSE(has(text, "_in(")) << text;
    EXPECT_TRUE(has(text, "f_80001100(ctx)")) << text;
}

}  // namespace

// The prologue's stores take one test of the frame, by the internal entry and with calls by the
// Part entry alike: the callee's saves of r31 and lr, but not its restore, go straight.
TEST(FastCalls, AProloguesFrameIsTestedOnceEitherWay) {
    for (const bool fastCalls : {true, false}) {
        Calls s;
        s.place(kCaller, kCallerCode);
        s.place(kCallee, {kStwu16, kMflr, stw(0, 1, 20), stw(31, 1, 12), li(31, 5), b(0x100 - 20, true), lwz(0, 1, 20),
                          kMtlr, lwz(31, 1, 12), kPop16, kBlr});
        s.place(kOther, {li(3, 1), kBlr});
        s.build();
        const std::string text = s.source(fastCalls);
        EXPECT_TRUE(has(text, "    if (c.frameIsRare(c.r[1], 0xFFFFFFF0u)) [[unlikely]] {\n"
                              "    { const u32 ea = c.r[1] + 0xFFFFFFF0u; c.wr32(ea, c.r[1]); c.r[1] = ea; }\n"))
            << text;
        EXPECT_TRUE(has(text, "    } else {\n"
                              "    { const u32 ea = c.r[1] + 0xFFFFFFF0u; c.wr32Main(ea, 0x0u, c.r[1]); c.r[1] = ea; }\n"))
            << text;
        EXPECT_TRUE(has(text, "c.wr32Main(c.r[1], 0x14u, c.r[0]);")) << text;
        EXPECT_TRUE(has(text, "c.wr32Main(c.r[1], 0xCu, c.r[31]);")) << text;
        EXPECT_TRUE(has(text, "c.wr32(c.r[1], 0xCu, c.r[31]);")) << text;
        EXPECT_FALSE(has(text, "c.rd32Main")) << text;
    }
}
