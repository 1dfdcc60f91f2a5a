# Linux start routine for qemu-ppc: main on the stack the kernel gives, then exit with its result.
    .text
    .globl _start
_start:
    li 0, 0
    stwu 0, -16(1)
    bl main
    li 0, 1
    sc
    .section .note.GNU-stack, "", @progbits
