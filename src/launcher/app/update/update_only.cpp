/*
 * Waits for an update check, installs the release when it is newer, and turns the outcome into
 * printed lines and an exit code. The caller must have started the check, since nothing here does.
 */
#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/app/update/updater.h"

namespace launcher {
namespace {

Updater::Status pollWhile(const Updater& updater, bool (*busy)(UpdateState)) {
  for (;;) {
    Updater::Status s = updater.status();
    if (!busy(s.state)) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int runUpdateOnly(Updater& updater, const std::filesystem::path& programFolder) {
  Updater::Status s = pollWhile(updater, [](UpdateState state) { return state == UpdateState::Checking; });
  const bool available = s.state == UpdateState::Available;
  std::printf("latest %s: %s\n", s.latest.c_str(), available ? "newer, installing" : "nothing to do");
  // A script tells an unreachable feed from an up-to-date one by this line.
  if (s.state == UpdateState::Idle && !s.message.empty()) std::fprintf(stderr, "%s\n", s.message.c_str());
  if (available) {
    updater.install(programFolder);
    // Only Done and Failed end the wait; the states in between count as busy.
    s = pollWhile(updater, [](UpdateState state) { return state != UpdateState::Done && state != UpdateState::Failed; });
    std::printf("%s %s\n", s.state == UpdateState::Done ? "installed" : "failed:", s.message.c_str());
  }
  std::fflush(stdout);
  // A failed check ends in Idle and exits 0; a failed install exits 1.
  return s.state == UpdateState::Failed ? 1 : 0;
}

}  // namespace launcher
