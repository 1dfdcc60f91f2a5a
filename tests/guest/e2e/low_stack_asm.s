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

# onLowStackAt(f, n, sp): f(n) called through its address with the stack pointer at sp.
    .globl onLowStackAt
onLowStackAt:
    stwu r1, -16(r1)
    mflr r0
    stw r0, 20(r1)
    stw r31, 12(r1)
    mr r31, r1
    mtctr r3
    mr r3, r4
    mr r1, r5
    bctrl
    mr r1, r31
    lwz r31, 12(r1)
    lwz r0, 20(r1)
    mtlr r0
    addi r1, r1, 16
    blr

# framed(n) = framedLater(n + 1); framedLater(n), an entry inside framed (its address is taken),
# makes the frame and then three times x = x + mixed(x) from x = n, the loop and the leaf call
# that both entries share.
    .globl framed, framedLater
framed:
    addi r3, r3, 1
framedLater:
    stwu r1, -32(r1)
    mflr r0
    stw r0, 36(r1)
    stw r31, 28(r1)
    stw r30, 24(r1)
    mr r31, r3
    li r30, 3
1:  mr r3, r31
    bl mixed
    add r31, r31, r3
    addic. r30, r30, -1
    bne 1b
    mr r3, r31
    lwz r30, 24(r1)
    lwz r31, 28(r1)
    lwz r0, 36(r1)
    mtlr r0
    addi r1, r1, 32
    blr
    .section .note.GNU-stack, "", @progbits
