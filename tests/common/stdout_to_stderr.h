// Sends what the process writes to standard output to standard error from now on: death
// tests match what the child writes to standard error, and reports go to standard output.
#pragma once
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
inline void stdoutToStderr() {
    std::fflush(stdout);
    _dup2(2, 1);
}
#else
#include <unistd.h>
inline void stdoutToStderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}
#endif
