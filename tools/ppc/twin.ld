/* Test programs built twice, for the console runtime and for qemu-ppc: the program's own
   sections sit at 0x80003100 in both builds, and the start routines and SDK stand-ins, which
   differ between the builds, sit apart at 0x81000000 so they move nothing of the program. */
ENTRY(_start)
SECTIONS
{
    .start 0x81000000 : { *crt0.S.o(.init) *start_*.o(.text .text.* .rodata .rodata.* .data .data.*) }
    .startbss (NOLOAD) : ALIGN(32) { *crt0.S.o(.bss) *start_*.o(.bss .bss.* COMMON) }
    .text 0x80003100 : ALIGN(32) { *(.text .text.*) }
    .rodata : ALIGN(32) { *(.rodata .rodata.*) }
    .data : ALIGN(32) { *(.data .data.*) *(.sdata .sdata.*) }
    .bss (NOLOAD) : ALIGN(32)
    {
        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
        . = ALIGN(32);
    }
    /* Data whose size must not move the program: a REL module carried by the program. */
    .relblob 0x80800000 : ALIGN(32) { *(.relblob) }
    __relblob_end = .;
    /DISCARD/ : { *(.comment) *(.eh_frame) *(.note*) *(.gnu.attributes) }
}
