# Console start routine: a stack of its own, then main; programs end by resetting the console.
    .text
    .globl _start
_start:
    lis 1, stack_top@ha
    addi 1, 1, stack_top@l
    li 0, 0
    stwu 0, -16(1)
    bl main
1:  b 1b

    .bss
    .balign 32
    .space 0x40000
stack_top:
    .section .note.GNU-stack, "", @progbits
