// Two headless runtimes running a recompiled program, one hosting and one joining through
// the relay on loopback: each log shows the partner connected and a measured ping.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A process started with its standard output in a file, ended when the test is done.
class Child {
public:
    Child(std::vector<std::string> argv, const fs::path& cwd, const fs::path& out) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

bool waitFor(const fs::path& file, const std::vector<std::string>& texts, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = slurp(file);
        bool all = true;
        for (const std::string& t : texts) all &= text.find(t) != std::string::npos;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(CoopTwoRuntimes, HostAndJoinerConnectAndPing) {
    std::string tmpl = (fs::temp_directory_path() / "zprx-two-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    Child relay({ZPRX_RELAY, "--listen", "127.0.0.1", "--port", "0", "--run-for", "30"}, dir, dir / "relay.txt");
    ASSERT_TRUE(waitFor(dir / "relay.txt", {"listening on 127.0.0.1:"}, 5));
    const std::string listening = slurp(dir / "relay.txt");
    const std::string port = listening.substr(listening.rfind(':') + 1, listening.find('\n') - listening.rfind(':') - 1);

    const fs::path hostDir = dir / "host", joinDir = dir / "join";
    for (const auto& [d, name] : {std::pair{hostDir, "Hana"}, {joinDir, "Jo"}}) {
        fs::create_directories(d);
        std::ofstream(d / "coop.ini") << "name=" << name << "\nrelay=127.0.0.1:" << port << "\n";
    }
    {
        Child host({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-host", "ABC234"}, hostDir, dir / "host.txt");
        Child joiner({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-join", "abc-234"}, joinDir, dir / "join.txt");
        EXPECT_TRUE(waitFor(dir / "host.txt", {"[coop] hosting ABC234 through 127.0.0.1:" + port, "[coop] Connected: Jo\n",
                                               "[coop] ping ", "waiting program runs"}, 10))
            << slurp(dir / "host.txt");
        EXPECT_TRUE(waitFor(dir / "join.txt", {"[coop] joining ABC234", "[coop] Connected: Hana\n", "[coop] ping "}, 10))
            << slurp(dir / "join.txt");
    }
    EXPECT_NE(slurp(joinDir / "coop.ini").find("last_code=ABC234\n"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
