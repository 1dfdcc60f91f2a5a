# Worked examples of the paired-single and quantized forms, the single-precision slot writes,
# fctiw and the FPSCR moves. Each routine takes r3 = output words.
    .macro addr reg, sym
    lis \reg, \sym@ha
    addi \reg, \reg, \sym@l
    .endm
    .macro gqr0zero
    li r0, 0
    mtspr 912, r0
    .endm

    .data
    .balign 8
pairs:      .long 0x3F800000, 0x40000000   # (1, 2)       +0
            .long 0x40400000, 0x40800000   # (3, 4)       +8
            .long 0x40A00000, 0x40C00000   # (5, 6)       +16
            .long 0x80000000, 0x7FC00000   # (-0.0, NaN)  +24
            .long 0x41200000, 0x41300000   # (10, 11)     +32
            .long 0x41A00000, 0x41A80000   # (20, 21)     +40
            .long 0xBF800000, 0x7F800000   # (-1, +inf)   +48
            .long 0x40E00000, 0x41000000   # (7, 8)       +56
            .long 0x40E00000, 0x41100000   # (7, 9)       +64
# Quantized stores: GQR value, then the pair (single patterns).
stores:     .long 0x00000004, 0x43960000, 0xC0A00000   # u8: 300, -5
            .long 0x00000006, 0xC3480000, 0x42C98000   # s8: -200, 100.75
            .long 0x00000307, 0x3FC00000, 0xC5800000   # s16, scale 3: 1.5, -4096
            .long 0x00000307, 0x459C4000, 0x7FC00000   # s16, scale 3: 5000, NaN
            .long 0x00003E04, 0x42C80000, 0x447FC000   # u8, scale -2: 100, 1023
            .long 0x00000005, 0xBF800000, 0x477FFF80   # u16: -1, 65535.5
            .long 0x00000006, 0xC06CCCCD, 0x406CCCCD   # s8: -3.7, 3.7
            .long 0
# Quantized loads: GQR value, then the 8 bytes.
loads:      .long 0x03070000, 0x000C8000, 0            # s16, scale 3
            .long 0x3E060000, 0x807F0000, 0            # s8, scale -2
            .long 0x01040000, 0xFF010000, 0            # u8, scale 1
            .long 0x00050000, 0xFFFF0001, 0            # u16
            .long 0
halves:     .long 0x1234FFFE, 0x00100020
doubles:    .long 0x40040000, 0x00000000               # 2.5
            .long 0x400C0000, 0x00000000               # 3.5
            .long 0x7FF80000, 0x00000000               # NaN
            .long 0xC0040000, 0x00000000               # -2.5
            .long 0x41E65A0B, 0xC0000000               # 3e9
            .long 0xC1E65A0B, 0xC0000000               # -3e9
            .long 0x3FD55555, 0x55555555               # 1/3
            .long 0x00000000, 0x12345678               # FPSCR word
            .long 0x00000000, 0x00000000               # 0
singles:    .long 0x3F800000, 0x40000000, 0x40400000   # 1, 2, 3
            .long 0x40800000, 0x41800000   # (4, 16) after the singles: +12
# A transform's columns (m0 m1), (m2 m3) and translation (m4 m5), and its points (x, y).
            .balign 8
madd_matrix: .long 0x3F800800, 0x40000000   # (1 + 2^-12, 2)
            .long 0x3F800000, 0x3F000000   # (1, 0.5)
            .long 0x17800000, 0x00000000   # (2^-80, 0)
madd_points: .long 0x3F800800, 0x00000000  # (1 + 2^-12, 0)
            .long 0x00000001, 0x80000000   # (2^-149, -0.0)
            .long 0x7FC00001, 0x3F800000   # (NaN, 1)
            .long 0x3F800000, 0x7F800000   # (1, +inf)

    .text
# Merges and sums of (1, 2), (3, 4), (5, 6), and ps_sel on (-0.0, NaN) and (-1, +inf).
    .globl ex_merge_sum_sel
