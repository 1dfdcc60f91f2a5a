/* Retrace interrupts, an audio DMA stream swapped between two buffers by the audio interrupt,
   and ARAM DMA both ways. Every line it prints comes in one order only; the audio goes to the
   ZPR_AUDIO_DUMP file. */
#include "../e2e/guest.h"
#include "devices.h"

#define BLOCK_BYTES 640 /* 160 frames, 5 ms */

AIDCallback g_aiCallback;
static short s_buffers[2][BLOCK_BYTES / 2] __attribute__((aligned(32)));
static unsigned char s_toAram[64] __attribute__((aligned(32)));
static unsigned char s_fromAram[64] __attribute__((aligned(32)));
static volatile int s_retraces, s_audioRounds, s_aramDone;
static int s_next;

static void retrace(int n, void* context) {
    (void)n, (void)context;
    ++s_retraces;
}

static void aramDone(int n, void* context) {
    (void)n, (void)context;
    s_aramDone = 1;
}

/* Each audio interrupt hands the DMA the other buffer. */
static void audioRound(void) {
    s_next ^= 1;
    AIInitDMA((unsigned)s_buffers[s_next], BLOCK_BYTES);
    ++s_audioRounds;
}

int main(void) {
    /* Buffer 0: frames (0x1000, 0x2000); buffer 1: frames (0x0400, 0x0800). */
    for (int i = 0; i < BLOCK_BYTES / 2; i += 2) {
        s_buffers[0][i] = 0x1000, s_buffers[0][i + 1] = 0x2000;
        s_buffers[1][i] = 0x0400, s_buffers[1][i + 1] = 0x0800;
    }
    __OSSetInterruptHandler(24, retrace);
    __OSSetInterruptHandler(6, aramDone);
    OSEnableInterrupts();

    VIInit();
    while (s_retraces < 6) {}
    OSReport("six retraces\n");

    AIInit(0);
    g_aiCallback = audioRound;
    AIInitDMA((unsigned)s_buffers[0], BLOCK_BYTES);
    AIStartDMA();
    while (s_audioRounds < 40) {}
    AIStopDMA();
    OSReport("forty audio rounds\n");

    __ARChecksize();
    for (int i = 0; i < 64; ++i) s_toAram[i] = (unsigned char)(i * 7 + 1);
    ARStartDMA(0, (unsigned)s_toAram, 0x00FFFFE0, 64);   /* across the end of ARAM */
    while (!s_aramDone) {}
    s_aramDone = 0;
    ARStartDMA(1, (unsigned)s_fromAram, 0x01FFFFE0, 64); /* the same place, by its wrapped address */
    while (!s_aramDone) {}
    int same = 1;
    for (int i = 0; i < 64; ++i) same &= s_fromAram[i] == s_toAram[i];
    OSReport("ARAM round trip across the wrap: %s\n", same ? "same bytes" : "different");
    OSResetSystem(0, 0, 0);
    return 0;
}
