# diffRunPaired(record, case): as diffRun, for the paired program's record: r0-r31 at 0, CR at
# 128, XER at 132, CTR at 136, the slot pairs of f0-f31 as singles at 144, GQR0-7 at 400 and
# the FPSCR as the low word of a double at 432. Pairs move through GQR0 = 0 (plain singles).
    .include "diff_frame.inc"
    .text
    .globl diffRunPaired
diffRunPaired:
    diff_enter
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
    diff_call
    diff_store_integer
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
    diff_leave
    .section .note.GNU-stack, "", @progbits
