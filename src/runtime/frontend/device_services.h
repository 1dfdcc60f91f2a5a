// What the frontend asks of the console devices and diagnostics that live elsewhere in the
// runtime. Each has a fallback here for builds without that device: the device's own
// definition replaces it at link time.
#pragma once
#include <string>

#include "ctx.h"

namespace rt {

// VI retraces since start (0 without the VI device).
u64 viRetraceCount();
// gxNow seconds of the last VI retrace (0 without the VI device).
double viLastRetraceTime();
// Gain of the audio output stream, 0 to 1 (nothing without an output stream).
void audioSetVolume(float gain);
// The disc drive's state as a short text.
void dvdStatusText(std::string& out);
// Samples every guest-running host thread and logs where each waited.
void stallReport(int samples, int milliseconds);

}  // namespace rt
