/* The demo, a REL module that main.dol links at run time: it reads a text and a texture
   from the disc, plays a tone, turns a textured quad on a thread of its own, moves it with
   pad 0, pauses on START and keeps a counter on the memory card, saved on A. */
#include "demo.h"
#include "../tests/guest/card/card_exi.h"

#define COUNTER_PAGE 0xA180u   /* block 5, the first file block, page 3 */
#define STEP 4                 /* pixels a frame while the pad is held */
#define HALF 64

static const char kCardMagic[8] = {'Z', 'P', 'R', 'X', 'D', 'E', 'M', 'O'};

static char s_text[256] __attribute__((aligned(32)));
static u8 s_page[CARD_PAGE] __attribute__((aligned(32)));
static Texture s_texture;

static void showMessage(void) {
    const int n = readDiscFile("demo/hello.txt", s_text, sizeof s_text - 32);
    if (n < 0) {
        OSReport("demo: demo/hello.txt is missing from the disc\n");
        return;
    }
    s_text[n] = 0;
    OSReport("demo: demo/hello.txt says: %s", s_text);
}

/* A checksum the test computes again from the texture it made. */
static u32 texelSum(const Texture* t) {
    u32 h = 0;
    for (u32 i = 0; i < 2 * t->width * t->height; ++i) h = h * 31 + t->texels[i];
    return h;
}

static int sameMagic(void) {
    for (int i = 0; i < 8; ++i)
        if (s_page[i] != (u8)kCardMagic[i]) return 0;
    return 1;
}

static u32 readCounter(void) {
    card_read_page(COUNTER_PAGE, s_page);
    if (!sameMagic()) {
        OSReport("demo: the memory card holds no counter yet\n");
        return 0;
    }
    const u32 counter = (u32)s_page[8] << 24 | (u32)s_page[9] << 16 | (u32)s_page[10] << 8 | s_page[11];
    OSReport("demo: the memory card holds counter %u\n", counter);
    return counter;
}

static void saveCounter(u32 counter) {
    for (u32 i = 0; i < CARD_PAGE; ++i) s_page[i] = i < 8 ? (u8)kCardMagic[i] : 0;
    s_page[8] = (u8)(counter >> 24), s_page[9] = (u8)(counter >> 16);
    s_page[10] = (u8)(counter >> 8), s_page[11] = (u8)counter;
    card_write_page(COUNTER_PAGE, s_page);
    OSReport("demo: counter %u saved to the memory card\n", counter);
}

static long long timebase(void) { return OSGetTime(); }

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void run(void) {
    showMessage();
    if (loadTexture("demo/quad.gvr.prs", &s_texture))
        OSReport("demo: texture %ux%u (format %u) from demo/quad.gvr.prs, checksum %08X\n", s_texture.width,
                 s_texture.height, s_texture.format, texelSum(&s_texture));
    else
        OSReport("demo: demo/quad.gvr.prs is not a texture the demo can draw\n");
    u32 counter = readCounter();
    toneStart();
    drawInit(&s_texture);
    animationStart();

    int x = SCREEN_W / 2, y = SCREEN_H / 2, paused = 0, moving = 0;
    u16 held = 0;
    const long long period = TIMEBASE_HZ / 60;
    long long next = timebase();
    for (;;) {
        PADStatus pads[4];
        PADRead(pads);
        const u16 buttons = pads[0].err == 0 ? pads[0].button : 0;
        const u16 pressed = (u16)(buttons & ~held);
        held = buttons;
        if (pressed & PAD_START) {
            paused = !paused;
            animationPause(paused);
            OSReport("demo: %s\n", paused ? "paused" : "running again");
        }
        if (pressed & PAD_A) saveCounter(++counter);
        int dx = 0, dy = 0;
        if (!paused) {
            dx = (buttons & PAD_RIGHT ? STEP : 0) - (buttons & PAD_LEFT ? STEP : 0) + pads[0].stickX / 32;
            dy = (buttons & PAD_DOWN ? STEP : 0) - (buttons & PAD_UP ? STEP : 0) - pads[0].stickY / 32;
        }
        if (dx || dy) {
            x = clamp(x + dx, HALF, SCREEN_W - HALF);
            y = clamp(y + dy, HALF, SCREEN_H - HALF);
            moving = 1;
        } else if (moving) {
            moving = 0;
            OSReport("demo: the quad stops at %d, %d\n", x, y);
        }
        toneService();
        drawFrame(x, y, animationAngle());
        next += period;
        while (timebase() < next) {}
    }
}

void _prolog(void) { run(); }
void _epilog(void) {}
void _unresolved(void) {}
