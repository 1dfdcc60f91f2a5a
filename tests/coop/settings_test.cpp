// coop.ini read and written as tables of lines, the default name, the relay endpoint's
// spellings, and the file itself in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_folder.h"
#include "platform/platform.h"
#include "runtime/coop/settings.h"

namespace fs = std::filesystem;
using rt::coop::Settings;

namespace {

// Checks the text form of coop.ini in both directions, the relay address and default name derived
// from it or the environment, and the loading and saving of the real file. Here read() sets the
// name to "Default" first, so a test can tell a value that was read from one left alone. The file
// tests go through the process's one settings() record and a relative path, so their fixture moves
// into a folder of its own and back.
Settings read(const std::string& text) {
    Settings s;
    s.name = "Default";
    rt::coop::readSettingsText(text, s);
    return s;
}

// Empty values differ by key: an empty name or relay leaves the default standing, while an empty
// last_code clears the code read before it. When a key comes twice, the later line wins, and the
// last line needs no line break.
TEST(CoopSettings, Values) {
    EXPECT_EQ(read("name=\n").name, "Default");
    EXPECT_EQ(read("name=" + std::string(40, 'x') + "\n").name, std::string(24, 'x'));
    EXPECT_EQ(read("name=A\r\n").name, "A") << "one trailing CR dropped";
    EXPECT_EQ(read("name=A\r\r\n").name, "A\r");
    EXPECT_EQ(read("name=one\nname=two").name, "two");
    EXPECT_EQ(read(" name=x\nNAME=y\n").name, "Default") << "keys are exact";
    EXPECT_EQ(read("name= padded \n").name, " padded ");
    EXPECT_EQ(read("relay=\n").relay, Settings{}.relay);
    EXPECT_EQ(read("relay=relay.example:9000\n").relay, "relay.example:9000");
    EXPECT_EQ(read("last_code=ABC234\nlast_code=\n").last_code, "");
    // The key ends at the first equals sign; later ones belong to the value.
    EXPECT_EQ(read("discord_app_id=123=4\n").discord_app_id, "123=4");
    // Only a plain 0 turns it off; "false", "off" and even an empty value leave it on.
    for (auto [value, on] : {std::pair{"0", false}, {"1", true}, {"false", true}, {"off", true}, {"", true}})
        EXPECT_EQ(read(std::string("discord=") + value).discord, on) << value;
}

// The length decides first: six characters are read as hex in either case, and "zzzzzz", with no
// hex digit in it, gives 0. Any other length gives -1, which is written back as "game".
TEST(CoopSettings, ColourSpellings) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"1E3CE0", 0x1E3CE0}, {"1e3ce0", 0x1E3CE0}, {"game", -1},     {"1E3CE", -1},
        {"1E3CE00", -1},      {"zzzzzz", 0},        {"", -1},         {"00000A", 0xA},
    };
    for (auto [value, colour] : cases) {
        Settings s = read(std::string("colour_rival_effects=") + value);
        // Slots follow the order of the written lines: lead, lead_effects, rival, rival_effects,
        // so this key is slot 3, and no other slot may change.
        EXPECT_EQ(s.colours[3], colour) << value;
        for (int i = 0; i < rt::coop::kColourSlots; ++i)
            if (i != 3) {
                EXPECT_EQ(s.colours[i], -1);
            }
    }
    EXPECT_EQ(read("colour_machine_red=FFFFFF").colours[11], 0xFFFFFF);
    // A colour key must match in full; neither the bare prefix nor a longer name sets a slot.
    EXPECT_EQ(read("colour_=FFFFFF\ncolour_leads=FFFFFF").colours, Settings{}.colours);
}

TEST(CoopSettings, WrittenInTheFixedOrder) {
    Settings s;
    s.name = "Hana";
    s.relay = "10.0.0.1:8901";
    s.discord = false;
    s.last_code = "ABC234";
    s.colours[0] = 0x1E3CE0;
    // Any negative colour is written as "game", not just -1.
    s.colours[5] = -7;
    s.colours[11] = 0x7F00000A;   // only the low 24 bits
    EXPECT_EQ(rt::coop::settingsText(s),
              "name=Hana\nrelay=10.0.0.1:8901\ndiscord=0\ndiscord_app_id=\nlast_code=ABC234\n"
              "colour_lead=1E3CE0\ncolour_lead_effects=game\ncolour_rival=game\ncolour_rival_effects=game\n"
              "colour_companion=game\ncolour_villain=game\ncolour_friend=game\ncolour_ally=game\n"
              "colour_craft_blue=game\ncolour_craft_yellow=game\ncolour_machine_gray=game\ncolour_machine_red=00000A\n");
    // A value never spans lines: line breaks in it are left out.
    Settings odd;
    odd.name = "Jo\nrelay=elsewhere:1\r";
    EXPECT_EQ(rt::coop::settingsText(odd).substr(0, 17), "name=Jorelay=else");
    // With the breaks gone, the relay text is only part of the name, so reading it back leaves the
    // relay at its default.
    EXPECT_EQ(read(rt::coop::settingsText(odd)).relay, odd.relay);
    // Read back, the same record; shuffled lines and unknown keys make no difference.
    Settings back = read("colour_machine_red=00000A\nextra=1\n" + rt::coop::settingsText(s));
    EXPECT_EQ(rt::coop::settingsText(back), rt::coop::settingsText(s));
}

