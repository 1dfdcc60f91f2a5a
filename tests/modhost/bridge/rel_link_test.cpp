// Taking a mod back and following REL modules: the bytes another mod wrote stay, a redirected
// entry runs the game's code again, translations wait for the module their places lie in, and
// a module's variables get the mods' bytes at each link.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "modhost/bridge/entries.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pending.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/x86/threads.h"
#include "run_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/overrides.h"
#include "runtime/core/sched.h"

namespace {

using namespace bridge_test;
using interp_fixture::kRelId;
using interp_fixture::sym;

class RelinkTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        rt::g_relLinkObserver = mh::onRelLink;
        at = sym("int_kernel");
        rt::wr32(at, 0x41820010);                 // beq .+16
        rt::wr32(at + 4, 0x38800005);             // li r4,5
        rt::wr32(sym("ret_one") + 4, 0x41820010);   // the module's copy of the beq: m9:1:4
        useMap("insn 401000 7410 " + hex(at) + ",m9:1:4 # je\n"
               "insn 401002 B905000000 " + hex(at + 4) + " # mov ecx,5\n"
               "func 402000 " + hex(sym("ret_one")) + " - ret=eax # redirected\n"
               "data 403000 m9:1:40 4 # a module's variable\n"
               "func 402100 " + hex(sym("ret_two")) + " ? ret=eax # the game function mod code calls\n");
    }
    void TearDown() override {
        if (rt::g_relLinked[kRelId]) logged([] { rt::relUnlink(kRelId); });
        rt::g_relLinkObserver = nullptr;
        RunTest::TearDown();
    }
    // Writes the bytes as the mod and translates them, as the mod loading does after Init.
    void writeAs(const std::string& name, u32 pc, const std::vector<u8>& bytes) {
        mod.modName = name;
        for (std::size_t k = 0; k < bytes.size(); ++k) mod.write(pc + static_cast<u32>(k), bytes[k], 1);
        logged([&] { mod.translatePending(); });
    }
    mh::s64 patchAt(u32 a) {
        u32 w = 0;
        return rt::codePatchAt(a, w) ? mh::s64{w} : -1;
    }
    static std::size_t overrideCount() {
        const std::lock_guard lock(rt::g_interpMutex);
        return rt::g_overrides.size();
    }
    u32 at = 0;
};

TEST_F(RelinkTest, TakingAModBackLeavesTheOtherModsBytes) {
    writeAs("B", 0x401003, {0x2C});
    writeAs("A", 0x401003, {0x2D});
    EXPECT_EQ(patchAt(at + 4), 0x3880002D);
    logged([&] { mod.unapplyMod("A"); });
    EXPECT_EQ(mod.writtenBytes.at(0x401003), 0x2C);
    EXPECT_EQ(patchAt(at + 4), 0x3880002C);
    EXPECT_FALSE(mod.modChanges.contains("A"));
    logged([&] { mod.unapplyMod("B"); });
    EXPECT_FALSE(mod.writtenBytes.contains(0x401003));
    EXPECT_EQ(patchAt(at + 4), -1);
    logged([&] { mod.unapplyMod("nobody"); });
}

// The bytes a mod wrote where no GameCube place is known are logged again as it is taken back.
TEST_F(RelinkTest, TakingAModBackLogsItsUnplacedBytesAgain) {
    writeAs("A", 0x404000, {1, 2});
    EXPECT_EQ(logged([&] { mod.unapplyMod("A"); }),
              "[modhost] A patched PC 00404000-00404001: no GameCube place known (pcmap.txt)\n");
    EXPECT_FALSE(mod.writtenBytes.contains(0x404000));
}

TEST_F(RelinkTest, ARedirectedEntryTakenBackRunsTheGamesCode) {
    const u32 d = place(x86::kReturns22) - (0x402000 + 5);
    writeAs("A", 0x402000, {0xE9, u8(d), u8(d >> 8), u8(d >> 16), u8(d >> 24)});
    c.call(sym("ret_one"));
    EXPECT_EQ(c.r[3], 0x22u);
    logged([&] { mod.unapplyMod("A"); });
    EXPECT_TRUE(mh::g_watchedEntries.contains(0x402000));   // watched again, with no jump written
    c.call(sym("ret_one"));
    EXPECT_EQ(c.r[3], 1u);
}

