# diffRun(record, case): loads every register but r1 from the record, plus CR, XER and CTR,
# calls the case (one instruction and a return) through lr, and stores everything back.
# Record: r0-r31 at 0, CR at 128, XER at 132, CTR at 136, f0-f31 at 144.
    .include "diff_frame.inc"
    .text
    .globl diffRun
diffRun:
    diff_enter
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lfd \n, 144+\n*8(r3)
    .endr
    diff_call
    diff_store_integer
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    stfd \n, 144+\n*8(r31)
    .endr
    diff_leave
    .section .note.GNU-stack, "", @progbits
