/* Plays one PCM16 voice through the DSP as the sound library drives it: the waveform goes
   to ARAM by ARAM DMA, the microcode is started through the mailboxes, each 5 ms frame's
   command list mixes the voice (left at full volume, right at half) into an output buffer,
   and the audio DMA then streams the whole buffer. The program ends at the first audio DMA
   interrupt, when the block has reached the audio output. */
#define SDK __attribute__((noinline, noipa, used))

typedef volatile unsigned short reg16;
typedef volatile unsigned int reg32;
#define DSP16 ((reg16*)0xCC005000)
#define DSP32 ((reg32*)0xCC005000)
enum { MAIL_IN = 0, MAIL_OUT = 1 };             /* 32-bit mailboxes */
enum { CONTROL = 5, AI_START_HI = 0x18, AI_START_LO = 0x19, AI_CONTROL = 0x1B };

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset; (void)code; (void)forceMenu; for (;;) {} }
SDK void ARStartDMA(unsigned type, unsigned mainmem, unsigned aram, unsigned length) {
    (void)type; (void)mainmem; (void)aram; (void)length;
}
SDK void AIStartDMA(void) { DSP16[AI_CONTROL] |= 0x8000; }
SDK unsigned OSEnableInterrupts(void) { return 0; }

#define FRAMES 50
#define SAMPLES (FRAMES * 160)
#define ARAM_WAVE 0x10000u

static short wave[SAMPLES] __attribute__((aligned(32)));
static short out[SAMPLES * 2] __attribute__((aligned(32)));
static unsigned short voice[96] __attribute__((aligned(32)));
static unsigned short list[32] __attribute__((aligned(32)));
static unsigned short buses[27] __attribute__((aligned(32)));   /* command 0's table: all zero */
static int scratch[160] __attribute__((aligned(32)));

/* A sawtooth near 300 Hz over the whole 16-bit range; the checker computes the same. */
static short sample(unsigned k) { return (short)((int)((k * 613u) & 0xFFFF) - 32768); }

static unsigned phys(const void* p) { return (unsigned)p & 0x01FFFFFF; }

/* The DSP reads and writes main memory behind the compiler's back: memory is in place before
   each mail and read afresh after each reply (the SDK flushes the data cache there). */
#define MEMORY_BARRIER() __asm__ volatile("" ::: "memory")

static void mail(unsigned m) {
    MEMORY_BARRIER();
    DSP32[MAIL_IN] = m;
}
static unsigned reply(void) {
    while (!(DSP16[2] & 0x8000)) {}
    unsigned m = DSP32[MAIL_OUT];
    MEMORY_BARRIER();
    return m;
}

static void set32(unsigned short* w, unsigned i, unsigned v) {
    w[i] = (unsigned short)(v >> 16);
    w[i + 1] = (unsigned short)v;
}

int main(void) {
    OSEnableInterrupts();   /* the audio DMA interrupt's host part runs at this program's safe points */
    for (unsigned k = 0; k < SAMPLES; ++k) wave[k] = sample(k);
    ARStartDMA(0, phys(wave), ARAM_WAVE, sizeof wave);

    DSP16[CONTROL] = 1;
    OSReport("reset mail %08X\n", reply());
    mail(0x80F3D001);
    mail(0x00000010);
    OSReport("microcode reply %08X\n", reply());

    voice[4] = 2;           /* one input sample per output sample */
    voice[7] = 1;           /* running */
    voice[9] = 0x8000;      /* bus 0 (left) at 1.0 */
    voice[11] = 0x4000;     /* bus 1 (right) at 0.5 */
    voice[50] = 0x8000;     /* envelope 1.0 */
    voice[56] = 10;         /* PCM16 */
    set32(voice, 59, ARAM_WAVE / 2 + SAMPLES - 1);
    set32(voice, 61, ARAM_WAVE / 2);

    unsigned bad = 0;
    for (unsigned f = 0; f < FRAMES; ++f) {
        unsigned n = 0;
        list[n++] = 0;
        set32(list, n, phys(buses)), n += 2;
        list[n++] = 2;
        set32(list, n, phys(voice)), n += 2;
        list[n++] = 3;
        list[n++] = 14;
        set32(list, n, phys(scratch)), n += 2;
        set32(list, n, phys(out + 320 * f)), n += 2;
        list[n++] = 15;
        mail(0xBABE0000 | n);
        mail(phys(list));
        if (reply() != 0xDCD10002) ++bad;
    }
    OSReport("mixed %u frames, %u bad replies, voice running %u\n", FRAMES, bad, voice[7]);

    MEMORY_BARRIER();
    DSP16[AI_START_HI] = (unsigned short)(phys(out) >> 16);
    DSP16[AI_START_LO] = (unsigned short)(phys(out) & 0xFFE0);
    DSP16[AI_CONTROL] = sizeof out / 32;
    AIStartDMA();
    while (!(DSP16[CONTROL] & 0x08)) {}
    OSReport("audio DMA interrupt\n");
    OSResetSystem(0, 0, 0);
    return 0;
}
