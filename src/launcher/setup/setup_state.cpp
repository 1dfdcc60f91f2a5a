// The setup's status as the window sees it, and the reporting every step uses.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "launcher/setup/setup.h"
#include "platform/platform.h"

namespace launcher {

// At a progress of 0.25 after 60 seconds the estimate is 60 x 0.75 / 0.25 = 180 seconds. The lower
// bound on progress also rules out a division by zero.
float secondsLeftEstimate(bool running, float progress, float elapsed, float stored) {
  return running && progress > 0.08f && elapsed > 10.0f ? elapsed * (1 - progress) / progress : stored;
}

// In the initialisers both names mean the parameters, not the members. An empty clock is replaced
// by the platform's steady one.
Setup::Setup(Config config, Clock clock)
    : config(std::move(config)), clock(clock ? std::move(clock) : Clock(platform::steadyNowNs)) {}

// A thread object destroyed while joinable ends the process, so this blocks until the running step
// notices the cancel.
Setup::~Setup() {
  cancel();
  if (thread.joinable()) thread.join();
}

std::string Setup::stepName(std::int32_t step) {
  static const char* const kNames[] = {"Checking your disc", "Extracting the game's program", "Recompiling it to C++",
                                       "Compiling the game", "Linking the game"};
  return step >= 0 && step < 5 ? kNames[step] : "";
}

void Setup::start(const std::filesystem::path& game, const std::filesystem::path& disc,
                  const std::filesystem::path& logFile) {
  // A call during a build is ignored. A finished thread still has to be joined, as assigning over
  // a joinable one ends the process.
  if (busy) return;
  if (thread.joinable()) thread.join();
  std::error_code ec;
  gameFolder = std::filesystem::absolute(game, ec);
  discPath = disc;
  logPath = logFile;
  workFolder = workFolderFor(gameFolder);
  {
    std::lock_guard lock(statusMutex);
    state = Status{};
    state.running = true;
  }
  cancelRequested = false;
  busy = true;
  startTime = clock();
  // Empties the log once per run; log itself only appends.
  std::ofstream(logPath, std::ios::trunc).close();
  try {
    thread = std::thread([this] { run(); });
  } catch (...) {
    // Without this reset, later calls of start would return at once.
    busy = false;
    std::lock_guard lock(statusMutex);
    state.running = false;
    throw;
  }
}

float Setup::secondsSinceStart() const { return static_cast<float>(static_cast<double>(clock() - startTime) / 1e9); }

Setup::Status Setup::status() const {
  std::lock_guard lock(statusMutex);
  Status copy = state;
  copy.elapsed = secondsSinceStart();
  copy.secondsLeft = secondsLeftEstimate(copy.running, copy.progress, copy.elapsed, copy.secondsLeft);
  return copy;
}

// Returns whether a cancel had already been requested.
bool Setup::cancel() { return cancelRequested.exchange(true); }

void Setup::wait() {
  if (thread.joinable()) thread.join();
}

// The step must be 0 to 4, as it indexes the weights. Half of step 2 gives 0.02 + 0.01 + 0.05 x
// 0.5 = 0.055 overall.
void Setup::setStep(std::int32_t step, float fraction, const std::string& message) {
  std::lock_guard lock(statusMutex);
  state.step = step;
  state.stepFraction = std::clamp(fraction, 0.0f, 1.0f);
  float before = 0;
  for (std::int32_t i = 0; i < step && i < 5; ++i) before += kStepWeights[i];
  state.progress = std::min(1.0f, before + kStepWeights[step] * state.stepFraction);
  state.message = message;
}

// Returns false so that a step can end with "return fail(...)". Once a cancel is requested, any
// text counts as a cancel and is only logged.
bool Setup::fail(const std::string& text) {
  log("FAILED: " + text);
  std::lock_guard lock(statusMutex);
  if (cancelRequested) {
    state.cancelled = true;
  } else {
    state.failed = true;
    state.error = text;
  }
  return false;
}

void Setup::log(const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%7.1f s  ", static_cast<double>(secondsSinceStart()));
  std::ofstream out(logPath, std::ios::app);
  out << stamp << text << '\n';
}

void Setup::setNote(const std::string& note) {
  std::lock_guard lock(statusMutex);
  state.note = note;
}

}  // namespace launcher
