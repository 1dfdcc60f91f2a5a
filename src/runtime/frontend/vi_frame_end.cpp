// The console's VISetNextFrameBuffer ends a GX frame: its own function runs, then the
// frame is handed to the main thread.
#include "runtime/core/hle.h"
#include "runtime/frontend/frame_handoff.h"

namespace rt {

namespace {

void hle_VISetNextFrameBuffer(Ctx& c) {
    callOriginal(c, "VISetNextFrameBuffer");
    gxEndFrame();
}

HleRegistration s_viSetNextFrameBuffer("VISetNextFrameBuffer", hle_VISetNextFrameBuffer);

}  // namespace

}  // namespace rt
