// What the frontend asks of the runtime's diagnostics that live elsewhere. Each has a
// fallback here for builds without that diagnostic: its own definition replaces it at link time.
#pragma once

namespace rt {

// Samples every guest-running host thread the given number of times over the given time and
// logs where each waited.
void stallReport(int samples, int milliseconds);

}  // namespace rt
