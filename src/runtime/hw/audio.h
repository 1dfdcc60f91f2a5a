// Audio output.
#pragma once

namespace rt {

// Opens the output stream (32 kHz stereo s16) with the gain, or stays silent when not enabled.
void audioOpen(bool enabled, float gain);

}  // namespace rt
