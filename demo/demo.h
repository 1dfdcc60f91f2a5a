/* What the demo's main.dol and its REL module share: the SDK functions main.dol carries and
   the module calls, and the module's parts. */
#pragma once

typedef unsigned u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef signed char s8;

void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);
long long OSGetTime(void);
void VISetNextFrameBuffer(void* fb);
void ARStartDMA(u32 type, u32 mainmem, u32 aram, u32 length);
void AIStartDMA(void);

typedef struct PADStatus {
    u16 button;
    s8 stickX, stickY, substickX, substickY;
    u8 triggerL, triggerR, analogA, analogB;
    s8 err;
} PADStatus;
enum {
    PAD_LEFT = 0x0001, PAD_RIGHT = 0x0002, PAD_DOWN = 0x0004, PAD_UP = 0x0008,
    PAD_A = 0x0100, PAD_B = 0x0200, PAD_START = 0x1000,
};
int PADInit(void);
u32 PADRead(PADStatus* status);

#define TIMEBASE_HZ 40500000u
#define SCREEN_W 640
#define SCREEN_H 480

static inline u32 physical(const void* p) { return (u32)p & 0x01FFFFFF; }

/* The DSP and the ARAM read and write main memory behind the compiler's back. */
#define MEMORY_BARRIER() __asm__ volatile("" ::: "memory")

/* assets.c: the disc's files. */
typedef struct Texture {
    u32 width, height, format;
    const u8* texels;   /* 32-byte aligned, in the console's tiled order */
} Texture;
/* Reads a whole file into buf (32-byte aligned, room for the length rounded up to 32);
   returns its length, or -1. */
int readDiscFile(const char* path, void* buf, u32 room);
/* The texture of a PRS-packed GVR file; 0 when it cannot be read. */
int loadTexture(const char* path, Texture* texture);

/* tone.c: a tone through the DSP's voice mixer into two buffers the audio DMA alternates. */
void toneStart(void);
/* Hands the audio DMA the other buffer when it has taken the last one. */
void toneService(void);

/* animate.c: a thread that turns the quad, woken by a periodic alarm. */
void animationStart(void);
/* The quad's angle in steps of a degree, 0-359. */
u32 animationAngle(void);
/* Pauses and resumes the alarm that paces the animation. */
void animationPause(int paused);

/* draw.c: one frame of GX commands through the write-gather pipe. */
void drawInit(const Texture* texture);
void drawFrame(int x, int y, u32 angle);
