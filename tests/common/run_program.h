// Runs a program without a shell: argv[0] (a path) with its arguments in a working folder,
// ended by force when it runs past its time. Its exit code, or -1 when it did not start, ended
// by a signal or ran out of time.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace zprxtest {

// Waits for the started process to end, at most until the steady-clock deadline.
inline int waitForExit(platform::ProcessHandle process, std::int64_t deadlineNs) {
    for (;;) {
        platform::ProcessExit exit;
        if (platform::processExited(process, exit)) return exit.bySignal ? -1 : exit.code;
        const std::int64_t left = deadlineNs - platform::steadyNowNs();
        if (left <= 0) {
            platform::killProcess(process);
            return -1;
        }
        platform::waitAnyProcess({process}, static_cast<int>(left / 1'000'000) + 1);
    }
}

inline std::int64_t secondsFromNow(int seconds) { return platform::steadyNowNs() + std::int64_t{seconds} * 1'000'000'000; }

// As a tool of the launcher's build runs: below-normal priority, standard output and error into
// files of their own.
inline int runProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& outPath,
                      const std::string& errPath, int timeoutSeconds) {
    platform::ProcessHandle process = platform::kNoProcess;
    std::string error;
    if (!platform::startTool(argv, folder, outPath, errPath, process, error)) return -1;
    return waitForExit(process, secondsFromNow(timeoutSeconds));
}

// This process's standard output and error into the file while the object lives, for the
// processes it starts to inherit.
class StandardStreamsInto {
public:
    explicit StandardStreamsInto(const std::string& path) {
        std::fflush(stdout);
        std::fflush(stderr);
#if defined(_WIN32)
        saved_[0] = _dup(1);
        saved_[1] = _dup(2);
        const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (file >= 0) {
            _dup2(file, 1);
            _dup2(file, 2);
            _close(file);
        }
#else
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0) {
            dup2(file, 1);
            dup2(file, 2);
            close(file);
        }
#endif
    }
    ~StandardStreamsInto() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 1; fd <= 2; ++fd) {
#if defined(_WIN32)
            _dup2(saved_[fd - 1], fd);
            _close(saved_[fd - 1]);
#else
            dup2(saved_[fd - 1], fd);
            close(saved_[fd - 1]);
#endif
        }
    }
    StandardStreamsInto(const StandardStreamsInto&) = delete;
    StandardStreamsInto& operator=(const StandardStreamsInto&) = delete;

private:
    int saved_[2];
};

// The variables ("NAME=VALUE") set in this process's environment while the object lives,
// the values they had put back after.
class EnvironmentWith {
public:
    explicit EnvironmentWith(const std::vector<std::string>& vars) {
        for (const std::string& v : vars) {
            const std::string name = v.substr(0, v.find('='));
            const char* old = platform::getEnv(name.c_str());
            saved_.push_back({name, old != nullptr, old ? old : ""});
            platform::setEnv(name.c_str(), v.substr(name.size() + 1).c_str());
        }
    }
    ~EnvironmentWith() {
        for (auto v = saved_.rbegin(); v != saved_.rend(); ++v) {
            if (v->wasSet) platform::setEnv(v->name.c_str(), v->value.c_str());
            else platform::unsetEnv(v->name.c_str());
        }
    }
    EnvironmentWith(const EnvironmentWith&) = delete;
    EnvironmentWith& operator=(const EnvironmentWith&) = delete;

private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// As the launcher runs the game: the ordinary priority, standard output and error both into
// one file, the variables ("NAME=VALUE") added to the environment.
inline int runAsGame(const std::vector<std::string>& argv, const std::string& folder, const std::string& outPath,
                     const std::vector<std::string>& env, int timeoutSeconds) {
    platform::ProcessHandle process = platform::kNoProcess;
    unsigned long error = 0;
    {
        const EnvironmentWith vars(env);
        const StandardStreamsInto streams(outPath);
        if (!platform::startChild(argv[0], argv, folder, process, error)) return -1;
    }
    return waitForExit(process, secondsFromNow(timeoutSeconds));
}

}  // namespace zprxtest
