// Processes the co-op tests start (the relay, two runtimes): output in a file, ended when the
// test is done; and waiting for their output.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "common/read_file.h"

extern char** environ;

namespace cooptest {

namespace fs = std::filesystem;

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

// Whether the file shows every one of the texts within the time.
inline bool waitFor(const fs::path& file, const std::vector<std::string>& texts, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = readFileText(file);
        bool all = true;
        for (const std::string& t : texts) all &= text.find(t) != std::string::npos;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The port a relay started with "--port 0" reports in its log's first line.
inline std::string listeningPort(const fs::path& log) {
    const std::string text = readFileText(log);
    return text.substr(text.rfind(':') + 1, text.find('\n') - text.rfind(':') - 1);
}

// coop.ini of a host named Hana and a joiner named Jo, both pointed at the local relay.
inline void writePairSettings(const fs::path& hostDir, const fs::path& joinDir, const std::string& port) {
    for (const auto& [d, name] : {std::pair{hostDir, "Hana"}, {joinDir, "Jo"}}) {
        fs::create_directories(d);
        std::ofstream(d / "coop.ini") << "name=" << name << "\nrelay=127.0.0.1:" << port << "\n";
    }
}

}  // namespace cooptest
