// launcher.ini and coop.ini as the launcher reads and writes them, the relay endpoint and the
// default co-op name, and the choice of the working folder on temporary trees.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/read_file.h"
#include "launcher/app/app.h"
#include "platform/platform.h"
#include "setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher::Settings;

// Reading starts from default Settings, so a key that is absent or refused shows up in the result
// as its default.
Settings read(const std::string& text) {
    Settings s;
    launcher::readSettingsText(text, s);
    return s;
}

TEST(LauncherIni, Values) {
    struct Case {
        const char* text;
        std::int32_t volume, width, height;
        bool sixtyFps;
    };
    // Volume is clamped to 0 through 100, and text without a number counts as 0, not as the
    // default. Width and height are judged separately: 320 through 16384 and 240 through 16384 are
    // taken, and a side outside its range keeps its default. The frame rate value is compared
    // whole, so "60" followed by a space does not match, while the CR of a CR LF ending is removed
    // first.
    const Case cases[] = {
        {"volume=150\n", 100, 1920, 1080, false},
        {"volume=-5\n", 0, 1920, 1080, false},
        {"volume=loud\n", 0, 1920, 1080, false},
        {"volume=99999999999999999999\n", 100, 1920, 1080, false},    // twenty digits saturate
        {"volume=-99999999999999999999\n", 0, 1920, 1080, false},
        {"volume= 42abc\n", 42, 1920, 1080, false},
        {"volume=1\n", 1, 1920, 1080, false},
        {"volume=99\n", 99, 1920, 1080, false},
        {"window=1600x900\n", 100, 1600, 900, false},
        {"window=1600\n", 100, 1600, 1080, false},                    // the height stays
        {"window=x900\n", 100, 1920, 900, false},                     // no width read: the default stays
        {"window=-5x-5\n", 100, 1920, 1080, false},                   // outside what the runtime takes
        {"window=99999999999999999999x99999999999999999999\n", 100, 1920, 1080, false},
        {"window=320x240\n", 100, 320, 240, false},
        {"window=319x239\n", 100, 1920, 1080, false},
        {"window=16384x16384\n", 100, 16384, 16384, false},
        {"window=16385x16385\n", 100, 1920, 1080, false},
        {"framerate=60\n", 100, 1920, 1080, true},
        {"framerate=auto\n", 100, 1920, 1080, false},
        {"framerate=120\n", 100, 1920, 1080, false},
        {"framerate=60 \n", 100, 1920, 1080, false},
        {"framerate=60\r\n", 100, 1920, 1080, true},                  // a file written with CR LF
        {"volume=10\nvolume=20\n", 20, 1920, 1080, false},            // a later line wins
        {"Volume=10\n", 100, 1920, 1080, false},
    };
    // All four fields are compared in each row, so a line for one key is also shown to leave the
    // others alone.
    for (const Case& c : cases) {
        const Settings s = read(c.text);
        EXPECT_EQ(s.volume, c.volume) << c.text;
        EXPECT_EQ(s.windowWidth, c.width) << c.text;
        EXPECT_EQ(s.windowHeight, c.height) << c.text;
        EXPECT_EQ(s.sixtyFps, c.sixtyFps) << c.text;
    }
}

// These texts end without a newline, so they also show that an unfinished last line is read.
TEST(LauncherIni, Switches) {
    EXPECT_TRUE(read("fullscreen=1").fullscreen);
    EXPECT_FALSE(read("Fullscreen=1").fullscreen);      // keys compare exactly
    EXPECT_FALSE(read("fullscreen=yes").fullscreen);
    EXPECT_FALSE(read("widescreen=").widescreen);       // anything but "1" turns the default off
    EXPECT_TRUE(read("widescreen=1").widescreen);
    EXPECT_TRUE(read("discloading=instant").instantDisc);
    EXPECT_FALSE(read("discloading=console").instantDisc);
    EXPECT_EQ(read("disc= /a b/x=y.iso ").disc, " /a b/x=y.iso ");   // untrimmed, split at the first "="
    // A line without "=", a blank line and a line with an empty key are passed over, and reading
    // goes on to the disc line after them.
    EXPECT_EQ(read("no equals sign\n\n=\ndisc=d").disc, "d");
}