TEST(CoopSettings, RelaySpellings) {
    const std::string def = coop::kDefaultRelayHost;
    const struct {
        const char* relay;
        std::string host;
        std::uint16_t port;
    } cases[] = {
        {"", def, 8901},
        {"relay.example", "relay.example", 8901},
        {"relay.example:9000", "relay.example", 9000},
        {":9000", def, 9000},
        {"relay.example:", "relay.example", 8901},
        {"relay.example:abc", "relay.example", 8901},
        {"relay.example:70000", "relay.example", 4464},
        {"relay.example:65536", "relay.example", 8901},
        {"10.1.2.3:1:2", "10.1.2.3", 1},
    };
    for (const auto& c : cases) {
        coop::RelayEndpoint e = ::coop::relayEndpointOf(c.relay);
        EXPECT_EQ(e.host, c.host) << c.relay;
        EXPECT_EQ(e.port, c.port) << c.relay;
    }
}

TEST(CoopSettings, DefaultName) {
    platform::setEnv("USERNAME", "abcdefghijklmnopqrstuvwxyz1234");   // 30 bytes
    // The first 24 of the 30 bytes, a to x; an empty variable counts as an unset one.
    EXPECT_EQ(::coop::defaultName(), "abcdefghijklmnopqrstuvwx");
    platform::setEnv("USERNAME", "");
    EXPECT_EQ(::coop::defaultName(), "Player");
    platform::unsetEnv("USERNAME");
    EXPECT_EQ(::coop::defaultName(), "Player");
}

class CoopSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_); }
    // Opened in binary so that the line ends are compared as they are on disk.
    static std::string file() {
        std::ifstream in("coop.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    zprxtest::TemporaryFolder dir_{"zprx-coop"};
    fs::path old_;
};

TEST_F(CoopSettingsFile, NoFileThenFirstSaveWrites17Lines) {
    platform::setEnv("USERNAME", "abcdefghijklmnopqrstuvwxyz1234");
    // Loading without a file must replace this with the default name, so values from an earlier
    // load do not survive.
    rt::coop::settings().name = "stale";
    rt::coop::loadSettings();
    EXPECT_EQ(rt::coop::settings().name, "abcdefghijklmnopqrstuvwx");
    rt::coop::saveSettings();
    const std::string text = file();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    EXPECT_EQ(text.rfind("name=abcdefghijklmnopqrstuvwx\n", 0), 0u);
    // No temporary file may stay beside the saved one.
    EXPECT_FALSE(fs::exists("coop.ini.tmp"));
}

TEST_F(CoopSettingsFile, LoadKeepsWhatTheFileSaysAndSaveDropsUnknownKeys) {
    std::ofstream("coop.ini", std::ios::binary) << "launcher_key=1\r\nname=Jo\r\nlast_code=XYZ789\r\ncolour_lead=game\r\n";
    rt::coop::loadSettings();
    EXPECT_EQ(rt::coop::settings().name, "Jo");
    EXPECT_EQ(rt::coop::settings().last_code, "XYZ789");
    rt::coop::saveSettings();
    EXPECT_EQ(file().find("launcher_key"), std::string::npos);
    // The line break right after the code shows that the CR of the loaded file was not carried
    // into the saved one.
    EXPECT_NE(file().find("last_code=XYZ789\n"), std::string::npos);
}

TEST_F(CoopSettingsFile, AnUnwritableFileIsSkipped) {
    fs::create_directory("coop.ini");   // cannot be replaced by a file
    // The save must return normally here: an exception would fail the test before the check that
    // the folder is still there.
    rt::coop::saveSettings();
    EXPECT_TRUE(fs::is_directory("coop.ini"));
}

}  // namespace
