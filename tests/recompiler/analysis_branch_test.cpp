// Branch targets, register tracking for a table's base, and jump tables in front of bcctr.
#include <gtest/gtest.h>

#include "analysis_fixture.h"
#include "recompiler/analysis/discovery.h"

namespace {

using namespace fx;
using zprrc::Module;

// The low half of kData, 0xC000, has its sign bit set. An addi therefore subtracts 0x4000, and its
// lis must load the adjusted high half: 0x80010000 - 0x4000 = 0x8000C000.
constexpr u32 kText = 0x80003100, kData = 0x8000C000;

Module dol(const std::vector<u32>& text, const std::vector<u32>& data) {
    Module m;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. After a
    // failed load the module is still returned, so later failures may follow from this one.
    EXPECT_TRUE(zprrc::loadDol(makeDol({{kText, text, true}, {kData, data, false}}, kText), m, error)) << error;
    return m;
}

Module rel(const RelSpec& spec) {
    Module m;
    std::string error;
    EXPECT_TRUE(zprrc::loadRel(makeRel(spec), "t.rel", m, error)) << error;
    return m;
}

TEST(BranchTarget, FromTheWordOrTheRelocation) {
    Module m = dol({kNop}, {});
    struct Case {
        u32 at, word;
        bool conditional;
        u32 target;
    } cases[] = {
        {kText, b(kText, kText + 0x40), false, kText + 0x40},
        {kText + 0x40, bl(kText + 0x40, kText), false, kText},
        {kText, ba(0x100), false, 0x100},
        {kText, 18u << 26 | 0x03FFFFF0 | 2, false, 0xFFFFFFF0},  // ba with a negative field
        {kText + 8, beq(kText + 8, kText), true, kText},
        {kText, 16u << 26 | 12 << 21 | 0x7FF0 | 2, true, 0x7FF0},  // bca
    };
    // The two hand-built words set the absolute bit, 2, so the address of the branch plays no
    // part. The 26-bit field 0x03FFFFF0 has its top bit set and extends to 0xFFFFFFF0; the 16-bit
    // field 0x7FF0 is positive and stays as it is.
    for (const Case& c : cases) {
        zprrc::BranchTarget t = c.conditional ? zprrc::condBranchTarget(m, c.at, c.word) : zprrc::branchTarget(m, c.at, c.word);
        EXPECT_EQ(t.module, 0u);
        EXPECT_EQ(t.addr, c.target) << std::hex << c.word;
    }

    RelSpec spec;
    spec.id = 3;
    // All but the second branch have a displacement of zero, so a target other than the branch
    // itself can only have come from a relocation. The relocations sit at offsets 0 and 8; the
    // word at 12 has none.
    spec.sections = {{true, {bl(0, 0), b(4, 0), beq(8, 0), bl(12, 12)}}};
    spec.imports = {{0, {{1, 0, 10, 0, 0x80003100}}}, {3, {{1, 8, 11, 1, 0x20}}}};
    Module r = rel(spec);
    // Addresses in a REL are the section index in the top byte plus the offset, so section 1
    // starts at 0x01000000. A target in module 0 is an absolute address instead.
    const u32 s1 = 1u << 24;
    zprrc::BranchTarget t = zprrc::branchTarget(r, s1, r.read32(s1));
    EXPECT_EQ(t.module, 0u);
    EXPECT_EQ(t.addr, 0x80003100u);
    t = zprrc::condBranchTarget(r, s1 + 8, r.read32(s1 + 8));
    EXPECT_EQ(t.module, 3u);
    EXPECT_EQ(t.addr, s1 + 0x20);
    t = zprrc::branchTarget(r, s1 + 12, r.read32(s1 + 12));  // no relocation: the displacement
    EXPECT_EQ(t.module, 3u);
    EXPECT_EQ(t.addr, s1 + 12);
}

// Only a BO field with both 0x10 (ignore the condition) and 0x04 (leave CTR alone) branches
// always. 20 and 0x1F have both; 12 and 4 lack 0x10, and 16 lacks 0x04, so it still counts down
// CTR.
TEST(BranchTarget, BranchAlways) {
    EXPECT_TRUE(zprrc::branchAlways(20));
    EXPECT_TRUE(zprrc::branchAlways(0x1F));
    EXPECT_FALSE(zprrc::branchAlways(12));
    EXPECT_FALSE(zprrc::branchAlways(16));
    EXPECT_FALSE(zprrc::branchAlways(4));
}

TEST(FindBase, RegisterTracking) {
    struct Case {
        const char* what;
        std::vector<u32> words;  // the search starts at the last word
        u32 reg;
        bool found;
        u32 value;
    } cases[] = {
        {"lis/addi", {lis(3, 0x8001), addi(3, 3, 0xC000)}, 3, true, 0x8000C000},
        {"lis r4/ori r3,r4", {lis(4, 0x8000), ori(3, 4, 0xC000)}, 3, true, 0x8000C000},
        {"li", {li(5, 0x7000)}, 5, true, 0x7000},
        {"lis alone", {lis(6, 0x8123), kNop}, 6, true, 0x81230000},
        {"addis with rA", {addis(3, 5, 0x8000)}, 3, false, 0},
        {"other registers passed over", {lis(3, 0x8000), addi(4, 4, 8), addi(3, 3, 0x10), lis(3, 0x9000)}, 3, true,
         0x90000000},
        {"nothing", {kNop, kNop}, 3, false, 0},
    };
    // The addi case needs 0x8001 in its lis and the ori case 0x8000, for the same result: addi
    // sign-extends 0xC000, ori does not. The ori case also has to move the search from r3 to r4.
    // Where r3 is set twice, the later lis wins, as the search runs backwards from the last word.
    for (const Case& c : cases) {
        Module m = dol(c.words, {});
        u32 value = 0;
        u32 start = kText + 4 * u32(c.words.size() - 1);
        EXPECT_EQ(m.findBase(start, kText, c.reg, value), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
    Module m = dol({lis(3, 0x8000), addi(3, 3, 4)}, {});
    u32 value;
    EXPECT_FALSE(m.findBase(kText + 4, kText + 8, 3, value));  // start below the entry
    // This start lies in no section of the module, so the search has to fail without reading a
    // word there.
    EXPECT_FALSE(m.findBase(0xFFFFFF00, 0, 3, value));
}

// A main.dol switch of six cases, with padding to move its parts apart.
struct SwitchShape {
    // When false, a nop takes the place of the cmplwi while the bgt stays, so nothing gives the
    // number of cases and the table's end must be found from its words.
    bool bound = true;
    // Counts of nops put after the lis, the load and the mtctr. A gap of n makes the distance to
    // the next instruction 4 * (n + 1) bytes.
    u32 gapLis = 0, gapLoad = 0, gapMtctr = 0;
    bool indexFirst = false;  // lwzx r0,r0,r4 with the base in r4
    int badEntry = -1;        // this entry points outside the function
    u32 entries = 6;          // table words written (valid ones)
    u32 after = 0;            // word written after the table
};

// The cases are the addresses of the six blr words after the bctr, in table order; the limit is
// the address just past the function's last word.
struct SwitchProgram {
    Module m;
    u32 bctrAt = 0, limit = 0;
    std::vector<u32> cases;
};

SwitchProgram makeSwitch(const SwitchShape& s) {
    std::vector<u32> w;
    u32 base = s.indexFirst ? 4 : 3;
    // The address of the next word to be pushed, so it must be read before the push it describes.
    auto at = [&] { return kText + 4 * u32(w.size()); };
    w.push_back(lis(base, ha(kData)));
    w.insert(w.end(), s.gapLis, kNop);
    w.push_back(addi(base, base, kData & 0xFFFF));
    w.push_back(s.bound ? cmplwi(0, 5) : kNop);
    std::size_t bgtAt = w.size();
    // A placeholder: the bgt goes to the default case, whose address is known only once the gaps
    // and the six cases are in place.
    w.push_back(0);
    w.push_back(slwi(0, 0, 2));
    w.push_back(s.indexFirst ? lwzx(0, 0, 4) : lwzx(0, 3, 0));
    w.insert(w.end(), s.gapLoad, kNop);
    w.push_back(mtctr(0));
    w.insert(w.end(), s.gapMtctr, kNop);
    SwitchProgram p;
    p.bctrAt = at();
    w.push_back(kBctr);
    for (int i = 0; i < 6; ++i) {
        p.cases.push_back(at());
        w.push_back(kBlr);
    }
    // With no gaps the bgt is word 3 and the default case word 14, so it branches from kText + 0xC
    // to kText + 0x38.
    w[bgtAt] = bgt(kText + 4 * u32(bgtAt), at());
    w.push_back(kBlr);
    p.limit = at();
    std::vector<u32> table;
    // Entries past the sixth repeat the cases, so a table of any length holds valid targets only.
    for (u32 i = 0; i < s.entries; ++i) table.push_back(p.cases[i % 6]);
    // Aligned, but past the function's end. In a bounded table this one entry makes the whole
    // table be refused, not just cut short.
    if (s.badEntry >= 0) table[s.badEntry] = p.limit + 0x100;
    // Written even after a bounded table. If it is a valid target, an open table takes it in too:
    // seven entries and kText give eight targets.
    table.push_back(s.after);
    p.m = dol(w, table);
    return p;
}

TEST(JumpTable, MainDolWindowsAndBounds) {
    struct Case {
        const char* what;
        SwitchShape shape;
        std::size_t targets;
    } cases[] = {
        {"cmplwi, bgt, lis/addi, slwi, lwzx, mtctr, bctr", {}, 6},
        {"one entry outside the function", {.badEntry = 3}, 0},
        {"open table ends at an invalid word", {.bound = false, .entries = 9, .after = 0}, 9},
        {"open table ends at an unaligned word", {.bound = false, .entries = 4, .after = kText + 2}, 4},
        {"open table ends at 1024 entries", {.bound = false, .entries = 1100}, 1024},
        {"open table ends at the section's end", {.bound = false, .entries = 7, .after = kText + 0}, 8},
        {"mtctr 92 bytes before the bctr", {.gapMtctr = 22}, 6},
        {"mtctr 96 bytes before the bctr", {.gapMtctr = 23}, 0},
        {"load 60 bytes before the mtctr", {.gapLoad = 14}, 6},
        {"load 64 bytes before the mtctr", {.gapLoad = 15}, 0},
        {"lis 252 bytes before the word in front of the load", {.gapLis = 59}, 6},
        {"lis 256 bytes before the word in front of the load", {.gapLis = 60}, 0},
        {"lwzx r0,r0,r4 takes its base from r4", {.indexFirst = true}, 6},
    };
    // The window cases come in pairs on either side of a limit. A gapMtctr of 22 puts the mtctr 4
    // * 23 = 92 bytes before the bctr, which is found; 23 makes it 96, which is not. For gapLis
    // the distance ends at the slwi, four words past the nops: 59 gives 4 * 63 = 252.
    for (const Case& c : cases) {
        SwitchProgram p = makeSwitch(c.shape);
        std::vector<u32> words;
        std::vector<u32> targets = zprrc::findJumpTable(p.m, p.bctrAt, kText, p.limit, words);
        EXPECT_EQ(targets.size(), c.targets) << c.what;
        if (targets.empty()) continue;
        // The loop indexes both lists with one counter, so their sizes must agree first.
        ASSERT_EQ(words.size(), targets.size()) << c.what;
        for (std::size_t j = 0; j < targets.size(); ++j) {
            EXPECT_EQ(words[j], kData + 4 * u32(j)) << c.what;
            EXPECT_EQ(targets[j], p.m.read32(words[j])) << c.what;
        }
        // An open table may repeat cases or take in the word after it, so only a bounded one must
        // equal the case list.
        if (c.shape.bound) {
            EXPECT_EQ(targets, p.cases) << c.what;
        }
    }
}

TEST(JumpTable, RelTableThroughRelocations) {
    // Section 1: addi r3,r3,0 with a low-half relocation to section 2, then the switch.
    const u32 s1 = 1u << 24, s2 = 2u << 24;
    // The words lie at offsets 0 to 0x2C, with the bctr at 0x1C and the cases from 0x20. A nop
    // stands where the lis would be, so the table's base can come only from the relocation on the
    // addi.
    std::vector<u32> code = {cmplwi(0, 3), bgt(4, 0x2C), kNop, addi(3, 3, 0), slwi(0, 0, 2), lwzx(0, 3, 0),
                             mtctr(0),     kBctr,        kBlr, kBlr,          kBlr,          kBlr};
    struct Case {
        const char* what;
        std::vector<zprrc::u32> tableTargets;  // offsets into section 1; ~0: no relocation
        u32 otherModuleAt;                     // entry whose relocation points into module 0, or ~0
        std::size_t targets;
    } cases[] = {
        {"four relocated words", {0x20, 0x24, 0x28, 0x2C}, ~0u, 4},
        {"a word without relocation ends the table", {0x20, 0x24, ~0u, 0x2C}, ~0u, 2},
        {"a relocation into another module ends the table", {0x20, 0x24, 0x28, 0x2C}, 1, 1},
    };
    for (const Case& c : cases) {
        RelSpec spec;
        spec.id = 5;
        // The table's own words are all zero, so every target found must come from a relocation.
        spec.sections = {{true, code}, {false, std::vector<u32>(4, 0)}};
        // Offset 0xE is the immediate halfword of the addi at 0xC; type 4 puts the low half of the
        // target, section 2 offset 0, there.
        RelImport own{5, {{1, 0xE, 4, 2, 0}}};
        RelImport dolImport{0, {}};
        for (u32 j = 0; j < c.tableTargets.size(); ++j) {
            if (c.tableTargets[j] == ~0u) continue;
            // The diverted entry goes into module 0's list at the same table offset, so the word
            // has a relocation but leads out of this module.
            if (j == c.otherModuleAt) dolImport.relocs.push_back({2, 4 * j, 1, 0, 0x80003100});
            else own.relocs.push_back({2, 4 * j, 1, 1, c.tableTargets[j]});
        }
        spec.imports = {own, dolImport};
        Module m = rel(spec);
        std::vector<u32> words;
        std::vector<u32> targets = zprrc::findJumpTable(m, s1 + 0x1C, s1, s1 + 0x30, words);
        // The compare allows four entries, yet a table that stops early keeps the targets before
        // the stop: with no relocation on entry 2 the result is two, though entry 3 has one.
        ASSERT_EQ(targets.size(), c.targets) << c.what;
        for (std::size_t j = 0; j < targets.size(); ++j) {
            EXPECT_EQ(targets[j], s1 + c.tableTargets[j]) << c.what;
            EXPECT_EQ(words[j], s2 + 4 * u32(j)) << c.what;
        }
    }
}

}  // namespace
