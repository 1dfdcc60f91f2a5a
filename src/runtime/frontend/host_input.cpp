#include "runtime/frontend/host_input.h"

#include <cstring>
#include <mutex>

namespace rt {
namespace {

// Owner of the host pad state: written by the main thread, read by the game thread.
struct HostPads {
  std::mutex mutex;
  PadStatus pads[kPadPorts];
  HostPads() {
    std::memset(pads, 0, sizeof pads);
    for (PadStatus& p : pads) p.err = kPadErrNoController;
  }
};

HostPads& hostPads() {
  static HostPads state;
  return state;
}

}  // namespace

void readHostPads(PadStatus out[kPadPorts]) {
  HostPads& s = hostPads();
  std::lock_guard lock(s.mutex);
  std::memcpy(out, s.pads, sizeof s.pads);
}

void storeHostPads(const PadStatus in[kPadPorts]) {
  HostPads& s = hostPads();
  std::lock_guard lock(s.mutex);
  std::memcpy(s.pads, in, sizeof s.pads);
}

}  // namespace rt
