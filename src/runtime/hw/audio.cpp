#include "runtime/hw/audio.h"

#include "runtime/core/log.h"

namespace rt {

// No audio backend is linked into this build yet, so every run is silent.
void audioOpen(bool enabled, float gain) {
    (void)gain;
    if (!enabled) {
        logPrintf("[audio] muted\n");
        return;
    }
    logPrintf("[audio] no audio: no audio backend in this build\n");
}

}  // namespace rt
