/*
 * Keeps the co-op settings in one process-wide record and converts it to and from lines of
 * key=value text. loadSettings puts the default name in place and lets the file's values override
 * the record; saveSettings writes the whole record out again under the writer mutex.
 * readSettingsText and settingsText have to agree on keys and value forms, and both work on a
 * record passed in, without touching the file.
 */
#include "runtime/coop/settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace rt::coop {

// The row number is also the index into Settings::colours, and the second column forms the key in
// the file, so changing a word drops colours saved under the old one.
const std::array<ColourSlot, kColourSlots> kColourSlotTable = {{
    {"Lead character", "lead", "Blue", 0x1E3CE0},
    {"Lead character", "lead_effects", "Jump ball and trails", 0x1E3CE0},
    {"Rival", "rival", "Red stripes", 0xD01818},
    {"Rival", "rival_effects", "Jump ball and trails", 0xE0A020},
    {"Young companion", "companion", "Fur", 0xF0B030},
    {"Villain", "villain", "Suit", 0xD01818},
    {"Second companion", "friend", "Red", 0xD82020},
    {"Rival's companion", "ally", "White fur", 0xF0F0F0},
    {"Young companion's craft", "craft_blue", "Blue", 0x3040C0},
    {"Young companion's craft", "craft_yellow", "Yellow", 0xF0C020},
    {"Villain's machine", "machine_gray", "Gray", 0xA0A0A0},
    {"Villain's machine", "machine_red", "Red", 0xD01818},
}};

// The one record, set to its defaults before main runs (owner of the co-op settings).
static Settings g_coopSettings;
static std::mutex g_writerMutex;

Settings& settings() { return g_coopSettings; }

std::mutex& writerMutex() { return g_writerMutex; }

void readSettingsText(const std::string& text, Settings& s) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // loadSettings reads in binary mode, so lines ending in CRLF still carry the carriage
        // return, which would otherwise become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first equals sign; later ones stay in the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "name") {
            if (!value.empty()) s.name = value.substr(0, ::coop::kMaxNameBytes);
        } else if (key == "relay") {
            if (!value.empty()) s.relay = value;
        } else if (key == "discord") {
            s.discord = value != "0";
        } else if (key == "last_code") {
            s.last_code = value;
        } else if (key == "discord_app_id") {
            s.discord_app_id = value;
        } else if (key.rfind("colour_", 0) == 0) {
            // Only a value of six characters is read as a colour: 1E3CE0 becomes 0x1E3CE0, while
            // the four-letter word game gives -1, which settingsText writes back as game.
            for (int i = 0; i < kColourSlots; ++i)
                if (key.compare(7, std::string::npos, kColourSlotTable[i].word) == 0)
                    s.colours[i] = value.size() == 6 ? static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 16)) : -1;
        }
    }
}

// A value written as it is, but for line breaks: a name typed or given on the command line
// must not end its line early and put keys of its own into the file.
static std::string oneLine(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string settingsText(const Settings& s) {
    std::string text = "name=" + oneLine(s.name) + "\nrelay=" + oneLine(s.relay) + "\ndiscord=" + (s.discord ? "1" : "0") +
                       "\ndiscord_app_id=" + oneLine(s.discord_app_id) + "\nlast_code=" + oneLine(s.last_code) + "\n";
    for (int i = 0; i < kColourSlots; ++i) {
        char value[16];
        // The padding to six digits matters to the reader: 0x0000FF must come out as 0000FF,
        // because a bare FF would be read as -1.
        if (s.colours[i] < 0) std::snprintf(value, sizeof value, "game");
        else std::snprintf(value, sizeof value, "%06X", static_cast<unsigned>(s.colours[i]) & 0xFFFFFF);
        text += std::string("colour_") + kColourSlotTable[i].word + "=" + value + "\n";
    }
    return text;
}

void loadSettings() {
    Settings& s = settings();
    s.name = ::coop::defaultName();
    std::ifstream in(kSettingsFile, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    readSettingsText(text.str(), s);
}

// Written whole, beside the old file and renamed over it, so a crash never leaves half a file.
void saveSettings() {
    // Held while the text is built as well as written, so a caller must not already hold this
    // mutex.
    std::lock_guard<std::mutex> lock(g_writerMutex);
    platform::writeFileAtomic(kSettingsFile, settingsText(settings()));
}

::coop::RelayEndpoint relayEndpoint() { return ::coop::relayEndpointOf(settings().relay); }

}  // namespace rt::coop
