// Stands in for the runtime at its file name: writes what it was started with (its folder,
// each argument, the launcher.ini it finds there) to the file FAKE_RUNTIME_OUT names, then
// ends as FAKE_RUNTIME_END says: an exit code, "segv", or "orphan" (leaves an ended child of
// its own behind and ends with 0).
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    const std::string end = std::getenv("FAKE_RUNTIME_END") ? std::getenv("FAKE_RUNTIME_END") : "0";
    if (end == "segv") std::raise(SIGSEGV);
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
