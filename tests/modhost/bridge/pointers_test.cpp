// Pointers between mod code and the game: PC functions and variables to their GameCube copies
// and back, through the real mod-host memory's GameCube window and PC pointer variables.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pointers.h"
#include "modhost/bridge/trampolines.h"
#include "runtime/core/dispatch.h"

namespace {

using namespace bridge_test;
using interp_fixture::kRelId;

class PointerTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        rt::g_relLinkObserver = mh::onRelLink;
        useMap("func 402000 80003200,m9:1:10 - # two copies\n"
               "func 402100 m9:1:20 - # only in the module\n"
               "func 402200 80003300 -\n"
               "func 402300 80003300 - # the same copy as 402200\n"
               "data 403000 80100000 16 # a variable\n"
               "data 403010 m9:1:40 8 # a module's variable\n"
               "data 403020 80100020 4 ptr # a function pointer\n");
    }
    void TearDown() override {
        if (rt::g_relLinked[kRelId]) logged([] { rt::relUnlink(kRelId); });
        rt::g_relLinkObserver = nullptr;
        BridgeTest::TearDown();
    }
    void link() {
        logged([] { rt::relLink(kRelId); });
    }
    u32 base() const { return rt::g_relBasePtr[kRelId][1]; }
};

TEST_F(PointerTest, ValuesThatAreNoKnownPointersPassUnchanged) {
    // Small numbers, a PC address inside a function, one nothing describes, a game data
    // pointer, the window's end, a mod host address.
    for (u32 v : {0u, 1u, 0xFFFFu, 0x00402004u, 0x00404000u, 0x80100000u, 0x81FFFFFCu, 0x82000000u, 0x10001000u,
                  0xFFFFFFFFu}) {
        EXPECT_EQ(h->toGameCube(v), v) << std::hex << v;
        EXPECT_EQ(h->toPc(v), v) << std::hex << v;
    }
}

TEST_F(PointerTest, FunctionsAndVariablesGoToTheirGameCubeCopies) {
    EXPECT_EQ(h->toGameCube(0x00402000), 0x80003200u);
    EXPECT_EQ(h->toGameCube(0x00402100), 0x00402100u);   // its module is not linked
    EXPECT_EQ(h->toGameCube(0x00403000), 0x80100000u);
    EXPECT_EQ(h->toGameCube(0x00403008), 0x80100008u);
    EXPECT_EQ(h->toGameCube(0x00403010), 0x00403010u);
    link();
    EXPECT_EQ(h->toGameCube(0x00402100), base() + 0x20);
    EXPECT_EQ(h->toGameCube(0x00403014), base() + 0x44);
    EXPECT_EQ(h->toGameCube(0x00403018), 0x00403018u);   // a pointer past the variable's end
    EXPECT_EQ(h->toPc(base() + 0x20), 0x00402100u);
    EXPECT_EQ(h->toPc(base() + 0x24), base() + 0x24);
}

TEST_F(PointerTest, AFunctionGoesBackAsTheCopyModCodeGotItFrom) {
    link();
    EXPECT_EQ(h->toPc(base() + 0x10), 0x00402000u);
    EXPECT_EQ(h->toGameCube(0x00402000), base() + 0x10);
    EXPECT_EQ(h->toPc(0x80003200), 0x00402000u);
    EXPECT_EQ(h->toGameCube(0x00402000), 0x80003200u);
    EXPECT_EQ(h->toPc(base() + 0x10), 0x00402000u);
    logged([] { rt::relUnlink(kRelId); });   // that copy is gone: the first place that resolves
    EXPECT_EQ(h->toGameCube(0x00402000), 0x80003200u);
    EXPECT_EQ(h->toPc(base() + 0x10), base() + 0x10);
}

TEST_F(PointerTest, TwoFunctionsAtOneCopyReadAsTheLowerPcAddress) {
    EXPECT_EQ(h->toPc(0x80003300), 0x00402200u);
    EXPECT_EQ(mh::funcAtGameCube(0x80003300), &mh::g_pcMap.funcs.at(0x402200));
    EXPECT_EQ(mh::funcAtGameCube(0x80003304), nullptr);
}

TEST_F(PointerTest, TheGameCubeWindowTranslatesAlignedWordsOnly) {
    rt::wr32(0x80100040, 0x80003200);
    mh::Memory& m = h->memory;
    EXPECT_EQ(m.rd32(0x80100040), 0x00402000u);   // a word that equals a described copy
    EXPECT_EQ(m.rd16(0x80100040), 0x8000u);
    EXPECT_EQ(m.rd16(0x80100042), 0x3200u);
    EXPECT_EQ(m.rd8(0x80100040), 0x80u);
    rt::wr32(0x80100044, 0x00003200);
    rt::wr32(0x80100048, 0x80000000);
    EXPECT_EQ(m.rd32(0x80100046), 0x80003200u);   // unaligned: two halfwords, untranslated
    m.wr32(0x80100050, 0x00402000);
    EXPECT_EQ(rt::rd32(0x80100050), 0x80003200u);
    m.wr32(0x80100054, 0x80100000);               // a game data pointer stays as it is
    EXPECT_EQ(rt::rd32(0x80100054), 0x80100000u);
    EXPECT_EQ(m.rd32(0x80100054), 0x80100000u);
    m.wr16(0x80100058, 0x2000);
    m.wr16(0x8010005A, 0x0040);
    EXPECT_EQ(rt::rd32(0x80100058), 0x20000040u);   // halfwords: each in the game's order, untranslated
}

TEST_F(PointerTest, APointerVariableHoldsTheFunctionsGameCubeAddress) {
    h->modName = "m";
    h->memory.wr32(0x00403020, 0x00402200);
    EXPECT_EQ(rt::rd32(0x80100020), 0x80003300u);
    EXPECT_EQ(h->memory.rd32(0x00403020), 0x00402200u);
}

}  // namespace

// A mod DLL's function goes to the game as its trampoline, the same one each time, and comes
// back as the function; the DLL's other addresses pass unchanged.
TEST_F(PointerTest, AModFunctionGoesToTheGameAsItsTrampoline) {
    mh::Host& mod = mh::host();
    const mh::Module* m = nullptr;
    logged([&] { m = mod.loadDll(COUNTER_MOD); });
    ASSERT_NE(m, nullptr);
    const u32 init = m->exports.at("Init");
    const u32 t = mod.toGameCube(init);
    EXPECT_EQ(t, mh::g_trampolineBase.load());
    EXPECT_EQ(mod.toGameCube(init), t);
    EXPECT_EQ(mod.toPc(t), init);
    EXPECT_EQ(mod.toGameCube(m->base), m->base);   // its headers: no code
    // Through the GameCube window, as mod code stores and reads it.
    mod.memory.wr32(0x80100020, init);
    EXPECT_EQ(rt::rd32(0x80100020), t);
    EXPECT_EQ(mod.memory.rd32(0x80100020), init);
}
