// What a setup step is given by the setup while it runs: where its progress and its log lines
// go, and the cancel request it looks at between pieces of work.
#pragma once
#include <atomic>
#include <functional>
#include <string>

namespace launcher {

// The text a step ends with when it stops on a cancel request; the setup records it as a cancel.
inline constexpr char kCancelledText[] = "cancelled";

struct StepContext {
    std::function<void(float fraction, const std::string& message)> progress;   // the step's fraction, 0 to 1
    std::function<void(const std::string& line)> log;                           // one line of setup.log
    const std::atomic<bool>* cancel = nullptr;

    bool cancelRequested() const { return cancel && cancel->load(); }
    void report(float fraction, const std::string& message) const {
        if (progress) progress(fraction, message);
    }
    void logLine(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace launcher
