# diffRun(record, case): loads every register but r1 from the record, plus CR, XER and CTR,
# calls the case (one instruction and a return) through lr, and stores everything back.
# Record: r0-r31 at 0, CR at 128, XER at 132, CTR at 136, f0-f31 at 144.
    .text
    .globl diffRun
diffRun:
    stwu r1, -256(r1)
    mflr r0
    stw r0, 260(r1)
    stw r2, 8(r1)
    stmw r13, 12(r1)
    mfcr r0
    stw r0, 88(r1)
    stw r3, 92(r1)
    .irp n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    stfd \n, 104+(\n-14)*8(r1)
    .endr
    mtlr r4
    lwz r0, 128(r3)
    mtcrf 0xFF, r0
    lwz r0, 132(r3)
    mtxer r0
    lwz r0, 136(r3)
    mtctr r0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lfd \n, 144+\n*8(r3)
    .endr
    lwz r0, 0(r3)
    .irp n, 2,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lwz \n, \n*4(r3)
    .endr
    lwz r3, 12(r3)
    blrl
    stw r31, 96(r1)
    lwz r31, 92(r1)
    stw r0, 0(r31)
    .irp n, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
    stw \n, \n*4(r31)
    .endr
    lwz r0, 96(r1)
    stw r0, 124(r31)
    mfcr r0
    stw r0, 128(r31)
    mfxer r0
    stw r0, 132(r31)
    mfctr r0
    stw r0, 136(r31)
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    stfd \n, 144+\n*8(r31)
    .endr
    .irp n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lfd \n, 104+(\n-14)*8(r1)
    .endr
    lwz r0, 88(r1)
    mtcrf 0x38, r0
    lmw r13, 12(r1)
    lwz r2, 8(r1)
    lwz r0, 260(r1)
    mtlr r0
    addi r1, r1, 256
    blr
    .section .note.GNU-stack, "", @progbits
