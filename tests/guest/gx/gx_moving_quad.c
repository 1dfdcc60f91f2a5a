/* Moves a textured quad across the screen in perspective, one step a frame, 60 frames a
   second by the time base, each frame ended by handing the video interface the next
   framebuffer. Each frame first fills the screen in a colour that names the frame (green =
   frame number, orthographic and untextured), then draws nine copies of one quad through
   position matrix 0, each tilted by 10 degrees about x: the red textured one on screen and
   eight beyond the right edge. Every 20 frames the scene cuts to the other of two scenes:
   the quad starts again from the left, higher up or back in the middle, and the eight
   others move far away or back. */
#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }

#include "../support/timebase.h"

#define PIPE 0xCC008000u
#define SCENE_FRAMES 20

static void pipe8(unsigned v) { *(volatile unsigned char*)PIPE = (unsigned char)v; }
static void pipe16(unsigned v) { *(volatile unsigned short*)PIPE = (unsigned short)v; }
static void pipe32(unsigned v) { *(volatile unsigned*)PIPE = v; }
static void pipeFloat(float v) { *(volatile float*)PIPE = v; }

static void loadBp(unsigned reg, unsigned data) { pipe8(0x61); pipe32(reg << 24 | (data & 0xFFFFFFu)); }
static void loadCp(unsigned reg, unsigned v) { pipe8(0x08); pipe8(reg); pipe32(v); }
static void loadXf(unsigned address, const unsigned* words, unsigned n) {
    pipe8(0x10);
    pipe32((n - 1) << 16 | address);
    for (unsigned i = 0; i < n; ++i) pipe32(words[i]);
}
static void loadXfFloats(unsigned address, const float* values, unsigned n) {
    pipe8(0x10);
    pipe32((n - 1) << 16 | address);
    for (unsigned i = 0; i < n; ++i) pipeFloat(values[i]);
}
static void loadXfWord(unsigned address, unsigned word) { loadXf(address, &word, 1); }

/* 32 by 32 texels of RGB565 red. */
static unsigned short texels[32 * 32] __attribute__((aligned(32)));

/* Vertex format 0: xyz floats, an RGBA8 colour, st floats. */
static void vertex(float x, float y, unsigned rgba, float s, float t) {
    pipeFloat(x);
    pipeFloat(y);
    pipeFloat(0.0f);
    pipe32(rgba);
    pipeFloat(s);
    pipeFloat(t);
}

static void quad(float x0, float y0, float x1, float y1, unsigned rgba) {
    pipe8(0x80);   /* quads, vertex format 0 */
    pipe16(4);
    vertex(x0, y0, rgba, 0, 0);
    vertex(x1, y0, rgba, 1, 0);
    vertex(x1, y1, rgba, 1, 1);
    vertex(x0, y1, rgba, 0, 1);
}

static void setState(void) {
    loadCp(0x50, 1u << 9 | 1u << 13);   /* position and colour 0 direct */
    loadCp(0x60, 1);                    /* texture coordinate 0 direct */
    loadCp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14 | 1u << 21 | 4u << 22);
    loadCp(0x30, 0);                    /* position matrix 0 */
    loadXfWord(0x1018, 0);
    static const float viewport[6] = {320, -240, 16777215, 342 + 320, 342 + 240, 16777215};
    loadXfFloats(0x101A, viewport, 6);
    loadXfWord(0x1009, 1);                     /* one colour channel */
    static const unsigned channels[4] = {1, 1, 1, 1};
    loadXf(0x100E, channels, 4);               /* colour and alpha from the vertex */
    loadXfWord(0x103F, 1);
    loadXfWord(0x1040, 5u << 7);               /* texture coordinate 0 from the vertex's st */
    for (unsigned i = 0; i < 8; ++i) loadBp(0xF6 + i, (i & 1) ? (2 | 3 << 2) : (0 | 1 << 2));
    loadBp(0xF3, 7u << 16 | 7u << 19);         /* alpha test passes */
    loadBp(0x40, 0);                           /* no depth */
    loadBp(0x41, 0x18);
    loadBp(0x20, 342 | 342 << 12);
    loadBp(0x21, (342 + 479) | (342 + 639) << 12);
    loadBp(0x59, 171 | 171 << 10);
}

static void background(unsigned frame) {
    static const float ortho[6] = {2.0f / 640, -1, -2.0f / 480, 1, -1, -1};
    static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    loadXfFloats(0x1020, ortho, 6);
    loadXfWord(0x1026, 1);
    loadXfFloats(0x000, identity, 12);
    loadBp(0x00, 1u << 4);                     /* untextured: the rasterised colour */
    loadBp(0x28, 7u << 19);
    loadBp(0xC0, 10 | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19);
    loadBp(0xC1, 5u << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19);
    quad(0, 0, 640, 480, 0x10004000u | (frame & 0xFF) << 16 | 0xFF);
}

static void object(float x, float y, float z) {
    const float c = 0.98480775f, s = 0.17364818f;   /* 10 degrees about x */
    const float m[12] = {1, 0, 0, x, 0, c, -s, y, 0, s, c, z};
    loadXfFloats(0x000, m, 12);
    quad(-1, -1, 1, 1, 0xFFFFFFFFu);
}

static void objects(unsigned frame) {
    /* Perspective: 320 screen units per unit of x / -z, square pixels; depth from 1 to 100. */
    static const float perspective[6] = {1, 0, 4.0f / 3, 0, -1.0f / 99, -100.0f / 99};
    loadXfFloats(0x1020, perspective, 6);
    loadXfWord(0x1026, 0);
    loadBp(0x00, 1 | 1u << 4);                 /* one texture coordinate: the texture's colour */
    loadBp(0x28, 1u << 6 | 7u << 19);
    loadBp(0xC0, 8 | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19);
    loadBp(0xC1, 4u << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19);
    loadBp(0x80, 0);                           /* clamp, nearest */
    loadBp(0x84, 0);
    loadBp(0x88, 31 | 31u << 10 | 4u << 20);   /* 32 x 32 RGB565 */
    loadBp(0x94, ((unsigned)texels & 0x1FFFFFFFu) >> 5);
    const int second = frame / SCENE_FRAMES % 2;
    const unsigned step = frame % SCENE_FRAMES;
    object(-5.0f + 0.15f * (float)step, second ? 2.5f : 0.0f, -10.0f);
    for (int i = 1; i <= 8; ++i) object((second ? 400.0f : 100.0f) + 3.0f * (float)i, 0.0f, -10.0f);
}

static unsigned char xfb[2][32] __attribute__((aligned(32)));

int main(void) {
    for (unsigned i = 0; i < 32 * 32; ++i) texels[i] = 0xF800;
    const unsigned long long period = TIMEBASE_HZ / 60;
    unsigned long long next = timebase();
    for (unsigned frame = 0;; ++frame) {
        setState();
        background(frame);
        objects(frame);
        loadBp(0x49, 0);                       /* copy from (0, 0) */
        loadBp(0x4A, 639u | 479u << 10);       /* 640 by 480 */
        loadBp(0x52, 1u << 14);                /* display copy */
        next += period;
        while (timebase() < next) {
        }
        VISetNextFrameBuffer(xfb[frame & 1]);
    }
    return 0;
}
