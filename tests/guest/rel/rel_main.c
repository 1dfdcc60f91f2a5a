/* main.dol of the REL test: links a REL module that it carries, in place, with its own
   OSLink, then calls into it through function pointers; the module calls back into
   main.dol directly. */
#include "../e2e/guest.h"
#include "os_link.h"

typedef unsigned u32;
typedef unsigned char u8;

struct ModuleOps {
    int (*mix)(int a, int b);
    const char* (*greet)(void);
    u32 (*sum)(const u32* p, int n);
};

extern u8 relBlob[];
static u8 relBss[4096] __attribute__((aligned(32)));
static const struct ModuleOps* s_ops;

#define RD32(p) (*(volatile u32*)(p))

__attribute__((noinline)) int hostSquare(int x) { return x * x; }
__attribute__((noinline)) void registerModule(const struct ModuleOps* ops) { s_ops = ops; }
__attribute__((noinline)) void moduleReport(const char* what, int a, int b) { OSReport("%s: %d %d\n", what, a, b); }

int main(void) {
    u8* rel = relBlob;
    int linked = OSLink(rel, relBss);
    OSReport("linked %d module %u\n", linked, RD32(rel));
    relProlog(rel)();
    if (!s_ops) {
        OSReport("module did not register\n");
    } else {
        static const u32 words[] = {3, 1, 4, 1, 5, 9, 2, 6};
        OSReport("mix %d %d\n", s_ops->mix(3, 4), s_ops->mix(-7, 12));
        OSReport("greet %s\n", s_ops->greet());
        OSReport("sum %u\n", s_ops->sum(words, 8));
    }
    OSResetSystem(0, 0, 0);
    return 0;
}
