/* The player loop of a game in a co-op level, at the game's own addresses: a level start, then
   every frame (about 60 a second) the player objects' main and display routines through their
   pointers, each frame ended through VISetNextFrameBuffer. The own player walks along x one
   unit a frame, then stands at 240; the program reports where its own player and the partner's figure stand and resets the console after
   the last frame. */
#include "../e2e/guest.h"
#include "../sched/os_threads.h"

#define TICKS_PER_MS 40500
#define FRAMES 420
#define WALK 240

#define SDK __attribute__((noinline, noipa, used))

/* Ends the frame: the runtime's handler hands it to the frontend. */
SDK void VISetNextFrameBuffer(void* fb) { (void)fb; }

typedef void (*Routine)(void* object);
struct Object {
    unsigned pad[4];
    Routine main;
    Routine display;
};

static unsigned char s_data[2][0x500] __attribute__((aligned(32)));
static unsigned char s_entity[2][0x40] __attribute__((aligned(32)));
static struct Object s_object[2];
static OSAlarm s_tick;
static OSThreadQueue s_queue;

void level_start(void);
void player_main(void* object);
void player_display(void* object);

#define U16(a) (*(volatile unsigned short*)(a))
#define U32(a) (*(volatile unsigned*)(a))
#define F32(a) (*(volatile float*)(a))

static void ticked(OSAlarm* alarm, void* context) {
    (void)alarm, (void)context;
    OSWakeupThread(&s_queue);
}

int main(void) {
    __OSThreadInit();
    U16(0x803AD820) = 5;        /* level 5 */
    U32(0x803AD818) = 16;       /* in play */
    U32(0x803AD828) = 2;        /* player 1 chose character 2 */
    for (int slot = 0; slot < 2; ++slot) {
        U32(0x801E7728 + 4 * slot) = (unsigned)s_data[slot];
        U32(0x801E7768 + 4 * slot) = (unsigned)s_entity[slot];
        U32(0x801E7788 + 4 * slot) = (unsigned)&s_object[slot];
        s_data[slot][1] = (unsigned char)(2 + slot);
        s_object[slot].main = player_main;
        s_object[slot].display = player_display;
    }
    level_start();
    OSReport("player loop runs\n");
    OSSetPeriodicAlarm(&s_tick, OSGetTime(), 16 * TICKS_PER_MS, ticked);
    for (int frame = 1; frame <= FRAMES; ++frame) {
        OSSleepThread(&s_queue);
        float* own = (float*)(s_entity[0] + 0x14);
        *own = (float)(frame < WALK ? frame : WALK);
        for (int slot = 0; slot < 2; ++slot) s_object[slot].main(&s_object[slot]);
        for (int slot = 0; slot < 2; ++slot) s_object[slot].display(&s_object[slot]);
        VISetNextFrameBuffer(0);
        OSReport("frame %d: own %d partner %d\n", frame, (int)*own, (int)*(float*)(s_entity[1] + 0x14));
    }
    OSReport("player loop ends\n");
    OSResetSystem(0, 0, 0);
    return 0;
}
