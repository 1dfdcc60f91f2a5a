// The C++ runtime's entries as a mod built against them reaches them: its decorated imports
// bound by name, throws stopping the mod with their texts, exception texts on the guest heap,
// and a structured exception whose frame handler is the runtime's.
#include <gtest/gtest.h>

#include "crt_guest.h"
#include "modhost/x86/host.h"

namespace {

using namespace modhost_test;

class CxxRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        const mh::Module* m = mh::host().loadDll(MODHOST_CXX_MODS "/cxx_mod.dll");
        ASSERT_NE(m, nullptr);
        exports = m->exports;
    }
    // The fault text of the export's call, or "returned".
    std::string stopText(const char* name, std::initializer_list<u32> args = {}) {
        try {
            cpu().call(exports.at(name), args);
            return "returned";
        } catch (const mh::ModFault& e) {
            EXPECT_EQ(cpu().esp, mh::kMainStackTop);
            return e.what();
        }
    }
    u32 call(const char* name, std::initializer_list<u32> args) { return cpu().call(exports.at(name), args); }
    std::map<std::string, u32> exports;
};

TEST_F(CxxRuntime, ThrowersStopTheModWithTheirTexts) {
    EXPECT_EQ(stopText("outOfRange", {guestBytes("index 7")}), "std::out_of_range (index 7)");
    EXPECT_EQ(stopText("outOfRange", {0}), "std::out_of_range ()");
    EXPECT_EQ(stopText("badAlloc"), "std::bad_alloc ()");
    const std::string thrown = stopText("throwObject");
    EXPECT_TRUE(thrown.starts_with("a C++ exception (eip ")) << thrown;
    EXPECT_TRUE(thrown.ends_with(")")) << thrown;
}

TEST_F(CxxRuntime, ExceptionTextsAreCopiedAndFreedByOwnership) {
    mh::Host& h = mh::host();
    const u32 text = h.newString("what went wrong");
    const u32 owning = h.alloc(8), plain = h.alloc(8), copy = h.alloc(8), pointerCopy = h.alloc(8);
    guest().wr32(owning, text);
    guest().wr8(owning + 4, 1);
    guest().wr32(plain, text);
    guest().wr8(plain + 4, 0);

    call("copyText", {plain, pointerCopy});
    EXPECT_EQ(guest().rd32(pointerCopy), text);
    EXPECT_EQ(guest().rd8(pointerCopy + 4), 0u);
    call("copyText", {owning, copy});
    const u32 second = guest().rd32(copy);
    EXPECT_NE(second, text);
    EXPECT_EQ(guest().rd8(copy + 4), 1u);
    EXPECT_EQ(guest().readString(second, 64), "what went wrong");

    const size_t blocks = h.usedBlocks.size();
    call("destroyText", {pointerCopy});   // owns nothing: frees nothing, zeroed
    EXPECT_EQ(h.usedBlocks.size(), blocks);
    EXPECT_EQ(guest().rd32(pointerCopy), 0u);
    call("destroyText", {copy});
    call("destroyText", {owning});
    EXPECT_EQ(h.usedBlocks.size(), blocks - 2);
    EXPECT_EQ(h.blockSize(second), 0u);
    EXPECT_EQ(h.blockSize(text), 0u);
    EXPECT_EQ(guest().rd32(owning), 0u);
    EXPECT_EQ(guest().rd8(owning + 4), 0u);
}

TEST_F(CxxRuntime, ADispatchReachingTheRuntimesFrameHandlerStopsTheMod) {
    const u32 chain = guest().rd32(cpu().fsBase);
    EXPECT_EQ(stopText("raiseInCxxFrame"), "C++ exception dispatch through the dynamic runtime");
    guest().wr32(cpu().fsBase, chain);   // the mod's frame stays linked where the mod was stopped
}

}  // namespace
