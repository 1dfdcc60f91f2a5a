# Linux start routine for qemu-ppc: main on the stack the kernel gives, then exit with its result.
# The console runs code from any memory; a REL module the program carries at 0x80800000 is
# made executable first.
    .text
    .globl _start
_start:
    lis 3, 0x8080
    lis 4, __relblob_end@ha
    addi 4, 4, __relblob_end@l
    subf 4, 3, 4
    li 5, 7
    li 0, 125
    sc
    li 0, 0
    stwu 0, -16(1)
    bl main
    li 0, 1
    sc
    .section .note.GNU-stack, "", @progbits