TEST_F(RelinkTest, ALinkAndAnUnlinkLeaveAReplacedEntryAsItIs) {
    const u32 d = place(x86::kReturns22) - (0x402000 + 5);
    writeAs("A", 0x402000, {0xE9, u8(d), u8(d >> 8), u8(d >> 16), u8(d >> 24)});
    const std::size_t overrides = overrideCount();
    ASSERT_GT(overrides, 0u);
    logged([] { rt::relLink(kRelId); });
    logged([] { rt::relUnlink(kRelId); });
    EXPECT_TRUE(mh::g_watchedEntries.contains(0x402000));
    EXPECT_EQ(overrideCount(), overrides);
}

TEST_F(RelinkTest, TranslationsFollowTheModule) {
    writeAs("A", 0x401000, {0x90, 0x90});
    EXPECT_EQ(patchAt(at), 0x60000000);
    EXPECT_TRUE(mh::g_translatedInsns.at(0x401000).state.empty());   // waits for the module
    logged([] { rt::relLink(kRelId); });
    const u32 relCopy = rt::g_relBasePtr[kRelId][1] + 4;
    EXPECT_EQ(patchAt(relCopy), 0x60000000);
    EXPECT_EQ(mh::g_translatedInsns.at(0x401000).state.size(), 48u);
    logged([] { rt::relUnlink(kRelId); });
    EXPECT_EQ(patchAt(relCopy), -1);
    EXPECT_EQ(patchAt(at), 0x60000000);   // the main program's copy stays
    EXPECT_TRUE(mh::g_translatedInsns.at(0x401000).state.empty());
    logged([] { rt::relLink(kRelId); });
    EXPECT_EQ(patchAt(relCopy), 0x60000000);
}

// Any module's link translates again what waits, whether or not the map places anything in it.
TEST_F(RelinkTest, ALinkOfAModuleNothingRefersToTranslatesWhatWaits) {
    writeAs("A", 0x401000, {0x90, 0x90});
    const std::string log = logged([] { mh::onRelLink(3, true); });
    EXPECT_EQ(log, "[modhost] A: PC 00401000 je -> 1 GameCube instruction(s) from " + hex(at) + "\n");
    EXPECT_EQ(patchAt(at), 0x60000000);
    EXPECT_TRUE(mh::g_translatedInsns.at(0x401000).state.empty());   // still waits for its own module
}

// B's byte of a module's variable survives A's taking back and is written at the next link.
TEST_F(RelinkTest, AModulesVariableKeepsTheBytesOfTheModThatStays) {
    writeAs("B", 0x403000, {0x11});   // written while the module is not linked
    logged([] { rt::relLink(kRelId); });
    const u32 variable = rt::g_relBasePtr[kRelId][1] + 0x40;
    EXPECT_EQ(rt::rd8(variable + 3), 0x11u);   // byte 0 of a 4-byte little-endian element
    writeAs("A", 0x403000, {0x22});
    EXPECT_EQ(rt::rd8(variable + 3), 0x22u);
    logged([&] { mod.unapplyMod("A"); });
    EXPECT_EQ(rt::rd8(variable + 3), 0x11u);
    logged([] { rt::relUnlink(kRelId); });
    rt::wr8(variable + 3, 0);
    logged([] { rt::relLink(kRelId); });
    EXPECT_EQ(rt::rd8(variable + 3), 0x11u);
}

