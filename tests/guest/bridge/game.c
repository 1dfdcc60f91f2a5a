/* The bridge's test game. The same source is built twice: for the GameCube (PowerPC, with
   sites.s beside it) and as the stand-in of the PC release (32-bit x86, with
   modhost/bridge/pc/sites.s). Mods write its variables and patch the instructions that the
   assembly files mark; the map joins the two builds by their symbol names. The GameCube
   build carries a REL module (stage.s), which it links, runs, unlinks and links again; the
   PC release has that module's code in its executable. */
#include "../rel/os_link.h"

void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

/* The sites mods change, in the assembly file of each machine (plain C would be inlined). */
int site_scale(int v);          /* v * 3 */
int site_hook(int a, int b);    /* a * b: what g_hook holds until a mod puts its own function there */
int site_limit(void);           /* 5, as an immediate */
int site_check(int v);          /* 2 when v is 0, else 1: a conditional jump */
int site_tick(int v);           /* v + 1: a mod inserts a call before its first instruction */

unsigned int g_counter = 7;
unsigned short g_table[4] = {0x1111, 0x2222, 0x3333, 0x4444};
char g_name[8] = "zephyr";
unsigned int g_copies[2];       /* a mod copies an instruction byte and an image byte here */
int (*g_hook)(int a, int b) = site_hook;
unsigned int g_calls;           /* a mod's inserted call counts itself here */

int game_add(int a, int b) { return a + b; }

/* The REL module's sites, as the table its prolog registers lists them. */
struct StageOps {
    int (*limit)(void);
    int (*check)(int v);
    int (*scale)(int v);
    int (*tick)(int v);
    const unsigned int* value;   /* a variable of the module */
};

extern unsigned char relBlob[], relBlobEnd[];
static unsigned char s_stage[0x400] __attribute__((aligned(32)));   /* where the module is linked */
static unsigned char s_stageBss[32] __attribute__((aligned(32)));
static const struct StageOps* s_stageOps;

__attribute__((noinline)) void stage_register(const struct StageOps* ops) { s_stageOps = ops; }

/* The SDK's unlink: the module's memory stays as it is. */
__attribute__((noinline, noipa)) int OSUnlink(unsigned char* module) {
    (void)module;
    return 1;
}

/* Links a fresh copy of the module, prints what its sites compute, and unlinks it. */
static void run_stage(int pass) {
    const unsigned length = (unsigned)(relBlobEnd - relBlob);
    if (length > sizeof s_stage) {
        OSReport("stage module too big: %u bytes\n", length);
        return;
    }
    for (unsigned k = 0; k < length; ++k) s_stage[k] = relBlob[k];
    s_stageOps = 0;
    if (!OSLink(s_stage, s_stageBss)) return;
    relProlog(s_stage)();
    const struct StageOps* ops = s_stageOps;
    int ticks = 0;
    for (int k = 0; k < 3; ++k) ticks = ops->tick(ticks);
    const int limit = ops->limit(), zero = ops->check(0), seven = ops->check(7), scaled = ops->scale(5);
    OSReport("stage %d: limit %d check %d %d scale %d tick %d value %u calls %u\n", pass, limit, zero, seven, scaled, ticks,
             *ops->value, g_calls);
    OSUnlink(s_stage);
}

int main(void) {
    OSReport("counter %u\n", g_counter);
    OSReport("table %04x %04x %04x %04x\n", g_table[0], g_table[1], g_table[2], g_table[3]);
    OSReport("name %s\n", g_name);
    OSReport("copies %02x %02x\n", g_copies[0], g_copies[1]);
    OSReport("add %d scale %d\n", game_add(2, 3), site_scale(5));
    int first = g_hook(4, 6);
    int second = g_hook(1, 2);
    OSReport("hook %d %d\n", first, second);
    OSReport("limit %d\n", site_limit());
    int zero = site_check(0);
    int seven = site_check(7);
    OSReport("check %d %d\n", zero, seven);
    int ticks = 0;
    for (int k = 0; k < 3; ++k) ticks = site_tick(ticks);
    OSReport("tick %d calls %u\n", ticks, g_calls);
    run_stage(1);
    run_stage(2);
    OSResetSystem(0, 0, 0);
    return 0;
}
