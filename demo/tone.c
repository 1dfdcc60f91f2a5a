/* A 500 Hz tone the way the sound library plays one: a sine in ARAM, a PCM16 voice mixed by
   the DSP's command lists, 5 ms a list, into two 100 ms buffers of whole periods that the
   audio DMA plays by turns. The audio DMA plays a buffer at most four times in a row, so a
   game that swaps late stays in tone for 400 ms. */
#include "demo.h"

typedef volatile u16 reg16;
typedef volatile u32 reg32;
#define DSP16 ((reg16*)0xCC005000)
#define DSP32 ((reg32*)0xCC005000)
enum { MAIL_IN = 0, MAIL_OUT = 1 };   /* 32-bit mailboxes */
enum { CONTROL = 5, AI_START_HI = 0x18, AI_START_LO = 0x19, AI_CONTROL = 0x1B };
enum { AI_INTERRUPT = 0x08 };

#define PERIOD 64                       /* samples: 32000 Hz / 500 Hz */
#define LIST_SAMPLES 160                /* 5 ms */
#define BUFFER_LISTS 20                 /* 100 ms, 50 periods */
#define BUFFER_SAMPLES (BUFFER_LISTS * LIST_SAMPLES)
#define WAVE_SAMPLES (2 * BUFFER_SAMPLES)
#define ARAM_WAVE 0x10000u
#define AMPLITUDE 12000.0f

static short s_wave[WAVE_SAMPLES] __attribute__((aligned(32)));
static short s_out[2][BUFFER_SAMPLES * 2] __attribute__((aligned(32)));
static u16 s_voice[96] __attribute__((aligned(32)));
static u16 s_list[32] __attribute__((aligned(32)));
static u16 s_buses[27] __attribute__((aligned(32)));   /* command 0's table: all zero */
static int s_scratch[LIST_SAMPLES] __attribute__((aligned(32)));
static u32 s_playing;

static void mail(u32 m) {
    MEMORY_BARRIER();
    DSP32[MAIL_IN] = m;
}
static u32 reply(void) {
    while (!(DSP16[2] & 0x8000)) {}
    const u32 m = DSP32[MAIL_OUT];
    MEMORY_BARRIER();
    return m;
}
static void set32(u16* w, u32 i, u32 v) {
    w[i] = (u16)(v >> 16);
    w[i + 1] = (u16)v;
}

/* One period of the sine by turning a unit vector: cos and sin of 2 pi / 64. */
static void makeWave(void) {
    const float c = 0.99518472667f, s = 0.09801714033f;
    float x = 1.0f, y = 0.0f;
    for (u32 k = 0; k < PERIOD; ++k) {
        s_wave[k] = (short)(AMPLITUDE * y);
        const float nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
    }
    for (u32 k = PERIOD; k < WAVE_SAMPLES; ++k) s_wave[k] = s_wave[k - PERIOD];
}

/* One command list: the bus table, the voice, then mix 160 samples into out. */
static int mixList(short* out) {
    u32 n = 0;
    s_list[n++] = 0;
    set32(s_list, n, physical(s_buses)), n += 2;
    s_list[n++] = 2;
    set32(s_list, n, physical(s_voice)), n += 2;
    s_list[n++] = 3;
    s_list[n++] = 14;
    set32(s_list, n, physical(s_scratch)), n += 2;
    set32(s_list, n, physical(out)), n += 2;
    s_list[n++] = 15;
    mail(0xBABE0000 | n);
    mail(physical(s_list));
    return reply() == 0xDCD10002;
}

void toneStart(void) {
    makeWave();
    ARStartDMA(0, physical(s_wave), ARAM_WAVE, sizeof s_wave);

    DSP16[CONTROL] = 1;
    reply();
    mail(0x80F3D001);
    mail(0x00000010);
    reply();

    s_voice[4] = 2;           /* one input sample per output sample */
    s_voice[7] = 1;           /* running */
    s_voice[9] = 0x8000;      /* bus 0 (left) at 1.0 */
    s_voice[11] = 0x8000;     /* bus 1 (right) at 1.0 */
    s_voice[50] = 0x8000;     /* envelope 1.0 */
    s_voice[56] = 10;         /* PCM16 */
    set32(s_voice, 59, ARAM_WAVE / 2 + WAVE_SAMPLES - 1);
    set32(s_voice, 61, ARAM_WAVE / 2);
    u32 good = 0;
    for (u32 b = 0; b < 2; ++b)
        for (u32 f = 0; f < BUFFER_LISTS; ++f) good += (u32)mixList(s_out[b] + 2 * LIST_SAMPLES * f);
    OSReport("demo: tone of 500 Hz mixed by the DSP, %u of %u command lists done\n", good, 2 * BUFFER_LISTS);

    MEMORY_BARRIER();
    DSP16[AI_START_HI] = (u16)(physical(s_out[0]) >> 16);
    DSP16[AI_START_LO] = (u16)(physical(s_out[0]) & 0xFFE0);
    DSP16[AI_CONTROL] = sizeof s_out[0] / 32;
    AIStartDMA();
}

void toneService(void) {
    const u16 control = DSP16[CONTROL];
    if (!(control & AI_INTERRUPT)) return;
    DSP16[CONTROL] = (u16)((control & ~0xA8u) | AI_INTERRUPT);   /* acknowledge the audio interrupt alone */
    s_playing ^= 1;
    DSP16[AI_START_HI] = (u16)(physical(s_out[s_playing]) >> 16);
    DSP16[AI_START_LO] = (u16)(physical(s_out[s_playing]) & 0xFFE0);
}
