// Presence against a fake chat client listening on a Unix socket in a folder of its own:
// handshake, activity, refusals, long replies, error events and a client that never replies;
// and the activity's exact JSON from test tables.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/temp_folder.h"
#include "platform/platform.h"
#include "runtime/coop/discord.h"

namespace fs = std::filesystem;
using rt::discord::Presence;

namespace {

// What the fake client answers. The modes differ in the handshake, in the reply to an activity, or
// in giving no reply at all.
enum class Mode { Accept, Refuse, HugeHandshakeReply, HugeActivityReply, ErrorEvent, Silent };

// One received message without its length field, which the payload's size already gives.
struct Frame {
    std::uint32_t opcode;
    std::string payload;
};

// Plays the chat client's end of the socket. A thread accepts one connection at a time, records
// each complete frame and answers it by the current mode. The test's thread reads the records
// through copies and can cut the connection; one mutex guards the frames, another the connection's
// descriptor.
class FakeClient {
public:
    explicit FakeClient(Mode mode) : mode(mode) {
        // Set before the test's first pass, so that Presence looks for the socket in this folder.
        // The variable belongs to the whole process, so only one fake can be in use at a time.
        platform::setEnv("XDG_RUNTIME_DIR", dir_.path().c_str());
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, (dir_ / "discord-ipc-0").c_str());
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(listen_, 4);
        // Started last: the socket is listening by now, so a connection made before the thread
        // reaches accept waits in the queue.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. The flag comes first, so the loop ends once it is woken; the two
    // shutdowns wake a blocked accept and a blocked read. The listening descriptor is closed only
    // after the join, when the thread can no longer use it.
    ~FakeClient() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        dropConnection();
        thread_.join();
        close(listen_);
    }
    // Returns a copy, since the serving thread may append while the test looks at the frames.
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    int connections() const { return connections_.load(); }
    // Ends the current connection; the serving thread closes it.
    void dropConnection() {
        std::lock_guard<std::mutex> lock(connMutex_);
        // Shutdown wakes the read but keeps the descriptor open, so its number can't be reused
        // while the serving thread still holds it.
        if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
    }

