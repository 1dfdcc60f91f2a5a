// Loading one mod with controlled mods: the record and its versions, Init and its arguments,
// the patch lists and their verdict, the HelperFunctions block, and the mods that fault, end
// their thread, loop or leave a thread behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crt_guest.h"
#include "game_folder.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/win/paths.h"
#include "modhost/win/process.h"
#include "modhost/x86/mod_loader.h"
#include "modhost/x86/threads.h"
#include "platform/platform.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;

const std::string kMods = MODHOST_MODS;

class ModLoader : public GameFolder {
protected:
    void SetUp() override {
        GameFolder::SetUp();
        // Has to follow the base class's SetUp, which prepares the game folder first; loadMod
        // refuses a DLL outside the readable roots.
        mh::setPathRoots(kMods);   // the test mods' folder is the mods folder
    }
    static bool load(const std::string& dll, const std::string& name, int index = 0) {
        return mh::loadMod(kMods, name, dll + ".dll", index);
    }
    // Reads a 32-bit variable that the DLL exports. If the module is not listed it gives
    // 0xDEADDEAD, so a check for 0 proves both that the DLL was loaded and that the variable is
    // still 0.
    static u32 exported(const std::string& dll, const char* name) {
        const mh::Module* m = mh::host().moduleByName(dll + ".dll");
        return m ? guest().rd32(m->exports.at(name)) : 0xDEADDEAD;
    }
    static bool logged(const std::string& line) { return countLogged(line) == 1; }
    // Shows the recorded bytes as hex pairs. An address with no recorded byte prints as 100, three
    // digits, so the result cannot match the expected text by chance; the buffer has room for
    // those three and the terminator.
    static std::string bytesAt(u32 pc, u32 n) {
        std::string hex;
        char two[4];
        for (u32 k = 0; k < n; ++k) {
            const auto b = mh::host().writtenBytes.find(pc + k);
            std::snprintf(two, sizeof two, "%02X", b == mh::host().writtenBytes.end() ? 0x100 : b->second);
            hex += two;
        }
        return hex;
    }
};

TEST_F(ModLoader, InitGetsItsFolderTheHelperBlockAndItsIndex) {
    ASSERT_TRUE(load("kept", "Kept", 3));
    EXPECT_TRUE(logged("[Kept] hello from the mod\n")) << loggedLines().back();
    EXPECT_TRUE(logged("[modhost] Kept: Init done; it patched 0 byte(s) of the PC executable in 0 place(s)\n"));
    EXPECT_EQ(exported("kept", "initCalls"), 1u);
    EXPECT_EQ(exported("kept", "recordInitCalls"), 0u);   // the Init export wins over the record's
    EXPECT_EQ(exported("kept", "initIndex"), 3u);
    EXPECT_EQ(exported("kept", "mainModule"), mh::kMainModule);
    // The mod receives the folder with backslashes, as Windows code expects, so the expected text
    // is converted the same way.
    std::string folder = kMods;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(guest().readString(exported("kept", "initFolder"), 4096), folder);

    const u32 helpers = exported("kept", "initHelpers");
    EXPECT_EQ(helpers, mh::helperFunctions());
    // Word 0 of the block is 16, word 20 points to 256 zeroed bytes and word 21 is 0. The words
    // checked at the end of this part hold function addresses in the thunk range.
    EXPECT_EQ(guest().rd32(helpers), 16u);
    EXPECT_EQ(guest().rd32(helpers + 4 * 21), 0u);
    const u32 data = guest().rd32(helpers + 4 * 20);
    for (u32 k = 0; k < 256; k += 4) EXPECT_EQ(guest().rd32(data + k), 0u);
    for (u32 k : {1u, 5u, 12u, 13u, 27u, 28u}) EXPECT_GE(guest().rd32(helpers + 4 * k), mh::kThunkStart) << k;

    // In this DLL the function named by the record runs, and the initCalls counter stays at 0.
    ASSERT_TRUE(load("record_init", "Second", 4));
    EXPECT_EQ(exported("record_init", "recordInitCalls"), 1u);
    EXPECT_EQ(exported("record_init", "initCalls"), 0u);
}

