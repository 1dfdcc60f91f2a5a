// What the runtime keeps about online co-op and presence between runs, in coop.ini (the
// launcher reads and writes the same file, keeping the keys it does not know).
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/coop/relay/relay_client.h"

namespace rt::coop {

inline constexpr int kColourSlots = 12;
inline constexpr const char* kSettingsFile = "coop.ini";

struct Settings {
    std::string name;                        // at most 24 bytes; set by the load
    std::string relay = std::string(::coop::kDefaultRelayHost) + ":" + std::to_string(::coop::kDefaultRelayPort);
    bool discord = true;
    std::string discord_app_id;
    std::string last_code;
    std::array<std::int32_t, kColourSlots> colours = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// One colour slot: whose it is (the editor's heading), its key word in coop.ini
// ("colour_" and the word), the editor's row label and the colour it takes when switched on.
struct ColourSlot {
    const char* owner;
    const char* word;
    const char* label;
    std::uint32_t onColour;
};
extern const std::array<ColourSlot, kColourSlots> kColourSlotTable;

Settings& settings();
// Serialises writers of coop.ini; fields other threads read change under it.
std::mutex& writerMutex();
void loadSettings();
void saveSettings();
::coop::RelayEndpoint relayEndpoint();

// The file's text read into the record, and the record as the file's text.
void readSettingsText(const std::string& text, Settings& s);
std::string settingsText(const Settings& s);

}  // namespace rt::coop