    // Atomic, because a test may change it while the thread serves; it is read anew for every
    // frame.
    std::atomic<Mode> mode;
    // Longer than the 120 characters the status shows, so the cut is visible.
    std::string refusal = std::string(300, 'r');

private:
    // A stream may hand over a message in pieces, so this reads on until n bytes are there. False
    // means the connection ended or failed before that.
    static bool readAll(int c, char* p, std::size_t n) {
        while (n) {
            ssize_t r = read(c, p, n);
            if (r <= 0) return false;
            p += r, n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    // Takes the length for the header apart from the payload, so that a reply can announce more
    // bytes than follow.
    static void reply(int c, std::uint32_t opcode, const std::string& payload, std::uint32_t length) {
        std::string f(8, '\0');
        // Both header fields go out lowest byte first: a length of 258 (0x102) becomes 02 01 00
        // 00.
        for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(opcode >> (8 * i)), f[4 + i] = static_cast<char>(length >> (8 * i));
        f += payload;
        (void)!write(c, f.data(), f.size());
    }
    static void reply(int c, std::uint32_t opcode, const std::string& payload) {
        reply(c, opcode, payload, static_cast<std::uint32_t>(payload.size()));
    }
    void serve() {
        while (!stop_) {
            int c = accept(listen_, nullptr, nullptr);
            // Fails once the destructor has shut the listening socket down, which ends the thread.
            if (c < 0) return;
            {
                std::lock_guard<std::mutex> lock(connMutex_);
                conn_ = c;
            }
            ++connections_;
            for (;;) {
                unsigned char h[8];
                if (!readAll(c, reinterpret_cast<char*>(h), 8)) break;
                std::uint32_t op = h[0] | h[1] << 8 | h[2] << 16 | h[3] << 24, len = h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24;
                std::string payload(len, '\0');
                if (!readAll(c, payload.data(), len)) break;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Recorded before the answer goes out, so a pass that has read its reply can
                    // count on the frame being in the list.
                    frames_.push_back({op, payload});
                }
                const Mode m = mode.load();
                // The frame is recorded and the connection stays open, so the other end keeps
                // waiting.
                if (m == Mode::Silent) continue;
                // Opcode 0 is the handshake; the branches after it answer activities.
                if (op == 0) {
                    if (m == Mode::Refuse) reply(c, 2, refusal);
                    else if (m == Mode::HugeHandshakeReply) reply(c, 1, "{", 100u << 20);
                    else reply(c, 1, "{\"cmd\":\"DISPATCH\",\"evt\":\"READY\"}");
                } else if (m == Mode::HugeActivityReply) {
                    // Announces one byte more than the longest reply Presence accepts.
                    reply(c, 1, "{", rt::discord::kMaxReply + 1);
                } else if (m == Mode::ErrorEvent) {
                    reply(c, 1, "{\"cmd\":\"SET_ACTIVITY\",\"evt\":\"ERROR\",\"data\":{\"code\":4000}}");
                } else {
                    reply(c, 1, "{\"cmd\":\"SET_ACTIVITY\",\"evt\":null}");
                }
            }
            std::lock_guard<std::mutex> lock(connMutex_);
            // Cleared under the lock before the close, so dropConnection can't shut down a
            // descriptor that is closed already.
            conn_ = -1;
            close(c);
        }
    }

    zprxtest::TemporaryFolder dir_{"zprx-ipc"};
    int listen_ = -1;
    std::mutex connMutex_;
    int conn_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<Frame> frames_;
    std::thread thread_;
};

const std::string kActivity = "{\"details\":\"x\"}";
std::string activity() { return kActivity; }

// The payload expected for the nth activity sent. The nonce is a JSON string and the process is
// this one, as Presence runs inside the test.
std::string command(std::uint64_t nonce) {
    return "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(platform::currentProcessId()) +
           ",\"activity\":" + kActivity + "},\"nonce\":\"" + std::to_string(nonce) + "\"}";
}

// The third argument of pass is the time in seconds, so a minute goes by without waiting. Each
// pass returns after the reply is read, which lets the frames be checked at once.
TEST(DiscordPresence, HandshakeThenActivityAboutOnceAMinuteWithRisingNonces) {
    FakeClient fake(Mode::Accept);
    Presence p(1700000000, 0);
    EXPECT_EQ(p.pass(true, "1234", 0, activity), 0);
    EXPECT_EQ(rt::discord::status(), "Connected");
    auto f = fake.frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].opcode, 0u);
    EXPECT_EQ(f[0].payload, "{\"v\":1,\"client_id\":\"1234\"}");
    EXPECT_EQ(f[1].opcode, 1u);
    EXPECT_EQ(f[1].payload, command(1));
    // Thirty seconds after the first send; at 61 the same activity is due again.
    p.pass(true, "1234", 30, activity);   // unchanged and recent: nothing
    EXPECT_EQ(fake.frames().size(), 2u);
    p.pass(true, "1234", 61, activity);
    ASSERT_EQ(fake.frames().size(), 3u);
    EXPECT_EQ(fake.frames()[2].payload, command(2));
    // A changed activity goes out at once.
    p.pass(true, "1234", 62, [] { return std::string("{\"details\":\"y\"}"); });
    EXPECT_EQ(fake.frames().size(), 4u);
    // The client goes away: the next send fails, the one after reconnects; nonces go on.
    fake.dropConnection();
    // Gives the serving thread time to close its end, so that the next send meets a dead
    // connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Due, as the last send was at 62. The failed send uses up nonce 4.
    p.pass(true, "1234", 130, activity);
    EXPECT_EQ(rt::discord::status(), "Discord closed the connection");
    p.pass(true, "1234", 132, activity);
    EXPECT_EQ(rt::discord::status(), "Connected");
    EXPECT_EQ(fake.connections(), 2);
    // 1, 2 and 3 went out, 4 was lost with the connection.
    EXPECT_EQ(fake.frames().back().payload, command(5));
}

