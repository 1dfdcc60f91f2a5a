// Runs a program without a shell: argv[0] (a path) with its arguments in a working folder,
// standard output and error into files of their own, ended by force when it runs past its
// time. Its exit code, or -1 when it did not start, ended by a signal or ran out of time.
#pragma once
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zprxtest {

inline int runProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& outPath,
                      const std::string& errPath, int timeoutSeconds) {
    platform::ProcessHandle process = platform::kNoProcess;
    std::string error;
    if (!platform::startTool(argv, folder, outPath, errPath, process, error)) return -1;
    const std::int64_t deadline = platform::steadyNowNs() + std::int64_t{timeoutSeconds} * 1'000'000'000;
    for (;;) {
        platform::ProcessExit exit;
        if (platform::processExited(process, exit)) return exit.bySignal ? -1 : exit.code;
        const std::int64_t left = deadline - platform::steadyNowNs();
        if (left <= 0) {
            platform::killProcess(process);
            return -1;
        }
        platform::waitAnyProcess({process}, static_cast<int>(left / 1'000'000) + 1);
    }
}

}  // namespace zprxtest
