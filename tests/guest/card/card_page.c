/* Writes one page of the slot A memory card and reads it back, driving EXI channel 0
   through its registers as the SDK's card code does: chip select, immediate transfers of
   the command bytes, DMA of the page, deselect. A second run finds what the first wrote. */
#define SDK __attribute__((noinline, noipa, used))

SDK void OSReport(const char* fmt, ...) { (void)fmt; }
SDK void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset; (void)code; (void)forceMenu; for (;;) {} }

typedef volatile unsigned int reg;
#define EXI0 ((reg*)0xCC006800)
enum { CSR, MAR, LENGTH, CR, DATA };
enum { READ, WRITE };

#define PAGE_ADDR 0xA180u   /* block 5, the first file block, page 3 */
#define CLOCK (3u << 4)
#define MASKS 0x405u        /* the interrupt masks, kept across chip-select changes */

static unsigned char page[128] __attribute__((aligned(32)));
static unsigned char back[128] __attribute__((aligned(32)));

static void select_card(void) { EXI0[CSR] = (EXI0[CSR] & MASKS) | CLOCK | 1u << 7; }
static void deselect(void) { EXI0[CSR] = (EXI0[CSR] & MASKS) | CLOCK; }
static void wait_transfer(void) {
    while (EXI0[CR] & 1) {}
}

static unsigned imm(unsigned data, unsigned len, unsigned dir) {
    EXI0[DATA] = data;
    EXI0[CR] = (len - 1) << 4 | dir << 2 | 1;
    wait_transfer();
    return EXI0[DATA];
}

static void dma(void* buf, unsigned len, unsigned dir) {
    EXI0[MAR] = (unsigned)buf & 0x03FFFFE0;
    EXI0[LENGTH] = len;
    EXI0[CR] = dir << 2 | 2 | 1;
    wait_transfer();
}

/* A read or page-write command with its four address bytes. */
static void command(unsigned cmd, unsigned a) {
    imm(cmd << 24 | ((a >> 17) & 0x3F) << 16 | ((a >> 9) & 0xFF) << 8 | ((a >> 7) & 3), 4, WRITE);
    imm((a & 0x7F) << 24, 1, WRITE);
}

static void read_page(void) {
    select_card();
    command(0x52, PAGE_ADDR);
    dma(back, sizeof back, READ);
    deselect();
}

static unsigned char pattern(unsigned run, unsigned i) { return (unsigned char)(run + 3 * i); }

static int holds(unsigned run) {
    for (unsigned i = 0; i < sizeof back; ++i)
        if (back[i] != pattern(run, i)) return 0;
    return 1;
}

int main(void) {
    OSReport("slot A attached %u\n", (EXI0[CSR] >> 12) & 1);
    select_card();
    imm(0, 2, WRITE);
    OSReport("card id %08X\n", imm(0, 4, READ));
    deselect();

    read_page();
    unsigned run = 1;
    if (back[0] == 0xFF) {
        OSReport("page is empty\n");
    } else {
        OSReport("page holds run %u: %s\n", back[0], holds(back[0]) ? "intact" : "damaged");
        run = back[0] + 1u;
    }

    /* Card interrupts on, so the commit of the write shows as a device interrupt. */
    select_card();
    imm(0x81010000, 2, WRITE);
    deselect();

    for (unsigned i = 0; i < sizeof page; ++i) page[i] = pattern(run, i);
    select_card();
    command(0xF2, PAGE_ADDR);
    dma(page, sizeof page, WRITE);
    deselect();
    OSReport("wrote run %u, device interrupt %u\n", run, (EXI0[CSR] >> 1) & 1);
    EXI0[CSR] = (EXI0[CSR] & MASKS) | CLOCK | 2;

    for (unsigned i = 0; i < sizeof back; ++i) back[i] = 0;
    read_page();
    OSReport("read back %s\n", holds(run) ? "matches" : "differs");
    OSResetSystem(0, 0, 0);
    return 0;
}
