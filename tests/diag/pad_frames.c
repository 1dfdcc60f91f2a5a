/* Ends a GX frame 60 times a second (one copy-clear command) and reads the pads each frame,
   reporting port 0's buttons whenever they change. The frontend ends the run. */
#define SDK __attribute__((noinline, noipa, used))

typedef struct {
    unsigned short button;
    signed char stickX, stickY, substickX, substickY;
    unsigned char triggerL, triggerR, analogA, analogB;
    signed char err;
} PADStatus;

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }
SDK unsigned PADRead(PADStatus* status) { (void)status; return 0; }

#include "../guest/support/timebase.h"

#define PIPE 0xCC008000u

static unsigned char xfb[2][32] __attribute__((aligned(32)));
static PADStatus pads[4];

int main(void) {
    const unsigned long long period = TIMEBASE_HZ / 60;
    unsigned long long next = timebase();
    unsigned last = 0;
    for (unsigned frame = 1;; ++frame) {
        *(volatile unsigned char*)PIPE = 0x61;
        *(volatile unsigned*)PIPE = 0x4F00FF20u;
        PADRead(pads);
        if (pads[0].button != last) {
            last = pads[0].button;
            OSReport("pad frame %u buttons %04x\n", frame, last);
        }
        next += period;
        while (timebase() < next) {
        }
        VISetNextFrameBuffer(xfb[frame & 1]);
    }
    return 0;
}