TEST_F(ModLoader, VersionsOneToThirtyTwoAreAccepted) {
    for (const auto& [dll, accepted] : std::vector<std::pair<std::string, bool>>{{"v0", false}, {"kept", true}, {"v32", true}, {"v33", false}}) {
        EXPECT_EQ(load(dll, dll), accepted) << dll;
        if (!accepted) {
            // The fixtures are named after their version, so dropping the leading v gives the
            // number in the message.
            EXPECT_TRUE(logged("[modhost] " + dll + ": unknown mod version " + dll.substr(1) + "\n")) << dll;
        }
    }
    // Reading 0 here shows that the refused DLL was loaded but that its Init did not run.
    EXPECT_EQ(exported("v0", "initCalls"), 0u);
}

TEST_F(ModLoader, TheDllIsFoundWhateverItsCase) {
    EXPECT_TRUE(load("KEPT", "Shouting"));
    EXPECT_TRUE(logged("[Shouting] hello from the mod\n"));
}

TEST_F(ModLoader, ADllOutsideTheReadableFoldersIsRefused) {
    EXPECT_FALSE(mh::loadMod(kMods, "Escaping", "../../../../../../../../etc/hostname", 0));
    // Only the start of the line is matched, since the path after it depends on where the tests
    // run.
    EXPECT_EQ(countLogged("[modhost] Escaping may not read "), 1);
}

TEST_F(ModLoader, ADllWithoutTheRecordIsNotAMod) {
    // Makes the folder readable first, so that the refusal comes from the missing record and not
    // from the path check.
    mh::addModFolderRoot(MODHOST_DLLS);
    EXPECT_FALSE(mh::loadMod(MODHOST_DLLS, "Plain", "mod.dll", 0));
    EXPECT_TRUE(logged("[modhost] Plain: no ZPRModInfo export, not a mod DLL\n"));
    EXPECT_FALSE(mh::loadMod(kMods, "Missing", "no such.dll", 0));
}

TEST_F(ModLoader, UnplacedPatchListsTakeTheModBack) {
    EXPECT_FALSE(load("lists", "Lists"));
    EXPECT_TRUE(logged("[modhost] Lists: Init done; it patched 12 byte(s) of the PC executable in 3 place(s)\n"));
    EXPECT_TRUE(logged("[modhost] Lists: 12 of its changes to the game have no GameCube translation yet; the mod is not "
                       "applied (the game runs without it)\n"));
    // The ranges include both ends: 5, 3 and 4 bytes, the 12 counted above.
    EXPECT_TRUE(logged("[modhost] Lists: no GameCube place: 401000-401004 402000-402002 403000-403003\n"));
    EXPECT_TRUE(logged("[modhost] Lists: not translatable:\n"));
    // Taken back: its record and its bytes are gone.
    EXPECT_FALSE(mh::host().modChanges.contains("Lists"));
    EXPECT_TRUE(mh::host().writtenBytes.empty());
}

TEST_F(ModLoader, PlacedPatchesKeepTheModAndAreDumped) {
    // The dump goes into an existing build folder; the loader does not create one, as the test
    // after this shows.
    std::filesystem::create_directory("build");
    platform::setEnv("ZPR_MOD_DUMP", "1");
    // Bytes the map says need no GameCube counterpart.
    mh::parsePcMapText("pad 401000 5\npad 402000 3\npad 403000 4\n", mh::g_pcMap);
    EXPECT_TRUE(load("lists", "../Li:s*ts"));
    EXPECT_TRUE(mh::host().modChanges.contains("../Li:s*ts"));
    // E9 is a jump whose distance counts from the next instruction: 0x00401005 + 0x0FBFFFFB =
    // 0x10001000, an address in the DLL range.
    EXPECT_EQ(bytesAt(0x00401000, 5), "E9FBFFBF0F");
    EXPECT_EQ(bytesAt(0x00402000, 3), "909192");
    EXPECT_EQ(bytesAt(0x00403000, 4), "78563412");
    // The rows are not sorted by address: 402000 comes first. The mod's name reaches the file name
    // with its unsafe characters replaced, while modChanges keeps it unchanged.
    EXPECT_EQ(contents("build/modhost_patches___Li_s_ts.tsv"), "00402000\t909192\n00401000\tE9FBFFBF0F\n00403000\t78563412\n");
}

