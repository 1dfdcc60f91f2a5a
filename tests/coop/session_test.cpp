// The co-op options of the command line, the status thread's log lines, and a session's
// start and in-session restart in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_folder.h"
#include "fault_relay.h"
#include "platform/platform.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/session.h"
#include "runtime/coop/settings.h"

namespace fs = std::filesystem;
using coop::RelayState;
using coop_test::eventually;

namespace {

// Checks how the co-op options are split from the rest of the command line, what statusStep logs,
// and what parseArgs and restartInSession change in this process. Here args() puts a program name
// before the list, and no expected kept list contains it. The CoopSession tests share state of the
// whole process: the current folder, the environment, the settings and the one relay client. The
// fixture handles the folder and stops the client, but it does not restore the environment, so a
// test that needs a variable unset clears it itself.
rt::coop::CoopArgs args(std::vector<std::string> list) {
    list.insert(list.begin(), "zprx");
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    return rt::coop::readCoopArgs(static_cast<int>(argv.size()), argv.data());
}

using Strings = std::vector<std::string>;

// The last co-op option decides, even when its code is bad: a valid host code followed by
// "--coop-join bad" leaves no code at all. An option with its value is taken out of the kept
// arguments whether or not the code is valid, but one that ends the line without a value stays in
// them.
TEST(CoopArgs, Table) {
    const struct {
        Strings line;
        bool host;
        std::string code;
        Strings kept;
    } cases[] = {
        {{"--coop-host", "abc-234"}, true, "ABC234", {}},
        {{"--iso", "a b.iso", "--coop-join", "XYZ789", "--window"}, false, "XYZ789", {"--iso", "a b.iso", "--window"}},
        {{"--coop-join", "abc"}, false, "", {}},
        {{"--window", "--coop-host"}, false, "", {"--window", "--coop-host"}},
        {{"--coop-host", "ABC234", "--coop-join", "XYZ789"}, false, "XYZ789", {}},
        {{"--coop-join", "XYZ789", "--coop-host", "ABC234"}, true, "ABC234", {}},
        {{"--coop-host", "ABC234", "--coop-join", "bad"}, false, "", {}},
        {{"--coop-name", "Jo", "--frames", "5"}, false, "", {"--frames", "5"}},
        {{"--coop-name"}, false, "", {"--coop-name"}},
    };
    for (const auto& c : cases) {
        rt::coop::CoopArgs a = args(c.line);
        std::string what = ::testing::PrintToString(c.line);
        EXPECT_EQ(a.code, c.code) << what;
        // Without a code there is no session, so the role means nothing and is not compared.
        if (!c.code.empty()) {
            EXPECT_EQ(a.host, c.host) << what;
        }
        EXPECT_EQ(a.kept, c.kept) << what;
    }
    rt::coop::CoopArgs named = args({"--coop-name", std::string(40, 'n')});
    EXPECT_TRUE(named.nameGiven);
    // 40 bytes are cut to the 24 a name may have.
    EXPECT_EQ(named.name, std::string(24, 'n'));
}

TEST(CoopArgs, RestartArgumentsKeepEveryArgumentAsItIs) {
    const Strings kept = {"--iso", "/games/my disc \"one\"\\.iso", "--window", "1280x720"};
    // The quotes, the backslash and the spaces come through unescaped, as each argument is an
    // element of its own; the role option and its code go last.
    EXPECT_EQ(rt::coop::restartArguments("/opt/zprx/zprx", kept, false, "ABC234"),
              (Strings{"/opt/zprx/zprx", "--iso", "/games/my disc \"one\"\\.iso", "--window", "1280x720", "--coop-join",
                       "ABC234"}));
    EXPECT_EQ(rt::coop::restartArguments("p", {}, true, "XYZ789"), (Strings{"p", "--coop-host", "XYZ789"}));
}

TEST(CoopStatus, LogsStateChangesAndTheFirstPing) {
    coop_test::FaultRelay relay;
    coop_test::TestClock clock;   // frozen: one Ping each, so the ping stays what was logged
    coop::RelayClient host(clock.fn()), joiner(clock.fn());
    rt::coop::StatusWatch watch;
    ::testing::internal::CaptureStdout();
    // The relay keeps its answer back until the watch has seen the client reaching it; the
    // registration the client repeats every second is answered.
    relay.answering = false;
    host.start(true, "ABC234", "Hana", relay.endpoint());
    platform::NetAddress registered;
    ASSERT_TRUE(eventually([&] { return relay.clientAddress(true, registered); }));
    rt::coop::statusStep(watch, host);   // reaching the server
    relay.answering = true;
    // One and a half seconds pass the one-second repeat, so the client registers again and this
    // time gets its answer. Without this step the frozen clock would keep it from ever repeating.
    clock.advance(1.5);
    ASSERT_TRUE(eventually([&] { return host.state() == RelayState::WaitingForPartner; }));
    rt::coop::statusStep(watch, host);
    joiner.start(false, "ABC234", "Jo", relay.endpoint());
    // Waiting for the ping as well as the connection lets one step log both lines, in a known
    // order. After Connected alone, the ping might arrive only by the next step, which has to log
    // nothing.
    ASSERT_TRUE(eventually([&] { return host.state() == RelayState::Connected && host.pingMs() >= 0; }));
    rt::coop::statusStep(watch, host);
    const int ping = host.pingMs();
    rt::coop::statusStep(watch, host);   // no change: nothing
    joiner.stop();
    ASSERT_TRUE(eventually([&] { return host.state() == RelayState::WaitingForPartner; }));
    // A state that was logged before is logged again when another one came between, so the waiting
    // line appears twice in the expected text.
    rt::coop::statusStep(watch, host);
    // An empty relay host makes the session fail without any server, which gives the log its
    // failure line.
    host.start(true, "ABC234", "Hana", {"", 8901});
    ASSERT_TRUE(eventually([&] { return host.state() == RelayState::Failed; }));
    rt::coop::statusStep(watch, host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::ostringstream expected;
    expected << "[coop] Reaching the server\n[coop] Waiting for your partner\n[coop] Connected: Jo\n[coop] ping "
             << ping << " ms\n[coop] Waiting for your partner\n[coop] Failed: " << coop::kNoRelayText << "\n";
    EXPECT_EQ(out, expected.str());
}

class CoopSession : public ::testing::Test {
protected:
    // The co-op code uses relative paths such as coop.ini and saves/coop, so moving the process
    // into dir_ keeps each test's files apart from the others'.
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        // The client belongs to the process, not to the fixture; left running, it would carry its
        // session into the next test.
        rt::coop::relay().stop();
        fs::current_path(old_);
    }
    // A file that does not exist reads as an empty string, so a find in it fails the expectation
    // instead of stopping the test.
    static std::string file(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    zprxtest::TemporaryFolder dir_{"zprx-session"};
    fs::path old_;
};

TEST_F(CoopSession, InvalidCodeIsNoSessionAndChangesNothing) {
    // The joiner test sets this variable in the same process, and the order of the tests must not
    // matter.
    platform::unsetEnv("ZPR_CARD");
    std::vector<std::string> list = {"zprx", "--coop-join", "abc", "--frames", "3"};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    rt::coop::parseArgs(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(rt::coop::inSession());
    EXPECT_EQ(platform::getEnv("ZPR_CARD"), nullptr);
    EXPECT_FALSE(fs::exists("coop.ini"));
    // The bad code is dropped together with its option; only the arguments that are not co-op
    // options are kept.
    EXPECT_EQ(rt::coop::keptArgs(), (Strings{"--frames", "3"}));
}

TEST_F(CoopSession, JoinerStartsStoresItsCodeAndRestartsOnlyTheRelay) {
    coop_test::FaultRelay relay;
    // This has to be on disk before parseArgs reads the settings, as it sends the session to the
    // test's relay on loopback. The temporary stream closes at the end of the statement.
    std::ofstream("coop.ini") << "relay=127.0.0.1:" << relay.endpoint().port << "\n";
    std::vector<std::string> list = {"zprx", "--coop-name", "Jo", "--coop-join", "zprx-abc234", "--headless"};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    rt::coop::parseArgs(static_cast<int>(argv.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The typed "zprx-abc234" is logged in its plain form, ABC234: prefix and dash gone, letters
    // in capitals.
    EXPECT_EQ(out, "[coop] joining ABC234 through 127.0.0.1:" + std::to_string(relay.endpoint().port) +
                       "; saves: saves/coop\n");
    EXPECT_TRUE(rt::coop::inSession());
    EXPECT_STREQ(platform::getEnv("ZPR_CARD"), "saves/coop/MemoryCardA.raw");
    EXPECT_STREQ(platform::getEnv("ZPR_CARD_FORMATTED"), "1");
    EXPECT_NE(file("coop.ini").find("name=Jo\n"), std::string::npos);
    EXPECT_NE(file("coop.ini").find("last_code=ABC234\n"), std::string::npos);
    // The answer comes over a socket after parseArgs has returned, so the state is polled.
    EXPECT_TRUE(eventually([] { return rt::coop::relay().state() == RelayState::WaitingForPartner; }));
    EXPECT_FALSE(rt::coop::relay().isHost());
    EXPECT_EQ(rt::coop::keptArgs(), (Strings{"--headless"}));

    // Inside a session a restart starts only the relay session again, with the new role.
    rt::coop::restartInSession(true, "XYZ789");
    EXPECT_EQ(rt::coop::relay().code(), "XYZ789");
    EXPECT_TRUE(rt::coop::relay().isHost());
    EXPECT_TRUE(eventually([] { return rt::coop::relay().state() == RelayState::WaitingForPartner; }));
    EXPECT_NE(file("coop.ini").find("last_code=ABC234\n"), std::string::npos) << "a host keeps the last joined code";
}

}  // namespace
