/* Writes one page of the slot A memory card and reads it back, driving EXI channel 0
   through its registers as the SDK's card code does. A second run finds what the first
   wrote. */
#include "card_exi.h"

#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset; (void)code; (void)forceMenu; for (;;) {} }

#define PAGE_ADDR 0xA180u   /* block 5, the first file block, page 3 */

static unsigned char page[CARD_PAGE] __attribute__((aligned(32)));
static unsigned char back[CARD_PAGE] __attribute__((aligned(32)));

static unsigned char pattern(unsigned run, unsigned i) { return (unsigned char)(run + 3 * i); }

static int holds(unsigned run) {
    for (unsigned i = 0; i < sizeof back; ++i)
        if (back[i] != pattern(run, i)) return 0;
    return 1;
}

int main(void) {
    OSReport("slot A attached %u\n", (EXI0[EXI_CSR] >> 12) & 1);
    card_select();
    card_imm(0, 2, EXI_WRITE);
    OSReport("card id %08X\n", card_imm(0, 4, EXI_READ));
    card_deselect();

    card_read_page(PAGE_ADDR, back);
    unsigned run = 1;
    if (back[0] == 0xFF) {
        OSReport("page is empty\n");
    } else {
        OSReport("page holds run %u: %s\n", back[0], holds(back[0]) ? "intact" : "damaged");
        run = back[0] + 1u;
    }

    /* Card interrupts on, so the commit of the write shows as a device interrupt. */
    card_select();
    card_imm(0x81010000, 2, EXI_WRITE);
    card_deselect();

    for (unsigned i = 0; i < sizeof page; ++i) page[i] = pattern(run, i);
    card_write_page(PAGE_ADDR, page);
    OSReport("wrote run %u, device interrupt %u\n", run, (EXI0[EXI_CSR] >> 1) & 1);
    EXI0[EXI_CSR] = (EXI0[EXI_CSR] & CARD_MASKS) | CARD_CLOCK | 2;

    for (unsigned i = 0; i < sizeof back; ++i) back[i] = 0;
    card_read_page(PAGE_ADDR, back);
    OSReport("read back %s\n", holds(run) ? "matches" : "differs");
    OSResetSystem(0, 0, 0);
    return 0;
}
