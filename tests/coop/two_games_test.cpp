// Two headless runtimes playing one co-op level through the relay on loopback, each running
// the recompiled player loop: each figure follows the partner's player, the goal of the first
// to arrive holds until the other's, and a chat line sent on one side shows in the other's log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A process started with its own environment additions and its output in a file.
class Child {
public:
    Child(std::vector<std::string> argv, const fs::path& cwd, const fs::path& out,
          const std::vector<std::string>& env = {}) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> vars = env;
        for (char** e = environ; *e; ++e) vars.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // Waits for the process to end by itself, at most the given time.
    bool waitEnd(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return (pid_ = 0, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Child() {
        if (!pid_) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

bool waitFor(const fs::path& file, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (slurp(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The partner positions the player loop reported, frame by frame.
std::vector<int> partnerTrack(const std::string& log) {
    std::vector<int> out;
    const std::regex line(R"(frame \d+: own \d+ partner (-?\d+))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back(std::stoi((*it)[1]));
    return out;
}

std::size_t at(const std::string& log, const std::string& text) { return log.find(text); }

TEST(CoopTwoGames, FiguresGoalAndChatCrossTheRelay) {
    std::string tmpl = (fs::temp_directory_path() / "zprx-games-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    Child relay({ZPRX_RELAY, "--listen", "127.0.0.1", "--port", "0", "--run-for", "40"}, dir, dir / "relay.txt");
    ASSERT_TRUE(waitFor(dir / "relay.txt", "listening on 127.0.0.1:", 5));
    const std::string listening = slurp(dir / "relay.txt");
    const std::string port = listening.substr(listening.rfind(':') + 1, listening.find('\n') - listening.rfind(':') - 1);
    const fs::path hostDir = dir / "host", joinDir = dir / "join";
    for (const auto& [d, name] : {std::pair{hostDir, "Hana"}, {joinDir, "Jo"}}) {
        fs::create_directories(d);
        std::ofstream(d / "coop.ini") << "name=" << name << "\nrelay=127.0.0.1:" << port << "\n";
    }
    {
        Child host({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-host", "ABC234"}, hostDir, dir / "host.txt",
                   {"ZPR_COOP_TEST_GOAL=300"});
        Child joiner({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-join", "ABC234"}, joinDir, dir / "join.txt",
                     {"ZPR_COOP_TEST_GOAL=360", "ZPR_COOP_TEST_CHAT=200:hello there"});
        EXPECT_TRUE(host.waitEnd(25)) << slurp(dir / "host.txt");
        EXPECT_TRUE(joiner.waitEnd(25)) << slurp(dir / "join.txt");
    }
    const std::string hostLog = slurp(dir / "host.txt"), joinLog = slurp(dir / "join.txt");
    ASSERT_NE(at(hostLog, "player loop ends"), std::string::npos) << hostLog;
    ASSERT_NE(at(joinLog, "player loop ends"), std::string::npos) << joinLog;
    EXPECT_NE(at(hostLog, "[coop] Connected: Jo"), std::string::npos);

    // Each figure walked with the partner's player and stands where it stopped.
    for (const std::string* log : {&hostLog, &joinLog}) {
        const std::vector<int> track = partnerTrack(*log);
        ASSERT_FALSE(track.empty()) << *log;
        EXPECT_EQ(track.back(), 240) << *log;
        const bool walked = std::any_of(track.begin(), track.end(), [](int x) { return x > 20 && x < 220; });
        EXPECT_TRUE(walked) << *log;
        for (std::size_t i = 1; i < track.size(); ++i)
            if (track[i - 1] > 0) {
                EXPECT_LE(std::abs(track[i] - track[i - 1]), 3) << "jump at frame " << i + 1;
            }
    }

    // The host's goal held until the joiner's arrived; the joiner's was awarded at once.
    const std::size_t reached = at(hostLog, "[coop] reached the goal of level 5"),
                      partnerDone = at(hostLog, "[coop] the partner finished level 5"),
                      awarded = at(hostLog, "[coop] stage awarded");
    ASSERT_NE(reached, std::string::npos) << hostLog;
    ASSERT_NE(partnerDone, std::string::npos) << hostLog;
    ASSERT_NE(awarded, std::string::npos) << hostLog;
    EXPECT_LT(reached, partnerDone);
    EXPECT_LT(partnerDone, awarded);
    EXPECT_NE(at(joinLog, "[coop] stage awarded"), std::string::npos) << joinLog;

    // The joiner's chat line is in both logs.
    EXPECT_NE(at(joinLog, "[chat] Jo ("), std::string::npos) << joinLog;
    EXPECT_NE(at(hostLog, "): hello there"), std::string::npos) << hostLog;
    fs::remove_all(dir);
}

}  // namespace
