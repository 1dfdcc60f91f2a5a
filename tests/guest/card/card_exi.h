/* The slot A memory card over EXI channel 0, driven through its registers as the SDK's card
   code does: chip select, immediate transfers of the command bytes, DMA of a page, deselect. */
#pragma once

typedef volatile unsigned int exi_reg;
#define EXI0 ((exi_reg*)0xCC006800)
enum { EXI_CSR, EXI_MAR, EXI_LENGTH, EXI_CR, EXI_DATA };
enum { EXI_READ, EXI_WRITE };

#define CARD_PAGE 128u
#define CARD_CLOCK (3u << 4)
#define CARD_MASKS 0x405u   /* the interrupt masks, kept across chip-select changes */

void card_select(void);
void card_deselect(void);
/* An immediate transfer of len bytes; returns the data register afterwards. */
unsigned card_imm(unsigned data, unsigned len, unsigned dir);
/* Reads or writes the 128-byte page at the card address; buf is 32-byte aligned. */
void card_read_page(unsigned address, void* buf);
void card_write_page(unsigned address, const void* buf);
