#include "runtime/frontend/device_services.h"

namespace rt {

__attribute__((weak)) u64 viRetraceCount() { return 0; }
__attribute__((weak)) double viLastRetraceTime() { return 0; }
__attribute__((weak)) void audioSetVolume(float) {}
__attribute__((weak)) void dvdStatusText(std::string& out) { out = "no disc drive"; }
__attribute__((weak)) void stallReport(int, int) {}

}  // namespace rt
