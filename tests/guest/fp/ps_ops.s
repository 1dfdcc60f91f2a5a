# One routine per recorded paired-single row kind: (r3 = GQR value, r4 = six input words,
# r5 = two output words). The arithmetic routines load the pairs a, b and c through GQR0
# (unquantized singles) into f1, f2 and f3 and store fD through GQR0; the quantized routines
# put the row's GQR value in GQR1.
    .text
    .macro pairs
    li r0, 0
    mtspr 912, r0
    psq_l f1, 0(r4), 0, 0
    psq_l f2, 8(r4), 0, 0
    psq_l f3, 16(r4), 0, 0
    .endm
    .macro result
    psq_st f4, 0(r5), 0, 0
    blr
    .endm
    .macro row name, insn:vararg
    .globl ps_row_\name
ps_row_\name:
    pairs
    \insn
    result
    .endm

    row add, ps_add f4, f1, f2
    row sub, ps_sub f4, f1, f2
    row div, ps_div f4, f1, f2
    row mul, ps_mul f4, f1, f3
    row neg, ps_neg f4, f1
    row abs, ps_abs f4, f1
    row nabs, ps_nabs f4, f1
    row mr, ps_mr f4, f2
    row merge00, ps_merge00 f4, f1, f2
    row merge01, ps_merge01 f4, f1, f2
    row merge10, ps_merge10 f4, f1, f2
    row merge11, ps_merge11 f4, f1, f2
    row sum0, ps_sum0 f4, f1, f3, f2
    row sum1, ps_sum1 f4, f1, f3, f2
    row muls0, ps_muls0 f4, f1, f3
    row muls1, ps_muls1 f4, f1, f3
    row sel, ps_sel f4, f1, f3, f2

    .globl ps_row_psq_st
ps_row_psq_st:
    pairs
    mtspr 913, r3
    psq_st f1, 0(r5), 0, 1
    blr

    .globl ps_row_psq_l
ps_row_psq_l:
    li r0, 0
    mtspr 912, r0
    mtspr 913, r3
    psq_l f4, 0(r4), 0, 1
    result
    .section .note.GNU-stack, "", @progbits
