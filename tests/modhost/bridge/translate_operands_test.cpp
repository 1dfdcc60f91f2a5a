// Changed operands that go through hooks: a function's address that became another function's
// (a mod's through its trampoline, a described game function's copy), and an absolute memory
// operand that now names a block of mod memory or another described variable.
#include <gtest/gtest.h>

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/bridge/translate_operands.h"
#include "modhost/bridge/translator.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;
using mh::PlaceKind;

constexpr u32 kVariable = 0x80100000;   // the old variable's copy
constexpr u32 kBlock = kSeen + 0x300;   // a block of mod memory

class OperandTest : public RunTest {
protected:
    // Runs once per test by itself, and again by hand inside tests that hook the same word several
    // times, because a word that is already changed is refused. Addresses left out of this map,
    // such as 0x404000, serve the tests as undescribed ones.
    void SetUp() override {
        RunTest::SetUp();
        useMap("func 402000 " + hex(sym("ret_one")) + " - # the old function\n"
               "func 402100 " + hex(sym("ret_two")) + " - # a game function\n"
               "func 402200 m9:1:0 - # only in the module\n"
               "data 403000 80100000 16 # the old variable\n"
               "data 403010 80100040 16 # another variable\n"
               "data 403020 m9:1:40 16 # a module's variable\n");
    }
    // The sites are the places of the whole instruction, while imm lists places of its immediate
    // alone. Where imm is given, the hook goes there and not to the site.
    mh::InsnMap entry(std::vector<mh::InsnSite> sites, std::vector<mh::InsnSite> imm = {}) {
        mh::InsnMap e;
        e.pc = 0x401000;
        e.sites = std::move(sites);
        e.imm = std::move(imm);
        return e;
    }
    static mh::InsnSite site(u32 address, PlaceKind kind = PlaceKind::plain) { return {kind, {0, 0, address}}; }
    // Only the immediates of the two decoded instructions differ, which is all functionPointer()
    // needs here. addressChange() does the same with the displacement for memoryMoved().
    mh::Translator immediateChange(const mh::InsnMap& e, u32 from, u32 to) {
        mh::Translator t(e, window, 24);
        t.oldInsn.imm = static_cast<mh::s32>(from);
        t.newInsn.imm = static_cast<mh::s32>(to);
        return t;
    }
    mh::Translator addressChange(const mh::InsnMap& e, u32 from, u32 to) {
        mh::Translator t(e, window, 24);
        t.oldInsn.disp = static_cast<mh::s32>(from);
        t.newInsn.disp = static_cast<mh::s32>(to);
        return t;
    }
    // Takes the hooks out of the game's code so that the same word can be translated again within
    // one test. The list of edits in t is left as it was.
    static void undo(const mh::Translator& t) {
        for (const mh::GameCubeEdit& e : t.edits) rt::removeCodePatch(e.address);
    }
    // Both helpers above pass this size as a literal 24, so the three must change together.
    u8 window[24] = {};
};

TEST_F(OperandTest, AFunctionsAddressBecomesAModFunctionsTrampolineOrAnotherCopy) {
    const mh::Module* m = nullptr;
    logged([&] { m = mod.loadDll(COUNTER_MOD); });
    ASSERT_NE(m, nullptr);
    const u32 init = m->exports.at("Init");
    // li r3,1 at ret_one builds the address; the hook gives r3 the new one instead.
    const mh::InsnMap e = entry({site(sym("ret_one"))});
    // 0x402000 is ret_one's own PC address in the map, so the old immediate counts as a described
    // function's address.
    mh::Translator t = immediateChange(e, 0x402000, init);
    t.functionPointer();
    ASSERT_EQ(t.edits.size(), 1u);
    c.call(sym("ret_one"));
    const u32 trampoline = c.r[3];
    EXPECT_EQ(trampoline, mh::g_trampolineBase.load());
    // Compares pointers: the trampoline refers to the map's own entry for the old function, so a
    // mod function is called with the signature of the function it replaces.
    EXPECT_EQ(mh::trampolineAt(trampoline)->signature, &mh::g_pcMap.funcs.at(0x402000));
    EXPECT_EQ(c.r[4], 1u);   // the rest of the function ran
    // Translated again over its own word: that word stays, the same trampoline is reused.
    mh::Translator again = immediateChange(e, 0x402000, init);
    EXPECT_NE(logged([&] { again.functionPointer(); }).find("its GameCube place is already changed"), std::string::npos);
    EXPECT_EQ(mh::g_trampolineCount.load(), 1u);
    // A described game function: its copy; one only in an unlinked module: 0.
    undo(t);
    // Game code can call another game function directly, so r3 gets the address of ret_two itself
    // and no trampoline.
    mh::Translator game = immediateChange(e, 0x402000, 0x402100);
    game.functionPointer();
    c.call(sym("ret_one"));
    EXPECT_EQ(c.r[3], sym("ret_two"));
    undo(game);
    // The change is still accepted although the module is not linked. The missing address shows
    // only when the hook runs and gives 0.
    mh::Translator rel = immediateChange(e, 0x402000, 0x402200);
    rel.functionPointer();
    c.call(sym("ret_one"));
    EXPECT_EQ(c.r[3], 0u);
}

