// The settings files: what a load takes from them and what a save leaves in them, over
// files in a fresh working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/settings_folder.h"
#include "runtime/settings/settings.h"
#include "common/read_file.h"

namespace fs = std::filesystem;

namespace {

// Checks the settings files byte for byte: a test writes raw text, has rt::loadSettings read it
// into the one record behind rt::settings(), or changes that record and compares what
// rt::saveSettings leaves on disk. File names are relative, so the tests depend on the fixture's
// working folder. The record is shared and outlives a load, so loops that load repeatedly assign a
// default rt::GameSettings first. Writing is in binary mode to keep line endings exact, and the
// temporary stream closes the file before the next statement reads it.
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Each test runs in an empty working folder with the record at its defaults.
using Settings = zprxtest::SettingsFolderTest;

TEST_F(Settings, SaveWithoutFilesWritesTheDefaults) {
    rt::saveSettings();
    EXPECT_EQ(readFileText("launcher.ini"), "fullscreen=0\nwindow=1280x720\nwidescreen=1\nframerate=auto\nvolume=100\n");
    EXPECT_EQ(readFileText("settings.ini"),
              "vsync=1\nfpscap=0\ninternalres=0\nanisotropy=16\nshowfps=0\nfpscorner=1\npauseunfocused=0\n"
              "menuopacity=85\ncheats=\n");
    // The new text goes through a temporary file, which must be gone once the save has succeeded.
    EXPECT_FALSE(fs::exists("launcher.ini.tmp"));
}

TEST_F(Settings, LauncherLinesTheRuntimeDoesNotOwnStayInPlace) {
    // disc and discloading are keys the runtime doesn't own. They stand before and after the owned
    // keys, so a save that dropped or moved foreign lines would change the text.
    const std::string launcher =
        "disc=/games/Zephyrun (USA).iso\nfullscreen=1\nwindow=1920x1080\nwidescreen=0\nframerate=60\nvolume=40\n"
        "discloading=console\n";
    writeAll("launcher.ini", launcher);
    rt::loadSettings();
    const rt::GameSettings& s = rt::settings();
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.widescreen);
    // framerate=60 is what switches interp off; the default, written as auto, leaves it on.
    EXPECT_FALSE(s.interp);
    EXPECT_EQ(s.volume, 40);
    // Saving repeatedly must reach the same bytes each time; appended copies of a key or extra
    // blank lines would pile up here.
    for (int i = 0; i < 3; ++i) rt::saveSettings();
    EXPECT_EQ(readFileText("launcher.ini"), launcher);

    rt::settings().volume = 75;
    rt::saveSettings();
    EXPECT_EQ(readFileText("launcher.ini"),
              "disc=/games/Zephyrun (USA).iso\nfullscreen=1\nwindow=1920x1080\nwidescreen=0\nframerate=60\n"
              "volume=75\ndiscloading=console\n");
}

// One value of one key in launcher.ini or settings.ini, and what the load makes of it.
struct ValueCase {
    const char* file;
    // The line has no newline; the loop adds it.
    const char* line;
    bool (*check)(const rt::GameSettings&);
};

TEST_F(Settings, ValuesAreReadByTheirRules) {
    // Switches are on only for exactly "1", so "true", "yes" and "1 " mean off, even for vsync,
    // which defaults to on. Numbers take leading blanks, a sign and digits and ignore the rest:
    // "70%" gives 70. Without digits the default stays. Out-of-range values are clamped:
    // internalres=9 gives 8. A window needs a lower-case x, and its halves are read separately:
    // "abcx600" gives 1280x600. Only exactly "60" clears interp. Keys must match in case, without
    // a leading blank, and in their own file.
    const ValueCase cases[] = {
        {"launcher.ini", "fullscreen=true", [](const rt::GameSettings& s) { return !s.fullscreen; }},
        {"launcher.ini", "fullscreen=1 ", [](const rt::GameSettings& s) { return !s.fullscreen; }},
        {"settings.ini", "vsync=yes", [](const rt::GameSettings& s) { return !s.vsync; }},
        {"launcher.ini", "window=1920", [](const rt::GameSettings& s) { return s.width == 1280 && s.height == 720; }},
        {"launcher.ini", "window=100x100", [](const rt::GameSettings& s) { return s.width == 320 && s.height == 240; }},
        {"launcher.ini", "window=abcx600", [](const rt::GameSettings& s) { return s.width == 1280 && s.height == 600; }},
        {"launcher.ini", "window=99999x1080", [](const rt::GameSettings& s) { return s.width == 16384 && s.height == 1080; }},
        {"launcher.ini", "window=800X600", [](const rt::GameSettings& s) { return s.width == 1280 && s.height == 720; }},
        {"launcher.ini", "volume=150", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"launcher.ini", "volume=-5", [](const rt::GameSettings& s) { return s.volume == 0; }},
        {"launcher.ini", "volume=", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"launcher.ini", "volume=70%", [](const rt::GameSettings& s) { return s.volume == 70; }},
        {"launcher.ini", "volume=  +30", [](const rt::GameSettings& s) { return s.volume == 30; }},
        {"launcher.ini", "volume=99999999999999999999", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"settings.ini", "anisotropy=0", [](const rt::GameSettings& s) { return s.anisotropy == 1; }},
        {"settings.ini", "fpscap=fast", [](const rt::GameSettings& s) { return s.fpscap == 0; }},
        {"settings.ini", "menuopacity=x", [](const rt::GameSettings& s) { return s.menuopacity == 85; }},
        {"settings.ini", "fpscorner=", [](const rt::GameSettings& s) { return s.fpscorner == 1; }},
        {"settings.ini", "internalres=9", [](const rt::GameSettings& s) { return s.internalres == 8; }},
        {"launcher.ini", "framerate=120", [](const rt::GameSettings& s) { return s.interp; }},
        {"launcher.ini", "framerate=60 ", [](const rt::GameSettings& s) { return s.interp; }},
        {"launcher.ini", "framerate=60", [](const rt::GameSettings& s) { return !s.interp; }},
        {"settings.ini", "volume=10", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"launcher.ini", " volume=10", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"launcher.ini", "Volume=10", [](const rt::GameSettings& s) { return s.volume == 100; }},
        {"launcher.ini", "showfps=1", [](const rt::GameSettings& s) { return !s.showfps; }},
        {"settings.ini", "showfps=1", [](const rt::GameSettings& s) { return s.showfps; }},
    };
    for (const ValueCase& c : cases) {
        // Without the reset, a value from an earlier case, such as a width of 320, could pass for
        // the result of this one.
        rt::settings() = rt::GameSettings{};
        // The cases alternate between the two files, so both are removed; a leftover file would be
        // loaded along with the new one. Removing a file that doesn't exist is no error.
        fs::remove("launcher.ini");
        fs::remove("settings.ini");
        writeAll(c.file, std::string(c.line) + "\n");
        rt::loadSettings();
        EXPECT_TRUE(c.check(rt::settings())) << c.file << ": " << c.line;
    }
}

