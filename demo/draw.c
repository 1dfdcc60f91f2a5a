/* One frame of GX commands through the write-gather pipe: a background of shaded corners
   drawn with direct vertices, the textured quad drawn from a display list whose indices
   reach vertex arrays and placed by its position matrix, then an EFB copy to the external
   framebuffer handed to the video interface. */
#include "demo.h"

#define PIPE 0xCC008000u
#define QUAD_HALF 64.0f   /* half the quad's side, in pixels */

static void pipe8(u32 v) { *(volatile u8*)PIPE = (u8)v; }
static void pipe16(u32 v) { *(volatile u16*)PIPE = (u16)v; }
static void pipe32(u32 v) { *(volatile u32*)PIPE = v; }
static void pipeFloat(float v) { *(volatile float*)PIPE = v; }

static void loadBp(u32 v) { pipe8(0x61), pipe32(v); }
static void loadCp(u32 reg, u32 v) { pipe8(0x08), pipe8(reg), pipe32(v); }
static void loadXf(u32 address, u32 count, const float* values) {
    pipe8(0x10);
    pipe32((count - 1) << 16 | address);
    for (u32 i = 0; i < count; ++i) pipeFloat(values[i]);
}
static void loadXfWord(u32 address, u32 v) { pipe8(0x10), pipe32(address), pipe32(v); }

enum {
    BP_GENMODE = 0x00, BP_TREF0 = 0x28, BP_COPY_SRC = 0x49, BP_COPY_SIZE = 0x4A, BP_COPY_DST = 0x4B,
    BP_COPY_STRIDE = 0x4D, BP_COPY_YSCALE = 0x4E, BP_CLEAR_AR = 0x4F, BP_CLEAR_GB = 0x50, BP_CLEAR_Z = 0x51,
    BP_COPY = 0x52, BP_TX_MODE0 = 0x80, BP_TX_MODE1 = 0x84, BP_TX_IMAGE0 = 0x88, BP_TX_IMAGE3 = 0x94,
    BP_TEV_COLOR0 = 0xC0, BP_TEV_ALPHA0 = 0xC1,
};
enum { CP_VCD_LO = 0x50, CP_VCD_HI = 0x60, CP_VAT_A = 0x70, CP_ARRAY_BASE = 0xA0, CP_ARRAY_STRIDE = 0xB0 };
enum {
    XF_POSITION_MATRIX0 = 0x0000, XF_IDENTITY = 0x00F0, XF_COLORS = 0x1009, XF_COLOR0_CONTROL = 0x100E,
    XF_ALPHA0_CONTROL = 0x1010, XF_MATRIX_INDEX = 0x1018, XF_VIEWPORT = 0x101A, XF_PROJECTION = 0x1020,
    XF_TEXGENS = 0x103F, XF_TEXGEN0 = 0x1040,
};
enum { BP_ZMODE = 0x40, BP_SWAP0 = 0xF6, CP_MATRIX_INDEX = 0x30, MATRIX_IDENTITY = 60 };
enum { ARRAY_POSITION = 0, ARRAY_TEX0 = 4 };
enum { VAT_BACKGROUND = 0, VAT_QUAD = 1 };

static u8 s_xfb[2][SCREEN_W * SCREEN_H * 2] __attribute__((aligned(32)));
static const float s_positions[4][3] __attribute__((aligned(32))) = {
    {-QUAD_HALF, -QUAD_HALF, 0}, {QUAD_HALF, -QUAD_HALF, 0}, {QUAD_HALF, QUAD_HALF, 0}, {-QUAD_HALF, QUAD_HALF, 0}};
static const float s_texcoords[4][2] __attribute__((aligned(32))) = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
static u8 s_list[32] __attribute__((aligned(32)));
static float s_cos[360], s_sin[360];
static const Texture* s_texture;
static u32 s_frame;

