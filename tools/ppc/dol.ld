/* Test programs for the console: loaded at 0x80003100, every section 32-byte aligned. */
ENTRY(_start)
SECTIONS
{
    . = 0x80003100;
    .text : ALIGN(32) { *(.init) *(.text .text.*) }
    .rodata : ALIGN(32) { *(.rodata .rodata.*) *(.sdata2 .sdata2.*) }
    .data : ALIGN(32) { *(.data .data.*) *(.sdata .sdata.*) }
    .bss (NOLOAD) : ALIGN(32)
    {
        __bss_start = .;
        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
        . = ALIGN(32);
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.eh_frame) *(.note*) *(.gnu.attributes) }
}
