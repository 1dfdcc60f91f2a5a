# diffRunPaired(record, case): as diffRun, for the paired program's record: r0-r31 at 0, CR at
# 128, XER at 132, CTR at 136, the slot pairs of f0-f31 as singles at 144, GQR0-7 at 400 and
# the FPSCR as the low word of a double at 432. Pairs move through GQR0 = 0 (plain singles).
    .text
    .globl diffRunPaired
diffRunPaired:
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
    lfd f0, 432(r3)
    mtfsf 0xFF, f0
    li r0, 0
    mtspr 912, r0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    psq_l \n, 144+\n*8(r3), 0, 0
    .endr
    .irp k, 0,1,2,3,4,5,6,7
    lwz r0, 400+\k*4(r3)
    mtspr 912+\k, r0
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
    .irp k, 0,1,2,3,4,5,6,7
    mfspr r0, 912+\k
    stw r0, 400+\k*4(r31)
    .endr
    li r0, 0
    mtspr 912, r0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    psq_st \n, 144+\n*8(r31), 0, 0
    .endr
    mffs f0
    stfd f0, 432(r31)
    li r0, 0
    stw r0, 96(r1)
    stw r0, 100(r1)
    lfd f0, 96(r1)
    mtfsf 0xFF, f0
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
