// Runs command lines through the system's shell: the exit code of what ran, or -1 when it did
// not end by exiting (killed by a signal, or no shell), and what it wrote to standard output.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace zprxtest {

inline int exitCodeOf(int status) {
#if defined(_WIN32)
    return status;
#else
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

inline int runCommand(const std::string& command) { return exitCodeOf(std::system(command.c_str())); }

struct CommandOutput {
    int status = -1;   // as runCommand gives it
    std::string output;
};

// Runs the command line, collecting what it writes to its standard output.
inline CommandOutput runCommandOutput(const std::string& command) {
#if defined(_WIN32)
    std::FILE* pipe = _popen(command.c_str(), "rb");
#else
    std::FILE* pipe = popen(command.c_str(), "r");
#endif
    CommandOutput result;
    if (!pipe) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
#if defined(_WIN32)
    result.status = exitCodeOf(_pclose(pipe));
#else
    result.status = exitCodeOf(pclose(pipe));
#endif
    return result;
}

}  // namespace zprxtest