TEST_F(ModLoader, FiveUnplacedBytesAreOneRun) {
    platform::setEnv("ZPR_MOD_DUMP", "1");   // without a build folder: no file, and no complaint
    EXPECT_FALSE(load("five", "Five"));
    EXPECT_FALSE(std::filesystem::exists("build"));
    EXPECT_TRUE(logged("[modhost] Five: no GameCube place: 500000-500004\n"));
}

TEST_F(ModLoader, PartlyAppliedModsStayWhenAskedFor) {
    platform::setEnv("ZPR_MOD_PARTIAL", "1");
    EXPECT_TRUE(load("five", "Five"));
    // With partial mods allowed, the verdict and both lists of untranslated places are left out,
    // and the patched bytes stay recorded.
    EXPECT_EQ(countLogged("no GameCube translation yet"), 0);
    EXPECT_EQ(countLogged("no GameCube place:"), 0);
    EXPECT_EQ(countLogged("not translatable:"), 0);
    EXPECT_TRUE(mh::host().modChanges.contains("Five"));
    EXPECT_EQ(mh::host().writtenBytes.size(), 5u);
}

TEST_F(ModLoader, AByteRowLargerThanThePcExecutableIsRefused) {
    EXPECT_FALSE(load("huge_row", "Huge"));
    EXPECT_TRUE(logged("[modhost] Huge: its byte patch 0 is 4294967295 bytes, more than the PC executable holds; the mod is "
                       "not applied\n"));
    // The size is checked before anything is written and before Init is called, so neither leaves
    // a trace.
    EXPECT_TRUE(mh::host().writtenBytes.empty());
    EXPECT_EQ(exported("huge_row", "initCalls"), 0u);
}

TEST_F(ModLoader, ModsThatStopWhileStarting) {
    for (const auto& [dll, text] : std::vector<std::pair<std::string, std::string>>{
             {"fault", "Fault stopped while starting: "}, {"exit_thread", "Exit stopped while starting: ExitThread(7)"},
             {"loop", "Loop stopped while starting: runs forever (eip "}}) {
        // The first word of the expected message is also the mod's name. The loop case stops at
        // the eip text because the address itself is not fixed.
        const std::string name = text.substr(0, text.find(' '));
        EXPECT_FALSE(load(dll, name)) << dll;
        EXPECT_EQ(countLogged("[modhost] " + text), 1) << dll;
        EXPECT_FALSE(mh::host().modChanges.contains(name));
        // However the mod stopped, the main stack has to be whole again, or the next mod would
        // start with less of it.
        EXPECT_EQ(cpu().esp, mh::kMainStackTop);
    }
    EXPECT_TRUE(load("kept", "Next"));   // the next mod still loads
    EXPECT_TRUE(logged("[Next] hello from the mod\n"));
}