TEST(LauncherIni, SevenLinesWritten) {
    Settings s;
    s.disc = "/games/Zephyrun.iso";
    s.fullscreen = true;
    s.windowWidth = 1600;
    s.windowHeight = 900;
    s.widescreen = false;
    s.sixtyFps = true;
    s.volume = 80;
    s.instantDisc = true;
    EXPECT_EQ(launcher::settingsText(s),
              "disc=/games/Zephyrun.iso\nfullscreen=1\nwindow=1600x900\nwidescreen=0\nframerate=60\nvolume=80\n"
              "discloading=instant\n");
    // Defaults are written out too, so the file holds the same seven keys in the same order
    // whatever the settings are.
    EXPECT_EQ(launcher::settingsText(Settings{}),
              "disc=\nfullscreen=0\nwindow=1920x1080\nwidescreen=1\nframerate=auto\nvolume=100\ndiscloading=console\n");
    // Comparing the two texts covers all seven keys at once: a value lost or altered in reading
    // would change the second text.
    const Settings back = read(launcher::settingsText(s));
    EXPECT_EQ(launcher::settingsText(back), launcher::settingsText(s));
}

// Loading takes the path from gameFolder, while saving is given its path. The file is written anew
// from the Settings fields, so "vsync", which has no field, disappears and the volume that was
// loaded stays.
TEST(LauncherIni, SaveDropsOtherKeysAndLoadReadsBack) {
    zprxtest::TempFolder dir;
    zprxtest::writeFile(dir / "launcher.ini", "volume=30\nvsync=1\n");
    launcher::App app;
    app.gameFolder = dir.path();
    app.loadSettings();
    EXPECT_EQ(app.settings.volume, 30);
    app.saveSettings(dir / "launcher.ini");
    const std::string text = readFileText(dir / "launcher.ini");
    EXPECT_EQ(text.find("vsync"), std::string::npos);
    EXPECT_NE(text.find("volume=30\n"), std::string::npos);
    // A folder in the file's place cannot be replaced: nothing is said and nothing breaks.
    fs::create_directories(dir / "blocked.ini" / "x");
    // The test looks only at what is left on disk: the call has to return normally and the folder
    // has to be there still.
    app.saveSettings(dir / "blocked.ini");
    EXPECT_TRUE(fs::is_directory(dir / "blocked.ini"));
}