// Without an application id no connection is tried. Switching off ends the connection, and
// switching on again needs a new handshake, while the nonces carry on from before.
TEST(DiscordPresence, SwitchAndApplicationId) {
    FakeClient fake(Mode::Accept);
    Presence p(0, 0);
    p.pass(true, "", 0, activity);
    EXPECT_EQ(rt::discord::status(), "Needs the Discord application id (coop.ini: discord_app_id)");
    EXPECT_EQ(fake.connections(), 0);
    p.pass(true, "42", 2, activity);
    EXPECT_EQ(fake.frames().size(), 2u);
    p.pass(false, "42", 4, activity);
    EXPECT_EQ(rt::discord::status(), "Off");
    // The fake serves one connection at a time, so it gets a moment to finish the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Switched on again: handshake and activity in the same pass.
    p.pass(true, "42", 6, activity);
    EXPECT_EQ(fake.connections(), 2);
    // Two frames for each connection. The activity is sent although the last one went out only
    // four seconds earlier.
    ASSERT_EQ(fake.frames().size(), 4u);
    EXPECT_EQ(fake.frames()[2].opcode, 0u);
    EXPECT_EQ(fake.frames()[3].payload, command(2));
}

// The folder is empty, so there is no socket to connect to. The pass then returns 8, against 30
// for a refused handshake and 0 after a successful send.
TEST(DiscordPresence, NotRunning) {
    const zprxtest::TemporaryFolder dir("zprx-ipc");
    platform::setEnv("XDG_RUNTIME_DIR", dir.path().c_str());
    Presence p(0, 0);
    EXPECT_EQ(p.pass(true, "42", 0, activity), 8);
    EXPECT_EQ(rt::discord::status(), "Discord is not running");
}

