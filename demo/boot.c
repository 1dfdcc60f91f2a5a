/* The demo's main.dol: loads its REL module from the disc, links it with its own OSLink, as
   the game links its levels, and hands over to the module's prolog, where the demo runs. */
#include "demo.h"
#include "../tests/guest/dvd/dvd.h"
#include "../tests/guest/rel/os_link.h"
#include "../tests/guest/sched/os_threads.h"

#define MODULE_PATH "demo.rel"

static u8 s_module[0x10000] __attribute__((aligned(32)));
static u8 s_moduleBss[0x180000] __attribute__((aligned(32)));

#define RD32(p) (*(volatile u32*)(p))

int main(void) {
    __OSThreadInit();
    OSEnableInterrupts();
    PADInit();
    int length = readDiscFile(MODULE_PATH, s_module, sizeof s_module);
    if (length < 0) {
        OSReport("demo: cannot read %s from the disc\n", MODULE_PATH);
        OSResetSystem(0, 0, 0);
    }
    const u32 bss = RD32(s_module + 0x20);
    if (bss > sizeof s_moduleBss) {
        OSReport("demo: %s needs %u bytes of bss, more than the %u here\n", MODULE_PATH, bss, (u32)sizeof s_moduleBss);
        OSResetSystem(0, 0, 0);
    }
    if (!OSLink(s_module, s_moduleBss)) {
        OSReport("demo: cannot link %s\n", MODULE_PATH);
        OSResetSystem(0, 0, 0);
    }
    OSReport("demo: module %u linked from %s, %d bytes\n", RD32(s_module), MODULE_PATH, length);
    relProlog(s_module)();
    OSResetSystem(0, 0, 0);
    return 0;
}

int readDiscFile(const char* path, void* buf, u32 room) {
    DVDFileInfo file;
    if (!DVDOpen(path, &file)) return -1;
    const u32 rounded = (file.length + 31) & ~31u;
    if (rounded > room) return -1;
    const int n = DVDReadPrio(&file, buf, (int)rounded, 0, 2);
    return n < 0 ? -1 : (int)file.length;
}