ex_merge_sum_sel:
    gqr0zero
    addr r4, pairs
    psq_l f1, 0(r4), 0, 0
    psq_l f2, 8(r4), 0, 0
    psq_l f3, 16(r4), 0, 0
    ps_merge10 f4, f1, f2
    psq_st f4, 0(r3), 0, 0
    ps_sum0 f4, f1, f3, f2
    psq_st f4, 8(r3), 0, 0
    ps_sum1 f4, f1, f3, f2
    psq_st f4, 16(r3), 0, 0
    ps_merge01 f4, f1, f2
    psq_st f4, 24(r3), 0, 0
    psq_l f1, 24(r4), 0, 0
    psq_l f3, 32(r4), 0, 0
    psq_l f2, 40(r4), 0, 0
    ps_sel f4, f1, f3, f2
    psq_st f4, 32(r3), 0, 0
    psq_l f1, 48(r4), 0, 0
    ps_sel f4, f1, f3, f2
    psq_st f4, 40(r3), 0, 0
    blr

# Fused paired forms on a = (1, 2), b = (3, 4), c = (5, 6); the estimates of (4, 16); the
# slot compares into cr3 and cr4; dcbz_l on a block of AA bytes.
    .globl ex_fused_compare
ex_fused_compare:
    gqr0zero
    addr r4, pairs
    psq_l f1, 0(r4), 0, 0
    psq_l f2, 8(r4), 0, 0
    psq_l f3, 16(r4), 0, 0
    ps_madd f4, f1, f3, f2         # (8, 16)
    psq_st f4, 0(r3), 0, 0
    ps_madds1 f4, f1, f3, f2       # (9, 16)
    psq_st f4, 8(r3), 0, 0
    ps_madds0 f4, f1, f3, f2       # (8, 14)
    psq_st f4, 16(r3), 0, 0
    ps_nmsub f4, f1, f3, f2        # (-2, -8)
    psq_st f4, 24(r3), 0, 0
    ps_msub f4, f1, f3, f2         # (2, 8)
    psq_st f4, 32(r3), 0, 0
    ps_nmadd f4, f1, f3, f2        # (-8, -16)
    psq_st f4, 40(r3), 0, 0
    addr r5, singles
    psq_l f5, 12(r5), 0, 0         # (4, 16)
    ps_res f4, f5                  # (0.25, 0.0625)
    psq_st f4, 48(r3), 0, 0
    ps_rsqrte f4, f5               # (0.5, 0.25)
    psq_st f4, 56(r3), 0, 0
    mfcr r9                        # cr2 to cr4 belong to the caller
    ps_cmpu1 cr3, f1, f2           # 2 < 4
    ps_cmpo0 cr4, f2, f1           # 3 > 1
    mfcr r6
    rlwinm r6, r6, 0, 12, 19       # cr3 and cr4
    stw r6, 64(r3)
    mtcrf 0x38, r9
    lis r6, 0xAAAA
    ori r6, r6, 0xAAAA
    .irp k, 96, 100, 104, 108, 112, 116, 120, 124, 128, 132
    stw r6, \k(r3)
    .endr
    addi r7, r3, 96
    li r8, 4
    dcbz_l r7, r8                  # out + 96 is 32-byte aligned: eight words cleared
    blr

# Each store row: GQR2 set with mtspr and read back with mfspr, then the pair stored through
# it into zeroed bytes. Out: per row the GQR read back and the two words written.
    .globl ex_quantized_stores
ex_quantized_stores:
    gqr0zero
    addr r4, stores
1:  lwz r5, 0(r4)
    cmpwi r5, 0
    beqlr
    mtspr 914, r5
    mfspr r6, 914
    stw r6, 0(r3)
    li r0, 0
    stw r0, 4(r3)
    stw r0, 8(r3)
    psq_l f1, 4(r4), 0, 0
    psq_st f1, 4(r3), 0, 2
    addi r4, r4, 12
    addi r3, r3, 12
    b 1b

# Each load row through GQR3; the pair is stored back as singles.
    .globl ex_quantized_loads
ex_quantized_loads:
    gqr0zero
    addr r4, loads
