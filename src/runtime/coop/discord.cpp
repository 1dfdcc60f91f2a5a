/*
 * Publishes what the player is doing to the Discord client over its local pipe. start() launches
 * one detached thread that loops over Presence::pass. A pass opens the pipe and shakes hands when
 * there is none, builds the activity JSON from guest memory and the relay's state, and sends it
 * when it changed or the last one is a minute old. A reply is read after every frame written, so
 * the two sides stay in step. The status text crosses threads under its own mutex.
 */
#include "runtime/coop/discord.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "ctx.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/session.h"
#include "runtime/coop/settings.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace rt::discord {

namespace {

std::mutex g_statusMutex;
std::string g_status;   // owner: the presence thread writes it, the overlay reads copies

constexpr std::uint32_t kOpHandshake = 0, kOpFrame = 1, kOpClose = 2;
constexpr int kPipes = 10;
constexpr const char* kPetWorldText = "Raising pets in the garden world";

// A frame is an 8-byte header, opcode then payload length, both little-endian, with the payload
// behind it. Shifting the bytes out one by one makes the host's byte order irrelevant: a length of
// 300 becomes 2C 01 00 00.
bool writeFrame(platform::Pipe p, std::uint32_t opcode, const std::string& payload) {
    std::string frame(8, '\0');
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>(opcode >> (8 * i));
        frame[4 + i] = static_cast<char>(length >> (8 * i));
    }
    frame += payload;
    return platform::writePipe(p, frame.data(), frame.size());
}

