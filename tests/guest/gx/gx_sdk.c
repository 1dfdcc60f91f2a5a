/* Drives the GX hardware the way the console's SDK does, one frame after another: vertex
   formats and arrays, a position matrix and a projection through XF, a display list recorded
   through the write-gather pipe and called each frame, a texture, a direct draw, an EFB copy
   to a texture and a draw-done token waited for in the PE token register. Each frame ends by
   handing the video interface the next framebuffer; the frontend ends the run. The data
   follow fixed formulas, which the test that reads the kit's record repeats. */
#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }

#define PIPE 0xCC008000u
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned u32;

static void wgp8(u32 v) { *(volatile u8*)PIPE = (u8)v; }
static void wgp16(u32 v) { *(volatile u16*)PIPE = (u16)v; }
static void wgp32(u32 v) { *(volatile u32*)PIPE = v; }
static void wgpFloat(float v) { *(volatile float*)PIPE = v; }
static void reg16(u32 a, u32 v) { *(volatile u16*)a = (u16)v; }
static void reg32(u32 a, u32 v) { *(volatile u32*)a = v; }
static u32 read32(u32 a) { return *(volatile u32*)a; }
static u32 read16(u32 a) { return *(volatile u16*)a; }
static u32 physical(const void* p) { return (u32)p & 0x3FFFFFFF; }

static void loadCp(u32 reg, u32 v) { wgp8(0x08); wgp8(reg); wgp32(v); }
static void loadBp(u32 reg, u32 v) { wgp8(0x61); wgp32(reg << 24 | (v & 0xFFFFFF)); }
static void loadXf(u32 address, const float* words, u32 n) {
    wgp8(0x10);
    wgp16(n - 1);
    wgp16(address);
    for (u32 i = 0; i < n; ++i) wgpFloat(words[i]);
}

#define FIFO_SIZE 0x10000
static u8 fifo[FIFO_SIZE] __attribute__((aligned(32)));
static u8 list[256] __attribute__((aligned(32)));
static float positions[8][3] __attribute__((aligned(32)));
static u32 texels[64 * 64] __attribute__((aligned(32)));
static u32 copyTarget[320 * 240] __attribute__((aligned(32)));
static u8 xfb[2][32] __attribute__((aligned(32)));

/* GXInit: the CPU and GP FIFOs at one buffer. */
static void gxInit(void) {
    u32 base = physical(fifo);
    reg16(0xCC000020, base & 0xFFFF);
    reg16(0xCC000022, base >> 16);
    reg32(0xCC00300C, base);
    reg32(0xCC003010, base + FIFO_SIZE);
    reg32(0xCC003014, base);
}

/* GXBeginDisplayList / GXEndDisplayList: the CPU FIFO points at the list while it is built. */
static void beginDisplayList(void* buffer, u32 size) {
    reg32(0xCC00300C, physical(buffer));
    reg32(0xCC003010, physical(buffer) + size);
    reg32(0xCC003014, physical(buffer));
}
static u32 endDisplayList(void* buffer) {
    u32 end = read32(0xCC003014);
    reg32(0xCC00300C, physical(fifo));
    return end & 0x4000000 ? 0 : (end & 0x3FFFFFF) - physical(buffer);
}

int main(void) {
    for (u32 i = 0; i < 8; ++i) {
        positions[i][0] = (float)i;
        positions[i][1] = (float)(2 * i);
        positions[i][2] = -(float)i;
    }
    for (u32 i = 0; i < 64 * 64; ++i) texels[i] = i * 0x01010101u;
    gxInit();

    /* The display list: a quad through position indices 4..7 with direct colours. */
    beginDisplayList(list, sizeof list);
    wgp8(0x80);   /* quads, format 0 */
    wgp16(4);
    for (u32 v = 0; v < 4; ++v) {
        wgp8(4 + v);
        wgp32(0x10203000u | v);
    }
    u32 listSize = endDisplayList(list);

    static const float matrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
    static const float projection[7] = {1.5f, 0, 2.0f, 0, -1, -0.1f, 0};
    for (u32 frame = 1;; ++frame) {
        loadCp(0x50, 2u << 9 | 1u << 13);                  /* position 8-bit index, colour direct */
        loadCp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14);   /* xyz float, RGBA8 */
        loadCp(0x71, 1u | 4u << 1 | 1u << 13 | 5u << 14);
        loadCp(0xA0, physical(positions));
        loadCp(0xB0, 12);
        loadXf(0x0000, matrix, 12);
        loadXf(0x1020, projection, 7);
        loadBp(0x88, 63 | 63u << 10 | 6u << 20);           /* 64 by 64 RGBA8 */
        loadBp(0x94, physical(texels) >> 5);

        /* Two triangles through indices 0..2 and the display list. */
        wgp8(0x90);
        wgp16(3);
        for (u32 v = 0; v < 3; ++v) {
            wgp8(v);
            wgp32(0xFF000000u | frame << 8 | v);
        }
        wgp8(0x40);
        wgp32(physical(list));
        wgp32(listSize);

        /* A direct triangle of format 1. */
        loadCp(0x50, 1u << 9 | 1u << 13);
        wgp8(0x91);
        wgp16(3);
        for (u32 v = 0; v < 3; ++v) {
            wgpFloat((float)v);
            wgpFloat((float)frame);
            wgpFloat(-1.0f);
            wgp32(0x00FF00FFu);
        }

        /* GXCopyTex of the top-left 320 by 240 as RGBA8, then GXSetDrawSync. */
        loadBp(0x49, 0);
        loadBp(0x4A, 319 | 239u << 10);
        loadBp(0x4B, physical(copyTarget) >> 5);
        loadBp(0x52, 12u << 3);
        loadBp(0x48, frame & 0xFFFF);
        while (read16(0xCC00100E) != (frame & 0xFFFF)) {
        }
        VISetNextFrameBuffer(xfb[frame & 1]);
    }
    return 0;
}
