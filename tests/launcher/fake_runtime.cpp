// Stands in for the runtime at its file name: writes what it was started with (its folder,
// each argument, the launcher.ini it finds there) to the file FAKE_RUNTIME_OUT names, then
// ends as FAKE_RUNTIME_END says: an exit code, "segv", or "orphan" (leaves an ended child of
// its own behind and ends with 0); first it waits FAKE_RUNTIME_SLEEP_MS (or the milliseconds
// after an argument "--fake-sleep-ms") and appends the steady clock's time of its end ("end="
// and nanoseconds).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (const char* out = std::getenv("FAKE_RUNTIME_OUT")) {
        std::ofstream file(out, std::ios::binary);
        file << "cwd=" << std::filesystem::current_path().string() << "\n";
        for (int i = 1; i < argc; ++i) file << "arg=" << argv[i] << "\n";
        std::ifstream ini("launcher.ini", std::ios::binary);
        std::ostringstream text;
        text << ini.rdbuf();
        file << "ini=" << text.str();
    }
    const char* sleep = std::getenv("FAKE_RUNTIME_SLEEP_MS");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--fake-sleep-ms") sleep = argv[i + 1];
    if (sleep) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
        if (const char* out = std::getenv("FAKE_RUNTIME_OUT"))
            std::ofstream(out, std::ios::app) << "end=" << std::chrono::steady_clock::now().time_since_epoch().count() << "\n";
    }
    const std::string end = std::getenv("FAKE_RUNTIME_END") ? std::getenv("FAKE_RUNTIME_END") : "0";
    if (end == "segv") {
        std::signal(SIGSEGV, SIG_DFL);   // ended by the signal itself, whatever handler a build installed
        std::raise(SIGSEGV);
    }
    if (end == "orphan") {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        // Wait until it has ended, without reaping it: it is left as an ended orphan.
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
        return 0;
    }
    return std::atoi(end.c_str());
}