TEST(CoopIni, LinesKeptChangedAndAppended) {
    // Entries stay in file order, duplicates included. The line without "=" and the blank line are
    // dropped, which leaves name, relay, the second name and the one with an empty key.
    launcher::CoopLines lines = launcher::readCoopLines("name=Ann\r\nno equals\nrelay=h:1\r\nname=Bob\n\n=v\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(launcher::coopLookup(lines, "name", "x"), "Ann");       // the first one counts
    EXPECT_EQ(launcher::coopLookup(lines, "Name", "x"), "x");
    EXPECT_EQ(launcher::coopLookup(lines, "", "x"), "v");
    // coopSet changes only the first entry with that key, the same one coopLookup finds, so
    // "name=Bob" stays. A key that is not there yet goes to the end.
    launcher::coopSet(lines, "name", "Cy");
    launcher::coopSet(lines, "last_code", "ABC234");
    EXPECT_EQ(launcher::coopText(lines), "name=Cy\nrelay=h:1\nname=Bob\n=v\nlast_code=ABC234\n");
}

TEST(CoopIni, RelayEndpoint) {
    struct Case {
        const char* relay;
        std::string host;
        std::uint16_t port;
    };
    // The expected host is taken from the constant, so the rows stay right when the built-in relay
    // changes.
    const std::string builtIn = coop::kDefaultRelayHost;
    // The port is kept modulo 65536, and a result of 0 means the default 8901. So 70000 gives
    // 70000 - 65536 = 4464, and 65536 gives 0 and thus 8901. Twenty nines are one less than 10^20,
    // which is a multiple of 65536, so they give 65535. A leading space is skipped and reading
    // stops at the first character that is no digit.
    const Case cases[] = {
        {"", builtIn, 8901},
        {"host", "host", 8901},
        {"host:0", "host", 8901},
        {"host:70000", "host", 4464},
        {"host:9000", "host", 9000},
        {":9000", builtIn, 9000},      // as the runtime reads it
        {"host: 123x", "host", 123},
        {"host:99999999999999999999", "host", 65535},   // modulo 65536 digit by digit, no overflow
        {"host:65536", "host", 8901},
    };
    for (const Case& c : cases) {
        const coop::RelayEndpoint e = coop::relayEndpointOf(c.relay);
        EXPECT_EQ(e.host, c.host) << c.relay;
        EXPECT_EQ(e.port, c.port) << c.relay;
    }
}

// Gives each test an App whose game folder is a new temporary folder, so coop.ini is absent until
// the test writes it. USERNAME belongs to the whole process, so it is removed after each test and
// cannot leak into the next one.
class CoopFile : public ::testing::Test {
protected:
    zprxtest::TempFolder dir;
    launcher::App app;
    void SetUp() override { app.gameFolder = dir.path(); }
    void TearDown() override { platform::unsetEnv("USERNAME"); }
};

TEST_F(CoopFile, DefaultNameFromUsername) {
    struct Case {
        const char* user;   // null: unset
        const char* name;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx"},   // the first 24 bytes
        {"", "Player"},
        {nullptr, "Player"},
        {"Dee", "Dee"},
    };
    // No coop.ini exists during these rows, so the name can come only from USERNAME or the
    // fallback. Unset and empty are set up differently, yet both end as "Player".
    for (const Case& c : cases) {
        if (c.user) platform::setEnv("USERNAME", c.user);
        else platform::unsetEnv("USERNAME");
        app.loadCoop();
        EXPECT_EQ(app.coopName, c.name) << (c.user ? c.user : "(unset)");
    }
    zprxtest::writeFile(dir / "coop.ini", "name=Ann\nlast_code=XYZ234\n");
    // USERNAME is still "Dee" from the last row, so this shows that a name in the file wins over
    // it.
    app.loadCoop();
    EXPECT_EQ(app.coopName, "Ann");
    EXPECT_EQ(app.coopCode, "XYZ234");
    EXPECT_EQ(app.screen, launcher::Screen::Coop);
}

TEST_F(CoopFile, TwoNameLinesCrLfAndLinesWithoutEquals) {
    zprxtest::writeFile(dir / "coop.ini", "name=Ann\r\ncomment line\r\nname=Bob\r\ncolour_lead=FF0000\r\n");
    app.loadCoop();
    EXPECT_EQ(app.coopName, "Ann");
    app.coopName = "Cy";
    // Ending a text entry is what saves coop.ini; the test calls no save of its own. The name was
    // already changed to "Cy" before the entry opened, and no typing is needed for it to be
    // written.
    app.beginTextEntry(&app.coopName, 24, false);
    app.endTextEntry();
    // The comment line was dropped on loading and is gone for good, but keys such as colour_lead
    // survive, and the line ends become plain LF.
    EXPECT_EQ(readFileText(dir / "coop.ini"), "name=Cy\nname=Bob\ncolour_lead=FF0000\n");
    // A key the file lacks is appended.
    app.coopLines.clear();
    // The file is rewritten from coopLines, not merged with what is on disk: with the list
    // cleared, the lines for Bob and colour_lead vanish as well.
    app.beginTextEntry(&app.coopName, 24, false);
    app.endTextEntry();
    EXPECT_EQ(readFileText(dir / "coop.ini"), "name=Cy\n");
}

// Working folders on temporary trees: program folder P inside a parent, started from C.
class GameFolder : public ::testing::Test {
protected:
    // Declared before the paths, since members are initialised in order of declaration and the
    // paths are built from it.
    zprxtest::TempFolder dir;
    fs::path current = dir / "current", parent = dir / "parent", program = dir / "parent" / "program";
    // The slash matters twice. A path with it does not equal the same path without it, so the
    // results must keep it, and parent_path() of such a path only removes the slash instead of
    // going up a folder.
    fs::path programWithSlash = program.string() + "/";
    void SetUp() override {
        fs::create_directories(current);
        fs::create_directories(program);
    }
};

// The order is current folder, program folder, parent folder, with the program folder again when
// none qualifies. The test fills the candidates from the lowest rank up, so at each step the new
// winner beats one that still qualifies.
TEST_F(GameFolder, FirstCandidateWithSettingsOrSaves) {
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), programWithSlash);   // none qualifies
    zprxtest::writeFile(parent / "launcher.ini", "");
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), parent);
    fs::create_directories(program / "saves");
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), programWithSlash);
    // fs::exists follows links and would report this one as missing, so the link itself has to be
    // looked at.
    fs::create_directory_symlink(dir / "nowhere", current / "launcher.ini");   // a dangling link counts
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), current);
    // An empty current folder is passed over, and the program folder wins through the saves made
    // above.
    EXPECT_EQ(launcher::findGameFolder({}, programWithSlash), programWithSlash);
}

// Unlike launcher.ini, "saves" is judged by what it leads to: a plain file of that name does not
// count, a link to a real folder does.
TEST_F(GameFolder, SavesMustBeAFolder) {
    zprxtest::writeFile(current / "saves", "a file");
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), programWithSlash);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", parent / "saves");
    EXPECT_EQ(launcher::findGameFolder(current, programWithSlash), parent);
}

}  // namespace