TEST_F(OperandTest, TheImmediatesOwnPlacesAndTheFormsThatBuildAnAddress) {
    // ori r7,r4,0x1234 over count_loop's nop: the hook writes rA.
    rt::wr32(sym("count_loop") + 8, ppc::word(ppc::kOri));
    // The site in forward is a decoy: a hook there would show that the immediate's own place was
    // ignored.
    const mh::InsnMap ori = entry({site(sym("forward"))}, {site(sym("count_loop") + 8)});
    mh::Translator t = immediateChange(ori, 0x402000, 0x402100);
    t.functionPointer();
    ASSERT_EQ(t.edits.size(), 1u);
    EXPECT_EQ(t.edits[0].address, sym("count_loop") + 8);   // the imm place, not the site
    // count_loop takes its number of rounds in r3, so one round is enough to pass the hooked word.
    c.r[3] = 1;
    c.call(sym("count_loop"));
    EXPECT_EQ(c.r[7], sym("ret_two"));
    struct Row {
        const char* name;
        mh::InsnSite where;
        u32 to;
        const char* reason;
    };
    // The first two rows fail because of the place: one is an edge instead of an instruction, the
    // other is ret_one's blr. The last two fail because of the new value: 0 is no function, and
    // 0x402104 lies four bytes past the start of a described one.
    for (const Row& row : std::vector<Row>{
             {"an edge", site(sym("ret_one"), PlaceKind::plus), 0x402100, "does not form the address (addi / ori)"},
             {"no addi", site(sym("ret_one") + 8), 0x402100, "does not form the address (addi / ori)"},
             {"cleared", site(sym("ret_one")), 0, "a function's address became something else than a function"},
             {"a PC address", site(sym("ret_one")), 0x402104, "a function's address became something else than a function"}}) {
        SCOPED_TRACE(row.name);
        const mh::InsnMap e = entry({row.where});
        mh::Translator u = immediateChange(e, 0x402000, row.to);
        EXPECT_NE(logged([&] { u.functionPointer(); }).find(row.reason), std::string::npos);
        // A refused change leaves no hook behind, which is why the rows can share ret_one without
        // undo() between them.
        EXPECT_TRUE(u.edits.empty());
    }
}

