/*
 * Brackets each page transfer in chip select: command and address bytes go out by immediate
 * transfers, then 128 bytes by DMA. Every transfer spins until bit 0 of EXI_CR clears, so the next
 * step never starts while one is running.
 */
#include "card_exi.h"

void card_select(void) { EXI0[EXI_CSR] = (EXI0[EXI_CSR] & CARD_MASKS) | CARD_CLOCK | 1u << 7; }
void card_deselect(void) { EXI0[EXI_CSR] = (EXI0[EXI_CSR] & CARD_MASKS) | CARD_CLOCK; }

static void wait_transfer(void) {
    while (EXI0[EXI_CR] & 1) {}
}

unsigned card_imm(unsigned data, unsigned len, unsigned dir) {
    EXI0[EXI_DATA] = data;
    /* The field holds len - 1, so len must be at least 1: a 4-byte write gives 0x35. */
    EXI0[EXI_CR] = (len - 1) << 4 | dir << 2 | 1;
    wait_transfer();
    return EXI0[EXI_DATA];
}

static void dma(const void* buf, unsigned len, unsigned dir) {
    EXI0[EXI_MAR] = (unsigned)buf & 0x03FFFFE0;
    EXI0[EXI_LENGTH] = len;
    EXI0[EXI_CR] = dir << 2 | 2 | 1;
    wait_transfer();
}

/* A read or page-write command with its four address bytes. */
static void command(unsigned cmd, unsigned a) {
    /* Address 0xA180 splits into 0, 0x50 and 3, so a read sends 0x52005003, then a zero byte. */
    card_imm(cmd << 24 | ((a >> 17) & 0x3F) << 16 | ((a >> 9) & 0xFF) << 8 | ((a >> 7) & 3), 4, EXI_WRITE);
    card_imm((a & 0x7F) << 24, 1, EXI_WRITE);
}

void card_read_page(unsigned address, void* buf) {
    card_select();
    command(0x52, address);
    dma(buf, CARD_PAGE, EXI_READ);
    card_deselect();
}

void card_write_page(unsigned address, const void* buf) {
    card_select();
    command(0xF2, address);
    dma(buf, CARD_PAGE, EXI_WRITE);
    card_deselect();
}
