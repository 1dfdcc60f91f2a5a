#include "runtime/frontend/frontend.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace rt {

// Without a window or graphics kit yet, the loop only watches for the end of the run: no
// game frames are taken, so the frame count stays at zero.
void runFrontend(int, char**, bool headless, u64 frameLimit, void (*gameThreadBody)()) {
    if (headless) platform::setEnv("AURORA_HEADLESS", "1");
    logPrintf("[frontend] controllers ready; starting the game\n");
    std::thread(gameThreadBody).detach();
    u64 frames = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));   // the frame take's time-out
        if ((frameLimit && frames >= frameLimit) || g_stopRequested.load()) break;
    }
    logPrintf("[frontend] exiting after %llu frames\n", static_cast<unsigned long long>(frames));
    // The game thread may still run or wait: end without static destructors.
    platform::exitNow(0);
}

}  // namespace rt