/* The display list: the quad's four corners, each a position index and a texture index. */
static void buildList(void) {
    u32 n = 0;
    s_list[n++] = 0x80 | VAT_QUAD;   /* quads */
    s_list[n++] = 0;
    s_list[n++] = 4;
    for (u8 i = 0; i < 4; ++i) s_list[n++] = i, s_list[n++] = i;
    while (n < sizeof s_list) s_list[n++] = 0;   /* no-ops up to 32 bytes */
}

void drawInit(const Texture* texture) {
    s_texture = texture;
    const float c = 0.99984769516f, s = 0.01745240644f;   /* one degree */
    float x = 1.0f, y = 0.0f;
    for (u32 d = 0; d < 360; ++d) {
        s_cos[d] = x, s_sin[d] = y;
        const float nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    }
    buildList();
}

/* Position matrix 0: a turn by the angle, then a move to x, y. */
static void setPositionMatrix(float x, float y, u32 angle) {
    const float c = s_cos[angle % 360], s = s_sin[angle % 360];
    const float m[12] = {c, -s, 0, x, s, c, 0, y, 0, 0, 1, 0};
    loadXf(XF_POSITION_MATRIX0, 12, m);
}

/* What the SDK's GXInit would leave set, for a program that talks to the pipe alone: the
   viewport over the screen, colours and alphas from the vertices, identity swap tables, no
   depth test, and texture coordinates through the identity matrix (slot 60). */
static void setDefaults(void) {
    static const float viewport[6] = {SCREEN_W / 2, -SCREEN_H / 2, 16777215.0f,
                                      342 + SCREEN_W / 2, 342 + SCREEN_H / 2, 16777215.0f};
    static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    loadXf(XF_VIEWPORT, 6, viewport);
    loadXf(XF_IDENTITY, 12, identity);
    loadXfWord(XF_COLOR0_CONTROL, 1);
    loadXfWord(XF_ALPHA0_CONTROL, 1);
    for (u32 i = 0; i < 8; ++i) loadBp((BP_SWAP0 + i) << 24 | (i & 1 ? 2u | 3u << 2 : 0u | 1u << 2));
    loadBp(BP_ZMODE << 24);
    const u32 matrices = 0u | MATRIX_IDENTITY << 6 | MATRIX_IDENTITY << 12 | MATRIX_IDENTITY << 18 | MATRIX_IDENTITY << 24;
    loadCp(CP_MATRIX_INDEX, matrices);
    loadXfWord(XF_MATRIX_INDEX, matrices);
}

static void setProjection(void) {
    /* Orthographic over the screen in pixels: x right, y down. */
    const float p[6] = {2.0f / SCREEN_W, -1.0f, -2.0f / SCREEN_H, 1.0f, 1.0f, 0.0f};
    loadXf(XF_PROJECTION, 6, p);
    loadXfWord(XF_PROJECTION + 6, 1);
}

static void drawBackground(void) {
    static const u32 colours[4] = {0x102040FFu, 0x204080FFu, 0x603060FFu, 0x301830FFu};
    static const float xy[4][2] = {{0, 0}, {SCREEN_W, 0}, {SCREEN_W, SCREEN_H}, {0, SCREEN_H}};
    setPositionMatrix(0, 0, 0);
    loadBp(BP_GENMODE << 24 | 1u << 4);                       /* no texture coordinates, one colour */
    loadXfWord(XF_COLORS, 1);
    loadXfWord(XF_TEXGENS, 0);
    loadBp(BP_TREF0 << 24 | 7u | 0u << 7);                    /* no texture, colour channel 0 */
    loadBp(BP_TEV_COLOR0 << 24 | 15u << 12 | 15u << 8 | 15u << 4 | 10u);   /* rasterised colour */
    loadBp(BP_TEV_ALPHA0 << 24 | 7u << 13 | 7u << 10 | 7u << 7 | 5u << 4);
    loadCp(CP_VCD_LO, 1u << 9 | 1u << 13);                   /* position and colour 0 direct */
    loadCp(CP_VCD_HI, 0);
    loadCp(CP_VAT_A + VAT_BACKGROUND, 0x9u | 1u << 13 | 5u << 14);   /* xyz floats, RGBA8 */
    pipe8(0x80 | VAT_BACKGROUND);
    pipe16(4);
    for (int i = 0; i < 4; ++i) {
        pipeFloat(xy[i][0]), pipeFloat(xy[i][1]), pipeFloat(0.0f);
        pipe32(colours[i]);
    }
}