1:  lwz r5, 0(r4)
    cmpwi r5, 0
    beqlr
    mtspr 915, r5
    psq_l f1, 4(r4), 0, 3
    psq_st f1, 0(r3), 0, 0
    addi r4, r4, 12
    addi r3, r3, 8
    b 1b

# W = 1 and the update and indexed forms, on the halves 1234 FFFE 0010 0020 (signed 16-bit
# through GQR3) and into bytes filled with AA (GQR2: unsigned 8-bit, GQR4: signed 16-bit).
    .globl ex_forms
ex_forms:
    gqr0zero
    lis r5, 7
    mtspr 915, r5          # load type 7, scale 0
    li r5, 4
    mtspr 914, r5          # store type 4
    li r5, 7
    mtspr 916, r5          # store type 7
    addr r4, halves
    psq_l f1, 0(r4), 1, 3          # (4660, 1.0)
    psq_st f1, 0(r3), 0, 0
    mr r6, r4
    psq_lu f1, 2(r6), 1, 3         # (-2, 1.0), r6 = halves + 2
    psq_st f1, 8(r3), 0, 0
    subf r7, r4, r6
    stw r7, 16(r3)
    li r8, 4
    psq_lx f1, r4, r8, 0, 3        # (16, 32)
    psq_st f1, 20(r3), 0, 0
    mr r6, r4
    psq_lux f1, r6, r8, 1, 3       # (16, 1.0), r6 = halves + 4
    psq_st f1, 28(r3), 0, 0
    subf r7, r4, r6
    stw r7, 36(r3)
    addr r9, pairs
    lis r5, 0xAAAA
    ori r5, r5, 0xAAAA
    addi r10, r3, 40               # three 8-byte buffers of AA at out + 40
    .irp k, 0, 4, 8, 12, 16, 20
    stw r5, \k(r10)
    .endr
    psq_l f2, 0(r9), 0, 0          # (1, 2)
    psq_st f2, 0(r10), 1, 4        # W = 1: 0001 only
    psq_l f3, 64(r9), 0, 0         # (7, 9)
    addi r6, r10, 8
    psq_stu f3, 4(r6), 0, 2        # 07 09 at buffer 2 + 4, r6 = that address
    subf r7, r10, r6
    stw r7, 64(r3)
    addi r6, r10, 16
    li r8, 2
    psq_stx f3, r6, r8, 0, 2       # 07 09 at buffer 3 + 2
    psq_stux f3, r6, r8, 1, 2      # 07 at buffer 3 + 2 again, r6 = that address
    subf r7, r10, r6
    stw r7, 68(r3)
    blr

# Single-precision results write both slots; double-precision ones leave slot 1 alone.
    .globl ex_slots
ex_slots:
    gqr0zero
    addr r4, singles
    lfs f1, 0(r4)
    lfs f2, 8(r4)
    lfs f3, 4(r4)
    fmadds f4, f1, f3, f2          # 1 * 2 + 3 in both slots
    psq_st f4, 0(r3), 0, 0
    addr r5, pairs
    psq_l f5, 56(r5), 0, 0         # (7, 8)
    fmadd f5, f1, f3, f2           # slot 0 = 5, slot 1 stays 8
    psq_st f5, 8(r3), 0, 0
    fres f6, f2                    # 1 / 3 in single, both slots
    psq_st f6, 16(r3), 0, 0
    addr r5, doubles
    lfd f7, 48(r5)
    frsp f7, f7                    # both slots
    psq_st f7, 24(r3), 0, 0
    blr

# fctiw and fctiwz store their full patterns; then the FPSCR moves, mcrfs and a record form.
    .globl ex_fpscr
