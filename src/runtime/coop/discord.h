// Rich presence in the player's chat client: one detached thread talks to the client's local
// IPC pipe and shows the level, the character, single or co-op play and a party of two.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace rt::discord {

// The game's texts the activity names (game content, not part of this package: the
// built-in tables are empty, so no level is named and no character shown).
struct Character {
    const char* name = nullptr;       // display name
    const char* imageKey = nullptr;   // image of the chat client's application
};
struct Tables {
    std::array<Character, 14> characters;   // ids 0 to 13
    std::array<const char*, 68> levels{};   // ids 0 to 67
    const char* kartCourse = nullptr;       // id 70
    const char* kartMode = nullptr;         // id 71
    const char* petWorld = nullptr;         // id 90
};
const Tables& gameTables();

// What the activity is built from at one moment.
struct GameView {
    std::uint16_t level = 0;
    std::uint32_t character = 0;
    std::uint32_t mode = 0;          // 16 or 17 while a level is played
    bool menusLinked = false;        // REL module 91
};
struct CoopView {
    bool session = false;
    std::int32_t state = 0;          // the relay client's
    std::string partner;
    std::string code;
};

void start();
std::string status();
void setStatus(const std::string& text);
std::string jsonEscape(const std::string& text);
std::optional<std::string> character(const Tables& t, std::uint32_t id, std::string& imageKey);
std::optional<std::string> levelName(const Tables& t, std::uint32_t id);
std::string activityJson(const Tables& t, const GameView& game, const CoopView& coop, long long startTime);
// The activity of this run now, from guest memory and the co-op state.
std::string activity(long long startTime);

// The thread's connection and what it last sent; one pass at a time.
class Presence {
public:
    explicit Presence(long long startTime, double now) : startTime_(startTime), lastSend_(now - 3600) {}
    ~Presence() { platform::closePipe(pipe_); }
    // One pass after its 2 s wait; returns the further wait in seconds. The activity is asked
    // for only when it may be sent.
    double pass(bool enabled, const std::string& appId, double now, const std::function<std::string()>& activity);

private:
    bool handshake(const std::string& appId);
    void close();

    long long startTime_;
    platform::Pipe pipe_ = platform::kNoPipe;
    std::string lastSent_;
    bool sentOnce_ = false;
    double lastSend_;
    std::uint64_t nonce_ = 0;
};

// The largest reply taken; a larger one ends the connection like a failed read.
inline constexpr std::uint32_t kMaxReply = 64 * 1024;

}  // namespace rt::discord