// A pipe may hand over fewer bytes than asked for, hence the loop. The end of the stream (0) fails
// like an error; a length of 0 succeeds without a read, which lets empty payloads through.
bool readExactly(platform::Pipe p, char* out, std::size_t length) {
    while (length > 0) {
        const long n = platform::readPipe(p, out, length);
        if (n <= 0) return false;
        out += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// One frame; false on a failed read, the end of the stream or a reply above kMaxReply.
bool readFrame(platform::Pipe p, std::uint32_t& opcode, std::string& payload) {
    unsigned char header[8];
    if (!readExactly(p, reinterpret_cast<char*>(header), 8)) return false;
    // The top byte is widened to unsigned first, because as an int a value of 0x80 or more shifted
    // by 24 would reach the sign bit.
    opcode = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    const std::uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
    // Tested before the allocation, as the field could ask for almost 4 GB. The payload stays
    // unread, so the stream is out of step and the caller has to close the pipe.
    if (length > kMaxReply) return false;
    payload.assign(length, '\0');
    return readExactly(p, payload.data(), length);
}

[[noreturn]] void run() {
    const long long startTime = static_cast<long long>(std::time(nullptr));
    Presence presence(startTime, ::coop::nowSeconds());
    for (;;) {
        // Each round begins with this sleep, so a wait of 8 returned by pass means about 10
        // seconds until the next try.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        bool enabled;
        std::string appId;
        {
            // The settings are copied and the lock released before pass, so no pipe traffic runs
            // while it is held.
            std::lock_guard<std::mutex> lock(coop::writerMutex());
            enabled = coop::settings().discord;
            appId = coop::settings().discord_app_id;
        }
        const double wait = presence.pass(enabled, appId, ::coop::nowSeconds(), [&] { return activity(startTime); });
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

}  // namespace

const Tables& gameTables() {
    static const Tables tables;
    return tables;
}

void start() {
    static std::once_flag once;
    // Detached because run does not return and could not be joined; further calls to start do
    // nothing.
    std::call_once(once, [] { std::thread(run).detach(); });
}

std::string status() {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    return g_status;
}

void setStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_status = text;
}

// Control characters become spaces, so a newline in a partner's name cannot break the JSON string.
// The cast keeps UTF-8 bytes of 0x80 and up, negative where char is signed, from being taken for
// control characters.
std::string jsonEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out;
}

// An unknown id or a row without a name gives nullopt and leaves imageKey untouched; a name
// without an image gives an empty key.
std::optional<std::string> character(const Tables& t, std::uint32_t id, std::string& imageKey) {
    if (id >= t.characters.size() || !t.characters[id].name) return std::nullopt;
    imageKey = t.characters[id].imageKey ? t.characters[id].imageKey : "";
    return std::string(t.characters[id].name);
}

std::optional<std::string> levelName(const Tables& t, std::uint32_t id) {
    const char* name = id < t.levels.size() ? t.levels[id]
                       : id == 70           ? t.kartCourse
                       : id == 71           ? t.kartMode
                       : id == 90           ? t.petWorld
                                            : nullptr;
    if (!name) return std::nullopt;
    return std::string(name);
}

std::string activityJson(const Tables& t, const GameView& game, const CoopView& coop, long long startTime) {
    const bool inPlay = game.mode == 16 || game.mode == 17;
    // Outside modes 16 and 17 even a valid level id is ignored, and the text falls through to the
    // menu or loading line.
    const std::optional<std::string> level = inPlay ? levelName(t, game.level) : std::nullopt;
    std::string imageKey;
    const std::optional<std::string> who = character(t, game.character, imageKey);
    std::string details;
    // Comes before the general case, which would put the level name and character here. It still
    // needs a name for level 90 in the tables; without one the menu or loading line is used.
    if (level && game.level == 90) details = kPetWorldText;
    else if (level) details = *level + (who ? " as " + *who : "");
    else details = game.menusLinked ? "In the menus" : "Loading";
    std::string state = "Single player";
    const bool connected = coop.state == static_cast<std::int32_t>(::coop::RelayState::Connected);
    if (coop.session)
        state = connected && !coop.partner.empty() ? "Co-op with " + coop.partner : "Co-op: waiting for a partner";

    std::string json = "{\"details\":\"" + jsonEscape(details) + "\",\"state\":\"" + jsonEscape(state) +
                       "\",\"timestamps\":{\"start\":" + std::to_string(startTime) +
                       "},\"assets\":{\"large_image\":\"logo\",\"large_text\":\"Zephyrun: Recompiled\"";
    if (level && who) json += ",\"small_image\":\"" + imageKey + "\",\"small_text\":\"" + *who + "\"";
    json += "}";
    if (coop.session && connected) json += ",\"party\":{\"id\":\"zprx-" + jsonEscape(coop.code) + "\",\"size\":[2,2]}";
    return json + "}";
}

std::string activity(long long startTime) {
    // These defaults stand while there is no guest memory: mode 0 is not a played level.
    GameView game;
    // Read while the game thread runs, without a lock: a value caught half-written changes
    // only this pass's text.
    if (g_mem) {
        game.level = static_cast<std::uint16_t>(rd16(0x803AD820));
        game.character = rd32(0x803AD828);
        game.mode = rd32(0x803AD818);
    }
    game.menusLinked = g_relLinked[91].load();
    CoopView co;
    co.session = coop::inSession();
    co.state = static_cast<std::int32_t>(coop::relay().state());
    co.partner = coop::relay().partnerName();
    co.code = coop::relay().code();
    return activityJson(gameTables(), game, co, startTime);
}

void Presence::close() {
    platform::closePipe(pipe_);
    // pass takes kNoPipe as the sign to reconnect, and the destructor does not get the closed
    // handle a second time.
    pipe_ = platform::kNoPipe;
}

// Any whole reply whose opcode is not close counts as acceptance. On failure the pipe is closed
// here, so the next enabled pass starts from a fresh connection.
bool Presence::handshake(const std::string& appId) {
    std::uint32_t opcode = kOpClose;
    std::string reply;
    bool ok = writeFrame(pipe_, kOpHandshake, "{\"v\":1,\"client_id\":\"" + jsonEscape(appId) + "\"}");
    if (ok && !readFrame(pipe_, opcode, reply)) {
        ok = false;
        reply.clear();   // nothing whole was read
    }
    if (ok && opcode != kOpClose) {
        setStatus("Connected");
        sentOnce_ = false;   // the activity goes out in this pass
        return true;
    }
    setStatus(reply.empty() ? "Discord refused the connection" : "Discord refused the connection: " + reply.substr(0, 120));
    logPrintf("[discord] handshake failed: %s\n", reply.c_str());
    close();
    return false;
}

double Presence::pass(bool enabled, const std::string& appId, double now, const std::function<std::string()>& activity) {
    if (!enabled || appId.empty()) {
        close();
        sentOnce_ = false;
        setStatus(enabled ? "Needs the Discord application id (coop.ini: discord_app_id)" : "Off");
        return 0;
    }
    if (pipe_ == platform::kNoPipe) {
        // Tries discord-ipc-0 to discord-ipc-9 and keeps the first that opens.
        for (int i = 0; i < kPipes && pipe_ == platform::kNoPipe; ++i)
            pipe_ = platform::openLocalPipe("discord-ipc-" + std::to_string(i));
        if (pipe_ == platform::kNoPipe) {
            setStatus("Discord is not running");
            return 8;
        }
        if (!handshake(appId)) return 30;
    }
    const std::string act = activity();
    // An unchanged activity is still resent after 60 seconds. The pipe is not touched in between,
    // so this is also when a closed connection gets noticed.
    if (sentOnce_ && act == lastSent_ && now - lastSend_ < 60) return 0;
    ++nonce_;
    const std::string command = "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(platform::currentProcessId()) +
                                ",\"activity\":" + act + "},\"nonce\":\"" + std::to_string(nonce_) + "\"}";
    std::uint32_t opcode = 0;
    std::string reply;
    if (!writeFrame(pipe_, kOpFrame, command) || !readFrame(pipe_, opcode, reply)) {
        setStatus("Discord closed the connection");
        // lastSent_ may stay as it is: the next pass has to shake hands again, which clears
        // sentOnce_ and forces a send.
        close();
        return 0;
    }
    // An error reply is only logged. The activity still counts as sent, so the same text waits out
    // the 60 seconds before it is repeated.
    if (reply.find("\"evt\":\"ERROR\"") != std::string::npos) logPrintf("[discord] %s\n", reply.c_str());
    lastSent_ = act;
    sentOnce_ = true;
    lastSend_ = now;
    return 0;
}

}  // namespace rt::discord