// A translation that fails while a link is followed is logged and goes no further: the guest
// lock is free again, the game goes on, and the next link translates what still waits.
TEST_F(RelinkTest, ATranslationThatFailsOnALinkLeavesTheLockFreeAndTheGameRunning) {
    writeAs("A", 0x401000, {0x90, 0x90});
    const mh::TranslatedInsn& done = mh::g_translatedInsns.at(0x401000);
    ASSERT_TRUE(done.state.empty());   // waits for the module
    rt::g_relLinkObserver = [](u32 moduleId, bool linked) {
        mh::onRelLinkTranslating(moduleId, linked, [](const mh::InsnMap& entry) {
            throw std::runtime_error("no translation of PC " + hex(entry.pc));
        });
    };
    const std::string log = logged([] { rt::relLink(kRelId); });
    EXPECT_NE(log.find("[modhost] following REL module 9 (linked) stopped: no translation of PC 00401000\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(rt::g_relLinked[kRelId]);
    const u32 relCopy = rt::g_relBasePtr[kRelId][1] + 4;
    EXPECT_EQ(patchAt(relCopy), -1);
    EXPECT_TRUE(done.state.empty());
    // Another game thread takes the lock and its call into mod code runs; so does the module's
    // code on this one.
    std::thread([] {
        mh::lockGuest();
        mh::unlockGuest();
    }).join();
    const u32 callsGame = mh::trampolineFor(place(x86::kCallsGame), nullptr);
    rt::Ctx other = c;
    other.r[1] = 0x80300000;   // a stack of its own
    std::thread([&] { other.call(callsGame); }).join();
    EXPECT_EQ(other.r[3], 2u);   // ret_two's result, through mod code
    c.call(rt::g_relBasePtr[kRelId][1]);
    EXPECT_EQ(c.r[3], 1u);
    rt::g_relLinkObserver = mh::onRelLink;
    logged([] { rt::relUnlink(kRelId); });
    logged([] { rt::relLink(kRelId); });
    EXPECT_EQ(patchAt(relCopy), 0x60000000);
    EXPECT_EQ(done.state.size(), 48u);
}

// The GameCube word stays with whoever changed it first: another instruction's translation, or
// a cheat's patch made before or after. A later translation there is refused, and taking its
// mod back leaves the word as it is.
TEST_F(RelinkTest, TakingAModBackLeavesTheWordOfItsFirstOwner) {
    useMap("insn 401010 7410 " + hex(at) + " # the same je again\n");
    struct Row {
        const char* first;
        std::function<void()> before, after;   // the first owner's change, around B's
        u32 word;                              // what stands at the end
    };
    const Row rows[] = {
        {"A's translation", [&] { writeAs("A", 0x401000, {0x90, 0x90}); }, [] {}, 0x60000000},
        {"a cheat before", [&] { rt::addCodePatch(at, 0x38600001); }, [] {}, 0x38600001},
        {"a cheat after", [] {}, [&] { rt::addCodePatch(at, 0x38600002); }, 0x38600002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        row.before();
        writeAs("B", 0x401010, {0x90, 0x90});
        row.after();
        logged([&] { mod.unapplyMod("B"); });
        EXPECT_EQ(patchAt(at), row.word);
        logged([&] { mod.unapplyMod("A"); });
        rt::removeCodePatch(at);
    }
    // The first two rows refused B's translation, the third took it.
    EXPECT_EQ(patchAt(at), -1);
}

// A game thread links and unlinks the module while the guest lock's holder waits in game code
// (for that very thread, perhaps): the thread does not wait for the lock, the unlinked module's
// patches go at once, and the rest is done as soon as the holder's game call returns.
TEST_F(RelinkTest, ALinkWhileTheHolderWaitsInGameCodeIsFollowedWhenTheCallReturns) {
    writeAs("A", 0x401000, {0x90, 0x90});
    const mh::TranslatedInsn& done = mh::g_translatedInsns.at(0x401000);
    std::function<void()> otherThread;
    std::function<void()> meanwhile;   // in the game call, once the other thread is done
    interp_fixture::setTranslated("ret_two", [&](rt::Ctx&) {
        std::thread(otherThread).join();
        meanwhile();
    });
    const u32 callsGame = mh::trampolineFor(place(x86::kCallsGame), nullptr);
    u32 relCopy = 0;
    otherThread = [] { rt::relLink(kRelId); };
    meanwhile = [&] {
        relCopy = rt::g_relBasePtr[kRelId][1] + 4;
        EXPECT_EQ(patchAt(relCopy), -1);
        EXPECT_TRUE(done.state.empty());
    };
    logged([&] { c.call(callsGame); });
    EXPECT_EQ(patchAt(relCopy), 0x60000000);
    EXPECT_EQ(done.state.size(), 48u);
    otherThread = [] { rt::relUnlink(kRelId); };
    meanwhile = [&] {
        EXPECT_EQ(patchAt(relCopy), -1);
        EXPECT_EQ(done.patches.size(), 2u);
    };
    logged([&] { c.call(callsGame); });
    EXPECT_EQ(done.patches.size(), 1u);
    EXPECT_TRUE(done.state.empty());
    EXPECT_EQ(patchAt(at), 0x60000000);   // the main program's copy stays
    // The game call ends by the scheduler's ending of the game thread: the link is followed
    // all the same.
    otherThread = [] { rt::relLink(kRelId); };
    meanwhile = [] { throw rt::sched::ThreadExit{}; };
    logged([&] { EXPECT_THROW(c.call(callsGame), rt::sched::ThreadExit); });
    EXPECT_EQ(patchAt(relCopy), 0x60000000);
    EXPECT_EQ(done.state.size(), 48u);
}

}  // namespace
