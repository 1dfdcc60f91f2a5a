# scramble(a, b): saves r20-r31 with stmw, uses all of them, restores them with lmw.
    .text
    .globl scramble
scramble:
    stwu r1, -64(r1)
    stmw r20, 8(r1)
    mr r20, r3
    add r21, r3, r4
    subf r22, r4, r3
    mullw r23, r3, r4
    xor r24, r3, r4
    or r25, r21, r22
    and r26, r23, r24
    slwi r27, r20, 3
    srwi r28, r21, 2
    add r29, r25, r26
    add r30, r27, r28
    add r31, r29, r30
    add r3, r31, r20
    lmw r20, 8(r1)
    addi r1, r1, 64
    blr
    .section .note.GNU-stack, "", @progbits