// lwz r3,8(r5) over ret_one's first word; r5 points into the old variable's copy.
TEST_F(OperandTest, AMovedVariableIsReadWhereTheModPutIt) {
    // Written once for all rows, so it has to outlast the SetUp() calls below. The same holds for
    // the value at 0x80100048.
    rt::wr32(sym("ret_one"), ppc::word(ppc::kLwz));
    // Eight bytes into the other variable's copy at 0x80100040, the word that the third row should
    // reach.
    rt::wr32(0x80100048, 0xCAFEF00D);
    struct Row {
        const char* name;
        u32 from, to, r5, r3;
    };
    interp_fixture::linkRel(false);
    // The offset into the old variable carries over to the new one. With r5 at 0x80100000 the load
    // addresses 0x80100008, offset 8, so the first row reads kBlock + 8 and the third 0x80100040 +
    // 8. Without a described old variable there is no offset to take, and the second row reads the
    // start of the block.
    for (const Row& row : std::vector<Row>{
             {"eight past the old variable's start", 0x403000, kBlock, kVariable, 0x55667788},
             {"no old variable", 0x404000, kBlock, kVariable, 0x11223344},
             {"another variable", 0x403000, 0x403010, kVariable, 0xCAFEF00D},
             {"a variable of an unlinked module", 0x403000, 0x403020, kVariable, 0x99}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        mod.memory.wr32(kBlock, 0x11223344);
        mod.memory.wr32(kBlock + 8, 0x55667788);
        const mh::InsnMap e = entry({site(sym("ret_one"))});
        mh::Translator t = addressChange(e, row.from, row.to);
        t.memoryMoved();
        ASSERT_EQ(t.edits.size(), 1u);
        // A marker for the last row: with the module unlinked there is nothing to read, and r3
        // must keep this value.
        c.r[3] = 0x99;
        c.r[5] = row.r5;
        c.call(sym("ret_one"));
        EXPECT_EQ(c.r[3], row.r3);
    }
    SetUp();
    const mh::InsnMap e = entry({site(sym("ret_one"))});
    // No data line covers 0x404000, so the new place has no known copy and the change is refused
    // at translation, before any hook is placed.
    mh::Translator t = addressChange(e, 0x403000, 0x404000);
    EXPECT_NE(logged([&] { t.memoryMoved(); })
                  .find("a variable's address became one of a PC variable the map does not describe"),
              std::string::npos);
    // These do more than move one value: lwzu also updates its base register, lmw loads a run of
    // registers, and psq_l loads quantized values.
    for (const Snippet* form : {&ppc::kLwzu, &ppc::kLmw, &ppc::kPsqL}) {
        SCOPED_TRACE(form->text);
        rt::wr32(sym("ret_one"), ppc::word(*form));
        mh::Translator u = addressChange(e, 0x403000, kBlock);
        EXPECT_NE(logged([&] { u.memoryMoved(); }).find("its GameCube place is not a plain load or store"), std::string::npos);
        EXPECT_TRUE(u.edits.empty());
    }
}

// Calls movedVariableAccess() directly with a finished address, so neither the map nor a hook
// takes part.
TEST_F(OperandTest, EachAccessOfAMovedVariable) {
    struct Row {
        const char* name;
        u32 word;
        bool mod;
        u64 before;      // the eight bytes at the address, as that memory reads a 64-bit word
        u32 r3;          // after
        double f2, ps2;  // after
        u64 after;
    };
    const u64 one = rt::bits64(1.0);
    // Mod memory is little-endian and game memory big-endian, so a halfword 0x8001 at the address
    // is the low end of the 64-bit word in the first and the top, shifted by 48, in the second.
    // lha extends its sign to 0xFFFF8001 in both. lfs fills both halves of the register pair, so
    // ps2 becomes 1.0, while lfd leaves it at 0.5.
    const std::vector<Row> rows{
        {"lbz, mod", ppc::word(ppc::kLbz), true, 0x80, 0x80, 0.25, 0.5, 0x80},
        {"lha, mod", ppc::word(ppc::kLha), true, 0x8001, 0xFFFF8001, 0.25, 0.5, 0x8001},
        {"lha, game", ppc::word(ppc::kLha), false, 0x8001ull << 48, 0xFFFF8001, 0.25, 0.5, 0x8001ull << 48},
        {"lfs, mod", ppc::word(ppc::kLfs), true, 0x3F800000, 7, 1.0, 1.0, 0x3F800000},
        {"lfd, game", ppc::word(ppc::kLfd), false, one, 7, 1.0, 0.5, one},
        {"stfd, game", ppc::word(ppc::kStfd), false, 0, 7, 0.25, 0.5, rt::bits64(0.25)},
        {"stfd, mod", ppc::word(ppc::kStfd), true, 0, 7, 0.25, 0.5, rt::bits64(0.25)},
        {"sth, game", ppc::word(ppc::kSth), false, 0, 7, 0.25, 0.5, 7ull << 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const u32 a = row.mod ? kBlock : 0x80100080;
        // Game memory is read as two words with the higher first, which gives its big-endian
        // 64-bit value.
        const auto read64 = [&] { return row.mod ? mod.memory.rd64(a) : u64{rt::rd32(a)} << 32 | rt::rd32(a + 4); };
        if (row.mod) mod.memory.wr64(a, row.before);
        else rt::wr32(a, static_cast<u32>(row.before >> 32)), rt::wr32(a + 4, static_cast<u32>(row.before));
        // These values are both markers and operands: a load must leave the registers it does not
        // target unchanged, and the stores write them, sth the 7 and stfd the 0.25.
        c.r[3] = 7;
        c.f[2] = 0.25;
        c.ps1[2] = 0.5;
        mh::movedVariableAccess(c, row.word, a, row.mod);
        EXPECT_EQ(c.r[3], row.r3);
        EXPECT_EQ(c.f[2], row.f2);
        EXPECT_EQ(c.ps1[2], row.ps2);
        EXPECT_EQ(read64(), row.after);
    }
}

}  // namespace