TEST_F(ModLoader, ARefusedModsThreadNeverRuns) {
    EXPECT_FALSE(load("thread", "Threaded"));
    // The thread logs while it holds the guest lock: the log is read under it too.
    const auto stopped = [] {
        const mh::GuestLock lock;
        return countLogged("stopped: its mod Threaded is not applied") > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Held to the end of the test, so that the log and the guest memory cannot change between the
    // checks.
    const mh::GuestLock lock;
    EXPECT_EQ(countLogged("[modhost] a mod thread ("), 1);
    EXPECT_EQ(countLogged("stopped: its mod Threaded is not applied\n"), 1);
    EXPECT_EQ(exported("thread", "threadRan"), 0u);
    EXPECT_EQ(countLogged("the refused mod's thread ran"), 0);
}

// The block's entries, called as a mod calls them.
u32 helper(u32 word, std::initializer_list<u32> args) { return cpu().call(guest().rd32(mh::helperFunctions() + 4 * word), args); }

TEST_F(ModLoader, HelperFunctionEntries) {
    EXPECT_EQ(guest().readString(helper(5, {}), 64), "resource/gd_PC/SAVEDATA");
    EXPECT_EQ(helper(6, {}), helper(5, {}));
    EXPECT_EQ(helper(27, {guestBytes("a.bin")}), 0xFFFFFFFFu);
    EXPECT_EQ(helper(1, {1, 2, 3}), 0u);   // no handler: returns 0, reported once
    EXPECT_EQ(helper(1, {}), 0u);
    EXPECT_EQ(countLogged("HelperFunctions.RegisterStartPosition, which the mod host does not provide"), 1);
    EXPECT_EQ(helper(11, {}), 0u);

    const u32 name = guestBytes("resource/gd_PC/PRS/A.prs");
    EXPECT_EQ(helper(12, {name}), name);   // no replacement: the caller's own pointer
    std::filesystem::create_directories("mods/x");
    file("mods/x/A.prs", "new");
    EXPECT_EQ(helper(13, {guestBytes("PRS/A.prs"), guestBytes("mods/x/A.prs")}), 0u);
    // The lookup ignores case and the direction of slashes, so this spelling finds the entry made
    // for PRS/A.prs.
    EXPECT_EQ(mh::resolveReplacement("PRS\\a.PRS"), "mods/x/A.prs");
    const u32 first = helper(12, {name});
    EXPECT_NE(first, name);
    EXPECT_EQ(guest().readString(first, 1024), "C:\\ZPRX\\mods\\x\\A.prs");
    EXPECT_EQ(helper(28, {guestBytes("PRS/B.prs"), guestBytes("mods/x/A.prs"), 5}), 0u);
    // The result sits in one shared buffer: the next successful lookup overwrites it, so a caller
    // that needs the path for longer has to copy it.
    EXPECT_EQ(helper(12, {guestBytes("PRS/B.prs")}), first);   // the same buffer, overwritten
    // Entry 24 removes the replacement, after which the lookup gives back the caller's own pointer
    // again.
    EXPECT_EQ(helper(24, {guestBytes("PRS/A.prs")}), 0u);
    EXPECT_EQ(helper(12, {name}), name);
    EXPECT_EQ(mh::helperHandler("GetMainSavePath"), mh::helperHandler("GetMibbetSavePath"));
    EXPECT_EQ(mh::helperHandler("ReplaceFile"), mh::helperHandler("ReplaceFileAtIndex"));
    // A listed entry without a handler and an unknown name both give null, so null alone does not
    // tell them apart.
    EXPECT_EQ(mh::helperHandler("ClearEndPositionList"), nullptr);
    EXPECT_EQ(mh::helperHandler("NoSuchEntry"), nullptr);
}

TEST(ModDumpPath, StaysOneFileInBuild) {
    EXPECT_EQ(mh::modDumpPath("My Mod"), "build/modhost_patches_My Mod.tsv");
    // Each pair of dots and each slash becomes one underscore, so ../../x adds four to the one in
    // the prefix and cannot climb out of build. Single dots stay, as in v1.2, and three dots
    // become an underscore and a dot.
    EXPECT_EQ(mh::modDumpPath("../../x"), "build/modhost_patches_____x.tsv");
    EXPECT_EQ(mh::modDumpPath("a/b\\c:d*e?f\"g<h>i|j\x01k"), "build/modhost_patches_a_b_c_d_e_f_g_h_i_j_k.tsv");
    EXPECT_EQ(mh::modDumpPath("v1.2...3"), "build/modhost_patches_v1.2_.3.tsv");
}

}  // namespace