static void drawQuad(int x, int y, u32 angle) {
    const Texture* t = s_texture;
    setPositionMatrix((float)x, (float)y, angle);
    loadBp(BP_TX_MODE0 << 24 | 1u << 4 | 1u << 5);           /* clamped, linear filters */
    loadBp(BP_TX_MODE1 << 24);
    loadBp(BP_TX_IMAGE0 << 24 | (t->width - 1) | (t->height - 1) << 10 | t->format << 20);
    loadBp(BP_TX_IMAGE3 << 24 | physical(t->texels) >> 5);
    loadBp(BP_GENMODE << 24 | 1u | 0u << 4);                 /* one texture coordinate, no colour */
    loadXfWord(XF_COLORS, 0);
    loadXfWord(XF_TEXGENS, 1);
    loadXfWord(XF_TEXGEN0, 5u << 7);                          /* texture coordinate 0 as it comes */
    loadBp(BP_TREF0 << 24 | 0u | 0u << 3 | 1u << 6 | 7u << 7);   /* texture map 0, coordinate 0 */
    loadBp(BP_TEV_COLOR0 << 24 | 15u << 12 | 15u << 8 | 15u << 4 | 8u);    /* texture colour */
    loadBp(BP_TEV_ALPHA0 << 24 | 7u << 13 | 7u << 10 | 7u << 7 | 4u << 4);
    loadCp(CP_VCD_LO, 2u << 9);                               /* position by 8-bit index */
    loadCp(CP_VCD_HI, 2u);                                    /* texture coordinate 0 by 8-bit index */
    loadCp(CP_VAT_A + VAT_QUAD, 0x9u | 1u << 21 | 4u << 22);  /* xyz floats, st floats */
    loadCp(CP_ARRAY_BASE + ARRAY_POSITION, physical(s_positions));
    loadCp(CP_ARRAY_STRIDE + ARRAY_POSITION, sizeof s_positions[0]);
    loadCp(CP_ARRAY_BASE + ARRAY_TEX0, physical(s_texcoords));
    loadCp(CP_ARRAY_STRIDE + ARRAY_TEX0, sizeof s_texcoords[0]);
    pipe8(0x48);                                              /* vertex cache: new arrays */
    pipe8(0x40);                                              /* call the display list */
    pipe32(physical(s_list));
    pipe32(sizeof s_list);
}

/* The EFB to the next external framebuffer, clearing the EFB for the next frame. */
static void* copyToXfb(void) {
    u8* xfb = s_xfb[s_frame & 1];
    loadBp(BP_COPY_SRC << 24);
    loadBp(BP_COPY_SIZE << 24 | (SCREEN_W - 1) | (SCREEN_H - 1) << 10);
    loadBp(BP_COPY_DST << 24 | physical(xfb) >> 5);
    loadBp(BP_COPY_STRIDE << 24 | SCREEN_W * 2 / 32);
    loadBp(BP_COPY_YSCALE << 24 | 0x100);
    loadBp(BP_COPY << 24 | 1u << 11 | 1u << 14);              /* clear, to the external framebuffer */
    return xfb;
}

void drawFrame(int x, int y, u32 angle) {
    loadBp(BP_CLEAR_AR << 24 | 0xFF00u | 0x10u);              /* clear alpha 255, red 0x10 */
    loadBp(BP_CLEAR_GB << 24 | 0x2000u | 0x40u);              /* green 0x20, blue 0x40 */
    loadBp(BP_CLEAR_Z << 24 | 0xFFFFFFu);
    setDefaults();
    setProjection();
    drawBackground();
    drawQuad(x, y, angle);
    VISetNextFrameBuffer(copyToXfb());
    ++s_frame;
}
