# Reference run of the translated test cases under qemu-ppc: each case loads the initial
# state, runs its words and writes the guest state to standard output in the layout of the
# host harness. translate_int_semantic_test assembles it at run time with the state (state.s)
# and the cases (cases.s) it generates; all data lies below 0x8000, so base register 0 reaches it.

    # Copy 256 bytes from \src to \dst with r5 to r7 and ctr.
    .macro COPY256 src, dst
    li 5, \src - 4
    li 6, \dst - 4
    li 7, 64
    mtctr 7
1:  lwzu 7, 4(5)
    stwu 7, 4(6)
    bdnz 1b
    .endm

    .macro RESET
    COPY256 MEMORY, WORK
    lwz 0, INIT_CR(0)
    mtcr 0
    lwz 0, INIT_XER(0)
    mtxer 0
    lwz 0, INIT_LR(0)
    mtlr 0
    lwz 0, INIT_CTR(0)
    mtctr 0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lfd \n, INIT_FPR + 8 * \n(0)
    .endr
    lmw 1, INIT_GPR + 4(0)
    lwz 0, INIT_GPR(0)
    .endm

    .macro DUMP
    stmw 0, DUMP_GPR(0)
    mfcr 0
    stw 0, DUMP_CR(0)
    mfxer 0
    stw 0, DUMP_XER(0)
    mflr 0
    stw 0, DUMP_LR(0)
    mfctr 0
    stw 0, DUMP_CTR(0)
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    stfd \n, DUMP_FPR + 8 * \n(0)
    .endr
    COPY256 WORK, DUMP_MEM
    li 0, 4                 # write(1, dump, size)
    li 3, 1
    li 4, DUMP_GPR
    li 5, DUMP_SIZE
    sc
    .endm

    .data
    .include "state.s"

    .text
    .globl _start
_start:
    .include "cases.s"
    li 0, 1                 # exit(0)
    li 3, 0
    sc
