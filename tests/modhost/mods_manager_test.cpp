// The mods manager over temporary mods folders laid out as a player's: which folders count,
// their order and indices, their names, their replacement files, and the lines it logs.
#include <gtest/gtest.h>

#include "game_folder.h"
#include "modhost/win/paths.h"
#include "modhost/x86/host.h"
#include "platform/platform.h"
#include "runtime/mods/mods.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;
namespace fs = std::filesystem;

class ModsManager : public GameFolder {
protected:
    // The default empty mod.ini is enough for a folder to count as a mod, which then goes by its
    // folder name.
    static void mod(const std::string& folder, const std::string& ini = "") {
        fs::create_directories("mods/" + folder);
        file("mods/" + folder + "/mod.ini", ini);
    }
    // The manager's lines, in order.
    static std::vector<std::string> run() {
        // A test may call run several times, so lines of an earlier load must not be counted
        // again.
        loggedLines().clear();
        loadMods();
        // The line about a missing pcmap.txt is left out, since it concerns no single mod and
        // would otherwise have to stand in each expected list.
        std::vector<std::string> lines;
        for (const std::string& line : loggedLines())
            if (line.starts_with("[mods] ") && !line.starts_with("[mods] no pcmap.txt")) lines.push_back(line);
        return lines;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(ModsManager, WithoutEnabledListEveryModLoadsInByteOrder) {
    // Created out of order on purpose: by byte value A (0x41) comes before a (0x61) and b (0x62).
    for (const char* folder : {"b", "A", "a"}) mod(folder);
    EXPECT_EQ(run(), (Lines{"[mods] A (A)\n", "[mods] a (a)\n", "[mods] b (b)\n"}));
}

// An empty enabled.txt loads nothing, whereas a missing one loads every mod. Blanks around a name
// and empty lines are ignored, and a listed folder without mod.ini is passed over without a line.
TEST_F(ModsManager, TheEnabledListChoosesByExactName) {
    struct Case {
        const char* enabled;
        Lines lines;
    };
    for (const Case& c : std::vector<Case>{
             {"a\r\n", {"[mods] a (a)\n"}},
             {"A\r\n", {"[mods] A (A)\n"}},
             {"", {}},
             {"  b \r\n\r\nnotamod\r\n", {"[mods] b (b)\n"}},
         }) {
        fs::remove_all("mods");
        for (const char* folder : {"b", "A", "a"}) mod(folder);
        fs::create_directories("mods/notamod");   // named, but without mod.ini
        file("mods/enabled.txt", c.enabled);
        EXPECT_EQ(run(), c.lines) << c.enabled;
    }
}

// The key matches in either case and blanks around the value are cut. An empty Name, or one below
// a section header, leaves the folder's name in use. The lines follow the folder names, not the
// names shown.
TEST_F(ModsManager, NamesFromModIni) {
    mod("blanks", "Name = Spaced Name \r\n");
    mod("lower", "name=lower key\n");
    mod("section", "[Desc]\nName=Not Used\n");
    mod("empty", "Name=\n");
    EXPECT_EQ(run(), (Lines{"[mods] Spaced Name (blanks)\n", "[mods] empty (empty)\n", "[mods] lower key (lower)\n",
                            "[mods] section (section)\n"}));
}

TEST_F(ModsManager, CodeAndFilesInTheLine) {
    mod("code", "DLLFile=kept.dll\n");
    fs::copy_file(MODHOST_MODS "/kept.dll", "mods/code/kept.dll");
    mod("files");
    fs::create_directories("mods/files/gd_PC");
    // A DLL that can't be loaded doesn't cost the mod its files: the line has both parts, and its
    // gd_PC folder is still listed.
    mod("broken", "Name=Broken\nDLLFile=missing.dll\n");
    fs::create_directories("mods/broken/gd_PC");
    EXPECT_EQ(run(), (Lines{"[mods] Broken (broken), files, code: DLL failed to start\n", "[mods] code (code), code: DLL running\n",
                            "[mods] files (files), files\n"}));
    EXPECT_EQ(countLogged("[code] hello from the mod\n"), 1);
    // The newest mod stands first: broken loads before files, so the list is the reverse of the
    // load order.
    EXPECT_EQ(mh::g_replacementDirs, (std::vector<std::string>{"mods/files/gd_PC", "mods/broken/gd_PC"}));
}

TEST_F(ModsManager, TheLaterModsFilesWin) {
    for (const char* folder : {"first", "second"}) {
        mod(folder);
        fs::create_directories(std::string("mods/") + folder + "/gd_PC/PRS");
        file(std::string("mods/") + folder + "/gd_PC/PRS/A.prs", folder);
    }
    // Only the first mod has this file, so the search must go on past the second mod's folder to
    // find it.
    file("mods/first/gd_PC/PRS/only.prs", "first");
    run();
    EXPECT_EQ(mh::resolveReplacement("PRS/A.prs"), "mods/second/gd_PC/PRS/A.prs");
    EXPECT_EQ(mh::resolveReplacement("PRS/only.prs"), "mods/first/gd_PC/PRS/only.prs");
}

TEST_F(ModsManager, TheModsFolderComesFromZprMods) {
    fs::create_directories("elsewhere/m");
    file("elsewhere/m/mod.ini", "Name=There\n");
    // A mod in the default folder, to show that ZPR_MODS takes the place of mods/ and does not add
    // to it.
    mod("here");
    platform::setEnv("ZPR_MODS", "elsewhere");
    EXPECT_EQ(run(), (Lines{"[mods] There (m)\n"}));
    platform::setEnv("ZPR_MODS", "no such folder");
    EXPECT_EQ(run(), Lines{});
    EXPECT_TRUE(loggedLines().empty());   // nothing at all, not even the map line
}

TEST_F(ModsManager, LinkedModFoldersCountAndBrokenLinksAreSkipped) {
    fs::create_directories("store/linked");
    file("store/linked/mod.ini", "");
    fs::create_directories("mods");
    // The target is made absolute because a relative one would be looked up from mods/, where the
    // link lies.
    fs::create_directory_symlink(fs::absolute("store/linked"), "mods/linked");
    fs::create_directory_symlink(fs::absolute("store/gone"), "mods/broken");
    file("mods/stray.txt", "not a folder");
    EXPECT_EQ(run(), (Lines{"[mods] linked (linked)\n"}));
}

TEST_F(ModsManager, WithoutMapFilesTheBridgeSaysSo) {
    mod("a");
    run();
    // run() filters this line out of its result, so the log itself is searched.
    EXPECT_EQ(countLogged("[mods] no pcmap.txt: PC code mods load but nothing they patch is translated\n"), 1);
}

}  // namespace
