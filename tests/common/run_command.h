// Runs a command line through the system's shell and gives the exit code of what it ran,
// or -1 when that did not end by exiting (killed by a signal, or no shell).
#pragma once
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace zprxtest {

inline int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    return status;
#else
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace zprxtest
