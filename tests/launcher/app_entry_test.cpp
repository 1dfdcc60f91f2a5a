// The launcher's command line and its modes, the window rule, the runtime's command line and
// the notice of an abnormal end.
#include <gtest/gtest.h>

#include "launcher/app/app.h"
#include "launcher/app/entry.h"

namespace {

using launcher::Mode;

// The rows hold only the words after the program's name, and all three results are checked in each
// row. So a row also shows that the path and screen given to --shot are still read when another
// option decides the mode.
TEST(LauncherCommandLine, OptionsAndPrecedence) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        const char* path;
        const char* screen;
    };
    // The mode follows a fixed rank, not the order of the words: --update-only beats --build-only,
    // which beats --shot. A second --shot starts afresh, so "mods" from the first one does not
    // carry over to b.bmp and the screen is "main" again.
    const Case cases[] = {
        {{}, Mode::Window, "", "main"},
        {{"--shot"}, Mode::Window, "", "main"},                              // no path: ignored
        {{"--shot", "a.bmp"}, Mode::Picture, "a.bmp", "main"},
        {{"--shot", "a.bmp", "settings"}, Mode::Picture, "a.bmp", "settings"},
        {{"--shot", "a.bmp", "update"}, Mode::Picture, "a.bmp", "update"},   // read; only four names are screens
        {{"--shot", "a.bmp", "-x"}, Mode::Picture, "a.bmp", "main"},        // another option follows
        {{"--shot", "a.bmp", "--build-only"}, Mode::BuildOnly, "a.bmp", "main"},
        {{"--build-only", "--shot", "a.bmp", "mods"}, Mode::BuildOnly, "a.bmp", "mods"},
        {{"--update-only", "--build-only"}, Mode::UpdateOnly, "", "main"},
        {{"--shot", "a.bmp", "coop", "--update-only"}, Mode::UpdateOnly, "a.bmp", "coop"},
        {{"stray", "--Shot", "b.bmp"}, Mode::Window, "", "main"},            // other words are ignored
        {{"--shot", "a.bmp", "mods", "--shot", "b.bmp"}, Mode::Picture, "b.bmp", "main"},   // the last one counts
    };
    for (const Case& c : cases) {
        const launcher::CommandLine line = launcher::parseCommandLine(c.args);
        // The joined words go into the failure message, as the loop itself does not tell which row
        // failed.
        std::string words;
        for (const std::string& a : c.args) words += a + " ";
        EXPECT_EQ(line.mode(), c.mode) << words;
        EXPECT_EQ(line.shotPath, c.path) << words;
        EXPECT_EQ(line.shotScreen, c.screen) << words;
    }
}

// The step to the larger window lies exactly at 1080: 1079 still gives 1280 x 720, and 2160 gives
// nothing larger than 1080 does.
TEST(LauncherWindow, SizeByDisplayHeight) {
    EXPECT_EQ(launcher::windowSizeFor(1079), std::pair(1280, 720));
    EXPECT_EQ(launcher::windowSizeFor(1080), std::pair(1600, 900));
    EXPECT_EQ(launcher::windowSizeFor(2160), std::pair(1600, 900));
    EXPECT_EQ(launcher::windowSizeFor(0), std::pair(1280, 720));   // a mode that cannot be read
}

TEST(RuntimeCommandLine, ThePartsExampleAndEachSetting) {
    launcher::Settings s;
    s.disc = "D:\\Games\\Zephyrun.iso";
    s.windowWidth = 1600;
    s.windowHeight = 900;
    s.volume = 80;
    using Args = std::vector<std::string>;
    // Widescreen is on by default and adds no word; the switches speak up only when they leave
    // their defaults. The window size is a single argument, "1600x900".
    EXPECT_EQ(launcher::runtimeArguments(s, {}), (Args{"--iso", s.disc, "--volume", "80", "--window", "1600x900"}));

    struct Case {
        void (*change)(launcher::Settings&);
        Args expected;
    };
    // Each row changes one setting, so its list shows that setting's effect alone. Fullscreen
    // replaces --window and its size instead of joining them, and volume 0 is still written out.
    const Case cases[] = {
        {[](launcher::Settings& x) { x.fullscreen = true; }, {"--iso", "d", "--volume", "100", "--fullscreen"}},
        {[](launcher::Settings& x) { x.widescreen = false; },
         {"--iso", "d", "--volume", "100", "--window", "1920x1080", "--no-widescreen"}},
        {[](launcher::Settings& x) { x.sixtyFps = true; },
         {"--iso", "d", "--volume", "100", "--window", "1920x1080", "--no-interp"}},
        {[](launcher::Settings& x) { x.instantDisc = true; },
         {"--iso", "d", "--volume", "100", "--window", "1920x1080", "--fast-disc"}},
        {[](launcher::Settings& x) { x.volume = 0; }, {"--iso", "d", "--volume", "0", "--window", "1920x1080"}},
    };
    for (const Case& c : cases) {
        // A new Settings for each row keeps the change of one row out of the next.
        launcher::Settings x;
        x.disc = "d";
        c.change(x);
        EXPECT_EQ(launcher::runtimeArguments(x, {}), c.expected);
    }
    launcher::Settings all;
    all.fullscreen = all.sixtyFps = all.instantDisc = true;
    all.widescreen = false;
    // An empty disc still yields "--iso" followed by an empty argument, so the words after it keep
    // their places. The extra arguments come last and unchanged: quoting is left to
    // windowsCommandLine.
    EXPECT_EQ(launcher::runtimeArguments(all, {"--coop-join", "ABC234", "--coop-name", "A \"B\""}),
              (Args{"--iso", "", "--volume", "100", "--fullscreen", "--no-widescreen", "--no-interp", "--fast-disc",
                    "--coop-join", "ABC234", "--coop-name", "A \"B\""}));
}

// What a Windows build hands the system: each argument comes back whole from its parser.
TEST(RuntimeCommandLine, WindowsText) {
    launcher::Settings s;
    // The folder needs quotes for its space, and its last backslash would then escape the closing
    // quote, so that one is doubled. The backslash after "D:" stands before no quote and stays
    // single.
    s.disc = "D:\\My Games\\";
    s.volume = 80;
    std::vector<std::string> argv = {"C:\\ZPRX\\zprx.exe"};
    for (const std::string& a : launcher::runtimeArguments(s, {"--coop-name", "say \"hi\""})) argv.push_back(a);
    EXPECT_EQ(platform::windowsCommandLine(argv),
              "\"C:\\ZPRX\\zprx.exe\" --iso \"D:\\My Games\\\\\" --volume 80 --window 1920x1080 --coop-name "
              "\"say \\\"hi\\\"\"");
}

TEST(GameNotices, AbnormalEnd) {
    // The code is printed as an unsigned decimal. 3221225477 is above 2147483647, so a signed
    // 32-bit value would show it as a negative number.
    EXPECT_EQ(launcher::abnormalEndNotice(3), "The game closed unexpectedly (code 3). Its log is zprx.log.");
    EXPECT_EQ(launcher::abnormalEndNotice(3221225477u),
              "The game closed unexpectedly (code 3221225477). Its log is zprx.log.");
}

}  // namespace
