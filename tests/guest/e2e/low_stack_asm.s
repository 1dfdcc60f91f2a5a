# onLowStack(n, sp): work(n) with the stack pointer at sp, the usual one again after it.
    .text
    .globl onLowStack
onLowStack:
    stwu r1, -16(r1)
    mflr r0
    stw r0, 20(r1)
    stw r31, 12(r1)
    mr r31, r1
    mr r1, r4
    bl work
    mr r1, r31
    lwz r31, 12(r1)
    lwz r0, 20(r1)
    mtlr r0
    addi r1, r1, 16
    blr
    .section .note.GNU-stack, "", @progbits