ex_fpscr:
    addr r4, doubles
    .irp k, 0, 1, 2, 3, 4, 5
    lfd f1, \k*8(r4)
    fctiw f2, f1
    stfd f2, \k*8(r3)
    .endr
    lfd f1, 0(r4)
    fctiwz f2, f1
    stfd f2, 48(r3)
    lfd f1, 64(r4)
    mtfsf 0xFF, f1                 # FPSCR = 0
    mffs f2
    stfd f2, 56(r3)
    mfcr r9                        # cr2 to cr4 belong to the caller
    lfd f1, 56(r4)
    mtfsf 0xFF, f1                 # FPSCR = 12345678
    mcrfs cr2, 1
    mffs f2
    stfd f2, 64(r3)
    mtfsfi 7, 0xA
    mtfsb1 0
    mtfsb0 3
    mffs f2
    stfd f2, 72(r3)
    fadd. f3, f1, f1               # cr1 = the FPSCR's top nibble
    mfcr r5
    rlwinm r5, r5, 0, 4, 11        # cr1 and cr2
    stw r5, 80(r3)
    mtcrf 0x38, r9
    lfd f1, 64(r4)
    mtfsf 0xFF, f1
    blr

# A call in a loop of quantized loads changes their GQR: the loads after it take the new type.
# Three rounds load the pair at gqr_bytes through GQR1 and store it as singles; the call after
# the second round makes GQR1 load u8. The GQRs are set only in gqr_set1, so that this routine
# writes none itself.
    .globl ex_gqr_call
ex_gqr_call:
    mflr r0
    stw r0, 4(r1)
    stwu r1, -16(r1)
    stw r31, 12(r1)
    stw r30, 8(r1)
    mr r31, r3
    li r3, 0
    bl gqr_set1
    li r30, 0
1:  addr r4, gqr_bytes
    psq_l f1, 0(r4), 0, 1
    psq_st f1, 0(r31), 0, 0
    addi r31, r31, 8
    li r3, 0
    cmpwi r30, 1
    blt 2f
    lis r3, 4                      # load type 4 (u8), scale 0
2:  bl gqr_set1
    addi r30, r30, 1
    cmpwi r30, 3
    blt 1b
    li r3, 0
    bl gqr_set1
    lwz r30, 8(r1)
    lwz r31, 12(r1)
    addi r1, r1, 16
    lwz r0, 4(r1)
    mtlr r0
    blr

# GQR0 = 0, GQR1 = r3. Its loop keeps it a call of its own, not translated into its callers.
gqr_set1:
    li r0, 0
    mtspr 912, r0
    mtspr 913, r3
    li r0, 1
    mtctr r0
3:  bdnz 3b
    blr

    .data
    .balign 8
gqr_bytes:  .long 0x3F800000, 0x40000000   # (1, 2); as u8: (63, 128)
    .text

# A loop of quantized loads whose pairs only fused forms read, as a transform's: each point
# (x, y) becomes (m0 x + m2 y + m4, m1 x + m3 y + m5) by ps_madds0 and ps_madds1, and (x, 1),
# loaded with W = 1, becomes (m0 x + m4, m1 + m5) by ps_madd; 16 words. The first point's slot 0
# rounds to double and then to single, a tie that goes to even (0x3F801000); rounded once it
# would be 0x3F801001. The others carry a denormal, -0.0, a NaN and an infinity through.
    .globl ex_madd_loop
ex_madd_loop:
    mflr r0
    stw r0, 4(r1)
    stwu r1, -8(r1)
    gqr0zero
    addr r4, madd_points
    addr r5, madd_matrix
    li r6, 4
    bl madd_loop
    addi r1, r1, 8
    lwz r0, 4(r1)
    mtlr r0
    blr

# r3 = output, r4 = points, r5 = matrix, r6 = count (GQR0 as the caller set it: a function
# that writes no GQR itself runs its loop without type tests).
madd_loop:
    psq_l f1, 0(r5), 0, 0
    psq_l f2, 8(r5), 0, 0
    psq_l f3, 16(r5), 0, 0
    mtctr r6
4:  psq_l f4, 0(r4), 0, 0
    psq_l f6, 0(r4), 1, 0
    ps_madds0 f5, f1, f4, f3
    ps_madds1 f5, f2, f4, f5
    ps_madd f7, f6, f1, f3
    psq_st f5, 0(r3), 0, 0
    psq_st f7, 8(r3), 0, 0
    addi r4, r4, 8
    addi r3, r3, 16
    bdnz 4b
    blr
    .section .note.GNU-stack, "", @progbits