// The refusal has 300 characters: the log gets all of them, the status the first 120.
TEST(DiscordPresence, RefusedHandshakeShows120CharactersAndLogsAll) {
    FakeClient fake(Mode::Refuse);
    Presence p(0, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(p.pass(true, "42", 0, activity), 30);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[discord] handshake failed: " + fake.refusal + "\n");
    EXPECT_EQ(rt::discord::status(), "Discord refused the connection: " + std::string(120, 'r'));
}

// A reply whose header announces too much must end the connection without a wait for the rest,
// which never comes. The blocks destroy the first fake before the second sets up its own socket.
TEST(DiscordPresence, OverlongRepliesEndTheConnection) {
    {
        FakeClient fake(Mode::HugeHandshakeReply);
        Presence p(0, 0);
        ::testing::internal::CaptureStdout();
        // The header announces 100 MiB but one byte follows. No reason is taken from it, so the
        // log line ends after the colon and the status has no text added.
        EXPECT_EQ(p.pass(true, "42", 0, activity), 30);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[discord] handshake failed: \n");
        EXPECT_EQ(rt::discord::status(), "Discord refused the connection");
    }
    {
        FakeClient fake(Mode::HugeActivityReply);
        Presence p(0, 0);
        p.pass(true, "42", 0, activity);
        EXPECT_EQ(rt::discord::status(), "Discord closed the connection");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the reconnect, so the new connection gets ordinary replies.
        fake.mode = Mode::Accept;
        p.pass(true, "42", 2, activity);
        EXPECT_EQ(rt::discord::status(), "Connected");
        EXPECT_EQ(fake.connections(), 2);
    }
}

TEST(DiscordPresence, ErrorEventIsLogged) {
    FakeClient fake(Mode::ErrorEvent);
    Presence p(0, 0);
    ::testing::internal::CaptureStdout();
    p.pass(true, "42", 0, activity);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[discord] {\"cmd\":\"SET_ACTIVITY\",\"evt\":\"ERROR\",\"data\":{\"code\":4000}}\n");
    // Two seconds later nothing is sent, so the count stays at handshake and activity; an activity
    // answered with an error is not repeated early.
    p.pass(true, "42", 2, activity);   // it counts as sent
    EXPECT_EQ(fake.frames().size(), 2u);
}

// The pass runs in a thread of its own, as it blocks in the handshake until the connection is
// dropped.
TEST(DiscordPresence, ClientThatNeverRepliesHoldsOnlyThePresenceThread) {
    FakeClient fake(Mode::Silent);
    Presence p(0, 0);
    // The status is shared by the whole process and would otherwise still hold the text of an
    // earlier test.
    rt::discord::setStatus("");
    std::atomic<bool> done{false};
    std::thread t([&] {
        p.pass(true, "42", 0, activity);
        done = true;
    });
    // Long enough for the pass to connect and to be waiting for its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(rt::discord::status(), "");   // other threads read it meanwhile
    // The only thing that ends the wait here; without it the join would hang.
    fake.dropConnection();
    t.join();
    EXPECT_EQ(rt::discord::status(), "Discord refused the connection");
}

// Quotes and backslashes gain a backslash, the tab and the 0x01 byte each become a space, and the
// two bytes of the UTF-8 letter pass unchanged.
TEST(DiscordActivity, JsonEscape) {
    EXPECT_EQ(rt::discord::jsonEscape("a\"b\\c\td\x01\xC3\xA9"), "a\\\"b\\\\c d \xC3\xA9");
}

// Each case compares the whole text, so the order of the fields counts too. The tables name one
// character, one level and the pet world; an id without an entry falls back to shorter text, as
// character 14 does by losing both its name and the small image.
TEST(DiscordActivity, ExactJson) {
    rt::discord::Tables t;
    t.characters[2] = {"Rook", "rook"};
    t.levels[5] = "Windy Bay";
    t.petWorld = "Garden";
    using rt::discord::CoopView;
    using rt::discord::GameView;
    const std::string head = "{\"details\":\"";
    // The start time is the -5 passed to activityJson below, written as it is.
    const std::string assets = "\"timestamps\":{\"start\":-5},\"assets\":{\"large_image\":\"logo\",\"large_text\":\"Zephyrun: Recompiled\"";
    const struct {
        const char* what;
        GameView game;
        CoopView coop;
        std::string json;
    } cases[] = {
        {"level and character", {5, 2, 16, false}, {},
         head + "Windy Bay as Rook\",\"state\":\"Single player\"," + assets +
             ",\"small_image\":\"rook\",\"small_text\":\"Rook\"}}"},
        {"level, unknown character", {5, 14, 17, false}, {},
         head + "Windy Bay\",\"state\":\"Single player\"," + assets + "}}"},
        {"pet world", {90, 2, 16, false}, {},
         head + "Raising pets in the garden world\",\"state\":\"Single player\"," + assets +
             ",\"small_image\":\"rook\",\"small_text\":\"Rook\"}}"},
        {"unnamed level in the menus", {68, 2, 16, true}, {}, head + "In the menus\",\"state\":\"Single player\"," + assets + "}}"},
        {"not in play", {5, 2, 3, false}, {}, head + "Loading\",\"state\":\"Single player\"," + assets + "}}"},
        {"co-op, connected", {68, 0, 0, false}, {true, 3, "A\"B\\C\tD", "ABC234"},
         head + "Loading\",\"state\":\"Co-op with A\\\"B\\\\C D\"," + assets +
             "},\"party\":{\"id\":\"zprx-ABC234\",\"size\":[2,2]}}"},
        {"co-op, connected, empty name", {68, 0, 0, false}, {true, 3, "", "ABC234"},
         head + "Loading\",\"state\":\"Co-op: waiting for a partner\"," + assets +
             "},\"party\":{\"id\":\"zprx-ABC234\",\"size\":[2,2]}}"},
        {"co-op, waiting", {68, 0, 0, false}, {true, 2, "Jo", "ABC234"},
         head + "Loading\",\"state\":\"Co-op: waiting for a partner\"," + assets + "}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::discord::activityJson(t, c.game, c.coop, -5), c.json) << c.what;
    // The built-in tables carry no game texts.
    EXPECT_EQ(rt::discord::activityJson(rt::discord::gameTables(), {5, 2, 16, false}, {}, 0).rfind(head + "Loading\"", 0), 0u);
}

}  // namespace