TEST_F(Settings, KeysOfTheOtherFileOrWithABlankAreLeftAlone) {
    writeAll("settings.ini", "volume=10\n");
    writeAll("launcher.ini", " volume=10\n");
    rt::loadSettings();
    rt::saveSettings();
    // The line with the leading blank isn't taken for the volume key, so it stays on top and the
    // real volume is appended with its default of 100.
    EXPECT_EQ(readFileText("launcher.ini"),
              " volume=10\nfullscreen=0\nwindow=1280x720\nwidescreen=1\nframerate=auto\nvolume=100\n");
    EXPECT_EQ(readFileText("settings.ini").substr(0, 10), "volume=10\n");
}

TEST_F(Settings, DuplicateKeysTheLaterWinsAndASaveRewritesBoth) {
    writeAll("launcher.ini", "fullscreen=1\n\nnot a pair\nfullscreen=0\n");
    rt::loadSettings();
    EXPECT_FALSE(rt::settings().fullscreen);
    // The value now differs from the last line read, so both fullscreen lines have to be
    // rewritten: the first keeps its 1 and the second turns from 0 to 1.
    rt::settings().fullscreen = true;
    rt::saveSettings();
    EXPECT_EQ(readFileText("launcher.ini"),
              "fullscreen=1\n\nnot a pair\nfullscreen=1\nwindow=1280x720\nwidescreen=1\nframerate=auto\nvolume=100\n");
}

TEST_F(Settings, CrLfAndLfFilesReadTheSame) {
    for (const char* eol : {"\n", "\r\n"}) {
        rt::settings() = rt::GameSettings{};
        std::string e = eol;
        // A '\r' left on a value would show here: "1\r" isn't exactly "1", and "60\r" would leave
        // interp on.
        writeAll("launcher.ini", "fullscreen=1" + e + "window=1024x768" + e + "framerate=60" + e);
        // The empty parts between and after the bars must not become cheat names.
        writeAll("settings.ini", "vsync=1" + e + "cheats=b||a|" + e + "fpscorner=3" + e);
        rt::loadSettings();
        const rt::GameSettings& s = rt::settings();
        EXPECT_TRUE(s.fullscreen) << "eol " << e.size();
        EXPECT_EQ(s.width, 1024);
        EXPECT_EQ(s.height, 768);
        EXPECT_FALSE(s.interp);
        EXPECT_TRUE(s.vsync);
        EXPECT_EQ(s.fpscorner, 3);
        EXPECT_EQ(s.cheats, (std::set<std::string>{"a", "b"}));
    }
    rt::saveSettings();
    // The last round read the CR LF files, yet the saved line ends in a plain newline. The names
    // come out in the set's sorted order, a before b.
    EXPECT_NE(readFileText("settings.ini").find("\ncheats=a|b\n"), std::string::npos);
}

TEST_F(Settings, AFileThatCannotBeWrittenKeepsItsContentAndTheOtherIsStillSaved) {
    fs::create_directory("launcher.ini");   // a rename cannot replace a folder
    rt::saveSettings();
    EXPECT_TRUE(fs::is_directory("launcher.ini"));
    // The failed rename must not leave its temporary file behind.
    EXPECT_FALSE(fs::exists("launcher.ini.tmp"));
    EXPECT_EQ(readFileText("settings.ini").substr(0, 8), "vsync=1\n");
    // A folder in the file's place and a missing file both read as no pairs.
    EXPECT_TRUE(rt::readIniPairs("launcher.ini").empty());
    EXPECT_TRUE(rt::readIniPairs("missing.ini").empty());
}

}  // namespace
