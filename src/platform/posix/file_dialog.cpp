// The open-file dialog through zenity, whose one line of output is the chosen path.
#include "platform/file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

struct FileDialog::State {
    std::mutex mutex;
    pid_t pid = 0;           // the running dialog's process; 0 when none runs
    std::thread thread;
    std::atomic<bool> open{false};
};

FileDialog::FileDialog() : state(std::make_unique<State>()) {}

FileDialog::~FileDialog() {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->pid > 0) kill(state->pid, SIGKILL);
    }
    if (state->thread.joinable()) state->thread.join();
}

namespace {

// The dialog's process with its output on a pipe and its messages dropped; 0 when it could
// not start.
pid_t startDialog(const std::vector<std::string>& args, int& output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid == 0) {
        close(fds[0]);
        return 0;
    }
    output = fds[0];
    return pid;
}

}  // namespace

bool FileDialog::open(const std::string& startPath, const std::vector<Filter>& filters, Answer answer) {
    if (state->open.exchange(true)) return false;
    if (state->thread.joinable()) state->thread.join();   // the earlier dialog has answered
    std::vector<std::string> args = {"zenity", "--file-selection"};
    for (const Filter& f : filters) args.push_back("--file-filter=" + f.first + " | " + f.second);
    if (!startPath.empty()) args.push_back("--filename=" + startPath);
    int output = -1;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->pid = startDialog(args, output);
    }
    state->thread = std::thread([this, output, answer = std::move(answer)] {
        std::string text;
        if (output >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(output, buffer, sizeof buffer)) != 0;) {
                if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
                else if (errno != EINTR) break;
            }
            close(output);
        }
        // Waited for without reaping first, so the process id stays its own until the lock
        // is held and an ending destructor can no longer signal it.
        int status = 1;
        pid_t pid;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            pid = state->pid;
        }
        siginfo_t info{};
        if (pid > 0) {
            while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            state->pid = 0;
        }
        // Only the first line is the path; a cancelled or failed dialog answers nothing.
        const std::string path = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text.substr(0, text.find('\n')) : "";
        state->open = false;
        answer(path);
    });
    return true;
}

}  // namespace platform
