/* Draws small GX frames the console's way: command bytes through the write-gather pipe,
   each frame ended by handing the video interface the next framebuffer, 60 times a second
   by the time base. Each frame sets the copy clear colour, draws two coloured triangles
   (positions as floats, colours as RGBA8; with no transform set up they cover nothing) and
   shows the EFB with a display copy that clears it. The frontend ends the run. */
#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }

#include "../support/timebase.h"

#define PIPE 0xCC008000u

static void pipe8(unsigned v) { *(volatile unsigned char*)PIPE = (unsigned char)v; }
static void pipe16(unsigned v) { *(volatile unsigned short*)PIPE = (unsigned short)v; }
static void pipe32(unsigned v) { *(volatile unsigned*)PIPE = v; }
static void pipeFloat(float v) { *(volatile float*)PIPE = v; }

static void loadBp(unsigned v) { pipe8(0x61); pipe32(v); }
static void loadCp(unsigned reg, unsigned v) { pipe8(0x08); pipe8(reg); pipe32(v); }

static void triangle(float x, float y, unsigned rgba) {
    static const float corners[3][2] = {{0.0f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    pipe8(0x90);   /* triangles, vertex format 0 */
    pipe16(3);
    for (int i = 0; i < 3; ++i) {
        pipeFloat(x + corners[i][0]);
        pipeFloat(y + corners[i][1]);
        pipeFloat(0.0f);
        pipe32(rgba);
    }
}

static unsigned char xfb[2][32] __attribute__((aligned(32)));

int main(void) {
    const unsigned long long period = TIMEBASE_HZ / 60;
    unsigned long long next = timebase();
    for (unsigned frame = 0;; ++frame) {
        loadBp(0x4F000000u | 0xFF00u | 0x20u);   /* clear alpha 255, red 0x20 */
        loadBp(0x50000000u | 0x6000u | 0x80u);   /* clear green 0x60, blue 0x80 */
        loadCp(0x50, 1u << 9 | 1u << 13);         /* position and colour 0 direct */
        loadCp(0x70, 0x9u | 1u << 13 | 5u << 14); /* xyz floats, RGBA8 */
        triangle(-0.5f, 0.0f, 0xFF4040FFu);
        triangle(0.5f, 0.0f, 0x40FF40FFu);
        loadBp(0x49000000u);                              /* copy from (0, 0) */
        loadBp(0x4A000000u | 639u | 479u << 10);          /* 640 by 480 */
        loadBp(0x52000000u | 1u << 14 | 1u << 11);        /* display copy, then clear */
        next += period;
        while (timebase() < next) {
        }
        VISetNextFrameBuffer(xfb[frame & 1]);
        if (frame % 60 == 59) OSReport("guest frame %u\n", frame + 1);
    }
    return 0;
}
