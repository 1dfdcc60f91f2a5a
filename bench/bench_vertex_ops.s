# psMultVec(const float m[3][4], const float* v, float* to): to = m (v, 1), with paired singles
# (GQR0: plain floats) in the order the console's matrix library uses.
    .text
    .globl psMultVec
psMultVec:
    psq_l 0, 0(4), 0, 0        # x y
    psq_l 2, 0(3), 0, 0        # m00 m01
    psq_l 1, 8(4), 1, 0        # z 1
    ps_mul 4, 2, 0             # m00 x, m01 y
    psq_l 3, 8(3), 0, 0        # m02 m03
    ps_madd 5, 3, 1, 4         # m02 z + m00 x, m03 + m01 y
    psq_l 8, 16(3), 0, 0       # m10 m11
    ps_sum0 6, 5, 6, 5         # row 0
    psq_l 9, 24(3), 0, 0       # m12 m13
    ps_mul 10, 8, 0
    psq_st 6, 0(5), 1, 0
    ps_madd 11, 9, 1, 10
    psq_l 2, 32(3), 0, 0       # m20 m21
    ps_sum0 12, 11, 12, 11     # row 1
    psq_l 3, 40(3), 0, 0       # m22 m23
    ps_mul 4, 2, 0
    psq_st 12, 4(5), 1, 0
    ps_madd 5, 3, 1, 4
    ps_sum0 6, 5, 6, 5         # row 2
    psq_st 6, 8(5), 1, 0
    blr
    .section .note.GNU-stack, "", @progbits
