#include "platform/platform.h"
#include "platform/posix/children.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if ZPRX_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace platform {

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string executablePath() {
    // No length limit: the buffer grows until the whole path fits.
    for (std::size_t size = 256;; size *= 2) {
        std::string buf(size, '\0');
        ssize_t n = readlink("/proc/self/exe", buf.data(), size);
        if (n <= 0) return {};
        if (static_cast<std::size_t>(n) < size) return buf.substr(0, static_cast<std::size_t>(n));
    }
}

int runProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    int rc = 0;
    const pid_t pid = posix::startOwnChild([&] {
        pid_t started = -1;
        rc = posix_spawnp(&started, args[0], &actions, nullptr, args.data(), environ);
        return rc == 0 ? started : -1;
    });
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    int waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    posix::forgetOwnChild(pid);
    if (waited < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// posix_spawn with argv passed through unchanged and only the standard streams inherited,
// in the working folder when one is given: the system's error code, 0 on success.
int spawnPlain(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
               pid_t& pid) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    int rc = 0;
    pid = posix::startOwnChild([&] {
        pid_t started = -1;
        rc = posix_spawn(&started, program.c_str(), &actions, nullptr, args.data(), environ);
        return rc == 0 ? started : -1;
    });
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

long startProcess(const std::string& program, const std::vector<std::string>& argv, unsigned long& error) {
    pid_t pid = 0;
    const int rc = spawnPlain(program, argv, {}, pid);
    error = static_cast<unsigned long>(rc);
    return rc == 0 ? static_cast<long>(pid) : -1;
}

bool startChild(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
                ProcessHandle& out, unsigned long& error) {
    pid_t pid = 0;
    const int rc = spawnPlain(program, argv, workDir, pid);
    if (rc != 0) {
        error = static_cast<unsigned long>(rc);
        return false;
    }
    // The pid stays this child's until it is reaped, so its descriptor names it for sure.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        error = static_cast<unsigned long>(errno);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        posix::forgetOwnChild(pid);
        return false;
    }
    out = pidfd;
    return true;
}

void exitNow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
#if ZPRX_LEAK_CHECK
    // _exit skips the leak check that a sanitized build runs at exit; run it here, so a
    // leak in the runtime shows in every test that ends zprx this way.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

}  // namespace platform
