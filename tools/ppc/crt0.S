# Start routine of console test programs: a stack of their own, then main; a program
# ends by resetting the console, and otherwise waits in a loop that polls for interrupts.
    .section .init, "ax"
    .globl _start
_start:
    lis 1, __stack_top@ha
    addi 1, 1, __stack_top@l
    li 0, 0
    stwu 0, -16(1)
    bl main
1:  b 1b

    .section .bss
    .balign 32
    .space 0x40000
__stack_top:

    .section .note.GNU-stack, "", @progbits
