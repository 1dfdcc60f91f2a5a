# psTransform(float* points, const float* m, unsigned pairs): each point (x, y) becomes
# (m0 x + m2 y + m4, m1 x + m3 y + m5), with paired singles (GQR0: plain floats).
    .text
    .globl psTransform
psTransform:
    psq_l 1, 0(4), 0, 0        # m0 m1: first column
    psq_l 2, 8(4), 0, 0        # m2 m3: second column
    psq_l 3, 16(4), 0, 0       # m4 m5: translation
    mtctr 5
1:  psq_l 4, 0(3), 0, 0        # x y
    ps_madds0 5, 1, 4, 3       # m0 x + m4, m1 x + m5
    ps_madds1 5, 2, 4, 5       # + m2 y, + m3 y
    psq_st 5, 0(3), 0, 0
    addi 3, 3, 8
    bdnz 1b
    blr
    .section .note.GNU-stack, "", @progbits
