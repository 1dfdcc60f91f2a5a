# Reports the first words of low memory, where the runtime writes the boot block, then
# resets the console. The two SDK functions are empty: the runtime replaces them.
    .text
    .globl OSReport
    .type OSReport, @function
OSReport:
    blr
    .globl OSResetSystem
    .type OSResetSystem, @function
OSResetSystem:
    b OSResetSystem
    .globl main
    .type main, @function
main:
    lis r9, 0x8000
    lwz r4, 0(r9)
    lwz r5, 4(r9)
    lwz r6, 24(r9)
    lwz r7, 28(r9)
    lis r3, fmt@ha
    addi r3, r3, fmt@l
    bl OSReport
    li r3, 0
    li r4, 0
    li r5, 0
    bl OSResetSystem

    .section .rodata
fmt:
    .asciz "boot block %08X %08X %08X %08X\n"
    .section .note.GNU-stack, "", @progbits
