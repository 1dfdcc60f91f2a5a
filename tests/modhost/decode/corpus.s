# Instruction forms for the decoder's cross-check against objdump: every ModRM, SIB and
# displacement form, every prefix, the immediate kinds, and the integer, x87, SSE and SSE2
# instructions of 32-bit code.
        .code32
        .text
        .globl corpus
corpus:

# ModRM and SIB: every base with every index and scale, no displacement, disp8 and disp32.
        .irp base, %eax, %ecx, %edx, %ebx, %esp, %ebp, %esi, %edi
        .irp index, %eax, %ecx, %edx, %ebx, %ebp, %esi, %edi
        .irp scale, 1, 2, 4, 8
        mov (\base,\index,\scale), %eax
        mov -0x80(\base,\index,\scale), %ecx
        mov 0x12345678(\base,\index,\scale), %edx
        .endr
        .endr
        mov (\base), %ebx
        mov 0x7f(\base), %esp
        mov -0x12345678(\base), %ebp
        mov %esi, 4(\base)
        lea 8(\base), %edi
        .endr
        .irp index, %eax, %ecx, %edx, %ebx, %ebp, %esi, %edi
        mov 0x1000(,\index,4), %eax
        mov 0x1000(,\index,1), %eax
        .endr
        .irp reg, %eax, %ecx, %edx, %ebx, %esp, %ebp, %esi, %edi
        mov 0x00402000, \reg
        mov \reg, 0x00402000
        mov \reg, %eax
        .endr
        .byte 0x8b, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12     # SIB, mod 0, base 5: absolute, no index
        .byte 0x8b, 0x04, 0x65, 0x00, 0x10, 0x00, 0x00     # index 4 with scale 2: no index
        .byte 0x8b, 0x44, 0x24, 0x08                       # [esp + 8]
        .byte 0x8b, 0x45, 0x00                             # [ebp + 0]
        .byte 0x8b, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00     # [esp + disp32]

# Prefixes: segments, operand size, lock, rep.
        mov %fs:0, %eax
        mov %eax, %fs:0x18
        mov %gs:0x14, %eax
        mov %es:(%edi), %eax
        mov %cs:(%ebx), %eax
        mov %ss:4(%ebp), %eax
        mov %ds:(%esi), %eax
        movw $0x1234, (%eax)
        movw $0x1234, 0x10(%esi,%ecx,2)
        mov $0x1234, %ax
        add $0x1234, %ax
        add $-1, %ax
        cmpw $0x7fff, 0x20(%ebx)
        push %ax
        pop %cx
        lock incl (%eax)
        lock xadd %ecx, 4(%edx)
        lock cmpxchg %ebx, (%esi)
        lock cmpxchg8b (%edi)
        rep movsb
        rep movsl
        rep stosl
        rep stosb
        repne scasb
        repe cmpsb
        rep movsw
        rep lodsl
        rep ret
        .byte 0x3e, 0x74, 0x02                             # branch hints
        .byte 0x2e, 0x75, 0xfe
        .byte 0x3e, 0x0f, 0x84, 0x10, 0x00, 0x00, 0x00
        .byte 0x66, 0x0f, 0x1f, 0x44, 0x00, 0x00           # nop words
        .byte 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00
        .byte 0x0f, 0x1f, 0x80, 0x00, 0x00, 0x00, 0x00
        .byte 0x0f, 0x1f, 0x40, 0x00
        .byte 0x0f, 0x1f, 0x00
        .byte 0x8d, 0x76, 0x00
        .byte 0x8d, 0xb4, 0x26, 0x00, 0x00, 0x00, 0x00
        .byte 0x8d, 0x74, 0x26, 0x00
        .byte 0x66, 0x90
        xchg %ax, %ax

# ALU rows in every form.
        .irp op, add, or, adc, sbb, and, sub, xor, cmp
        \op %cl, (%eax)
        \op %ecx, 8(%eax)
        \op (%ebx), %dl
        \op 0x10(%ebx,%esi,4), %edx
        \op $0x12, %al
        \op $0x12345678, %eax
        \op $0x12, %bl
        \op $0x12345678, %ebx
        \op $-3, %ebx
        \op\()b $0x7f, (%ecx)
        \op\()l $0x12345678, 0x400(%ecx)
        \op\()l $0x7f, (%ecx)
        \op $5, %cx
        \op $500, %cx
        \op $500, %ax
        .endr
        .byte 0x82, 0xc0, 0x05                             # the 0x82 alias of 0x80
        .irp op, rol, ror, rcl, rcr, shl, shr, sar
        \op %eax
        \op $5, %ecx
        \op %cl, %edx
        \op\()l (%eax)
        \op\()b $3, 8(%esp)
        \op %cl, %bh
        \op $2, %si
        .endr
        .irp op, inc, dec, not, neg, mul, imul, div, idiv
        \op %eax
        \op %cl
        \op\()l (%ebx)
        \op\()b 1(%ebx)
        \op %si
        .endr
        test %eax, %ecx
        test %al, %bl
        test $0x12, %al
        test $0x12345678, %eax
        test $0x80, %bh
        test $0x12345678, (%esi)
        testb $0x40, 5(%edi)
        testw $0x1234, (%edx)
        .byte 0xf7, 0xc8, 0x01, 0x00, 0x00, 0x00           # TEST under reg 1
        imul %ebx, %ecx
        imul $7, %ecx, %edx
        imul $0x1234, (%eax), %edx
        imul $-2, %ax, %ax
        inc %eax
        dec %edi
        inc %bx
        push %eax
        push %ebp
        pop %edi
        push $0x12345678
        push $-1
        pushw $0x1234
        pushl (%eax)
        popl 4(%esp)
        pusha
        popa
        pushf
        popf
        push %es
        pop %es
        push %cs
        push %ss
        pop %ss
        push %ds
        pop %ds
        push %fs
        pop %fs
        push %gs
        pop %gs
        mov $0x12, %al
        mov $0x12, %bh
        mov $0x12345678, %esi
        movb $0x12, (%eax)
        movl $0x12345678, 8(%ebp)
        mov %ds, %ax
        mov %ax, %es
        mov 0x00401000, %al
        mov %al, 0x00401000
        movzbl %al, %ecx
        movzbl (%eax), %ecx
        movzwl %ax, %ecx
        movzwl 2(%eax), %ecx
        movsbl %al, %ecx
        movswl (%esi), %edx
        movzbw %al, %cx
        xchg %eax, %ecx
        xchg %ebx, (%esi)
        xchg %cl, %dl
        cwtl
        cltd
        cbtw
        cwtd
        lahf
        sahf
        clc
        stc
        cmc
        cld
        std
        cli
        sti
        hlt
        nop
        int3
        int $0x2e
        int $0x80
        into
        iret
        leave
        enter $0x10, $0
        enter $0x1234, $3
        xlat
        aaa
        aas
        daa
        das
        aam
        aad
        aam $16
        bound %eax, (%ebx)
        arpl %ax, (%ecx)
        les (%eax), %ecx
        lds 4(%ebx), %edx
        .byte 0xd6                                         # salc
        .byte 0xf1                                         # int1
        in $0x60, %al
        in $0x60, %eax
        out %al, $0x80
        out %eax, $0x80
        in (%dx), %al
        out %ax, (%dx)
        insb
        outsl
        movsb
        movsw
        movsl
        cmpsl
        stosw
        lodsb
        scasl
        wait
        .irp cc, o, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g
        set\cc %al
        set\cc (%ebx)
        cmov\cc %ecx, %edx
        cmov\cc 4(%esi), %eax
        .endr
        .irp op, bt, bts, btr, btc
        \op %eax, %ecx
        \op %ecx, (%edx)
        \op $5, %ecx
        \op\()l $31, 4(%edx)
        .endr
        bsf %eax, %ecx
        bsr (%eax), %edx
        shld $4, %eax, %ecx
        shld %cl, %eax, (%ebx)
        shrd $4, %eax, %ecx
        shrd %cl, %eax, (%ebx)
        bswap %eax
        bswap %edi
        cmpxchg %ecx, %edx
        xadd %eax, %ebx
        cpuid
        rdtsc
        rdpmc
        ud2
        popcnt %eax, %ecx
        lzcnt (%eax), %ecx
        tzcnt %eax, %ecx
        prefetcht0 (%eax)
        prefetchnta 0x40(%esi)
        prefetchw (%eax)
        sldt %ax
        sgdt (%eax)
        lar %eax, %ecx
        lsl (%eax), %ecx
        clts
        wbinvd
        invd
        rdmsr
        wrmsr
        sysenter
        sysexit
        syscall
        sysret
        rsm
        femms
        getsec

# Branches: all conditions short and near, loops, calls, jumps, returns.
branches:
        .irp cc, o, no, b, ae, e, ne, be, a, s, ns, p, np, l, ge, le, g
        j\cc branches
        j\cc far_away
        .endr
        jmp branches
        jmp far_away
        call far_away
        call branches
        call *%eax
        call *(%eax)
        call *0x00403000
        call *0x10(%ebx,%esi,4)
        jmp *%ecx
        jmp *0x00403000(,%eax,4)
        jmp *8(%esp)
loops:
        loop loops
        loope loops
        loopne loops
        jecxz loops
        jecxz forward
        nop
forward:
        ret
        ret $8
        ret $0x1234
        lret
        lret $4
        lcall $0x10, $0x12345678
        ljmp $0x23, $0x401000
        lcall *(%eax)
        ljmp *4(%ebx)
        .byte 0xff, 0xd0                                   # call eax, by hand
        .byte 0xff, 0x25, 0x00, 0x30, 0x40, 0x00           # jmp [0x403000]
        .byte 0xfe, 0xc0, 0xfe, 0xc9                       # inc al, dec cl
        .byte 0xff, 0xf0                                   # push eax through FF /6

# x87: every register form of D8-DF and every memory form with a displacement.
        .set op, 0xd8
        .rept 8
        .set r, 0
        .rept 8
        .byte op, 0x45 | (r << 3), 0x10
        .byte op, 0x84 | (r << 3), 0xb1, 0x00, 0x02, 0x00, 0x00
        .set r, r + 1
        .endr
        .set op, op + 1
        .endr
        .irp i, 0, 1, 2, 3, 4, 5, 6, 7
        fadd %st(\i), %st
        fmul %st(\i), %st
        fcom %st(\i)
        fcomp %st(\i)
        fsub %st(\i), %st
        fsubr %st(\i), %st
        fdiv %st(\i), %st
        fdivr %st(\i), %st
        fld %st(\i)
        fxch %st(\i)
        fcmovb %st(\i), %st
        fcmove %st(\i), %st
        fcmovbe %st(\i), %st
        fcmovu %st(\i), %st
        fcmovnb %st(\i), %st
        fcmovne %st(\i), %st
        fcmovnbe %st(\i), %st
        fcmovnu %st(\i), %st
        fucomi %st(\i), %st
        fcomi %st(\i), %st
        fadd %st, %st(\i)
        fmul %st, %st(\i)
        fsub %st, %st(\i)
        fsubr %st, %st(\i)
        fdiv %st, %st(\i)
        fdivr %st, %st(\i)
        ffree %st(\i)
        fst %st(\i)
        fstp %st(\i)
        fucom %st(\i)
        fucomp %st(\i)
        faddp %st, %st(\i)
        fmulp %st, %st(\i)
        fsubp %st, %st(\i)
        fsubrp %st, %st(\i)
        fdivp %st, %st(\i)
        fdivrp %st, %st(\i)
        fucomip %st(\i), %st
        fcomip %st(\i), %st
        .endr
        fnop
        fchs
        fabs
        ftst
        fxam
        fld1
        fldl2t
        fldl2e
        fldpi
        fldlg2
        fldln2
        fldz
        f2xm1
        fyl2x
        fptan
        fpatan
        fxtract
        fprem1
        fdecstp
        fincstp
        fprem
        fyl2xp1
        fsqrt
        fsincos
        frndint
        fscale
        fsin
        fcos
        fucompp
        fnclex
        fninit
        fcompp
        fnstsw %ax
        fstsw %ax
        flds 4(%esp)
        fldl (%eax)
        fldt 0x10(%ebx)
        fstps (%ecx)
        fstpl 8(%ebp)
        fstpt -12(%ebp)
        fildl (%esp)
        fildll 8(%esp)
        filds 2(%eax)
        fistpl (%esp)
        fistpll (%esp)
        fisttpl 4(%esp)
        fisttpll 4(%esp)
        fisttps 4(%esp)
        fistps (%esi)
        fnstcw 0x1e(%esp)
        fldcw 0x1c(%esp)
        fnstenv (%eax)
        fldenv (%eax)
        fnsave (%eax)
        frstor (%eax)
        fbld (%eax)
        fbstp (%eax)
        fnstsw (%eax)
        fiaddl (%eax)
        fimuls (%eax)
        fidivrl 0x00404000

# SSE and SSE2.
        .irp op, movups, movaps, movupd, movapd, movdqu, movdqa
        \op (%eax), %xmm1
        \op %xmm2, 0x10(%esp)
        \op %xmm3, %xmm4
        .endr
        movss 4(%esp), %xmm0
        movss %xmm0, (%eax)
        movss %xmm1, %xmm2
        movsd 8(%esp), %xmm7
        movsd %xmm7, -8(%ebp)
        movsd %xmm5, %xmm6
        movlps (%eax), %xmm0
        movhps (%eax), %xmm0
        movlpd 8(%esp), %xmm1
        movhpd 8(%esp), %xmm1
        movlps %xmm0, (%eax)
        movhps %xmm0, (%eax)
        movlpd %xmm1, (%eax)
        movhpd %xmm1, (%eax)
        movhlps %xmm1, %xmm2
        movlhps %xmm1, %xmm2
        unpcklps %xmm1, %xmm2
        unpckhps (%eax), %xmm2
        unpcklpd %xmm1, %xmm2
        unpckhpd (%eax), %xmm2
        cvtsi2ss %eax, %xmm0
        cvtsi2ssl (%eax), %xmm0
        cvtsi2sd %ecx, %xmm1
        cvtsi2sdl 4(%esp), %xmm1
        cvttss2si %xmm0, %eax
        cvtss2si (%eax), %ecx
        cvttsd2si %xmm1, %edx
        cvtsd2si 8(%esp), %eax
        cvtpi2ps (%eax), %xmm0
        ucomiss %xmm0, %xmm1
        comiss (%eax), %xmm1
        ucomisd %xmm0, %xmm1
        comisd 8(%esp), %xmm1
        movmskps %xmm0, %eax
        movmskpd %xmm1, %ecx
        .irp op, sqrt, add, mul, sub, min, div, max
        \op\()ss %xmm1, %xmm0
        \op\()ss 4(%esp), %xmm0
        \op\()sd %xmm1, %xmm0
        \op\()sd 8(%esp), %xmm0
        \op\()ps %xmm3, %xmm2
        \op\()ps (%eax), %xmm2
        \op\()pd %xmm3, %xmm2
        \op\()pd (%eax), %xmm2
        .endr
        rsqrtss %xmm1, %xmm0
        rcpps (%eax), %xmm0
        .irp op, andps, andnps, orps, xorps, andpd, andnpd, orpd, xorpd
        \op %xmm1, %xmm0
        \op (%eax), %xmm0
        .endr
        cvtss2sd %xmm1, %xmm0
        cvtsd2ss 8(%esp), %xmm0
        cvtps2pd %xmm1, %xmm0
        cvtpd2ps (%eax), %xmm0
        cvtdq2ps %xmm1, %xmm0
        cvttps2dq %xmm1, %xmm0
        cvtps2dq (%eax), %xmm0
        cvtdq2pd %xmm1, %xmm0
        cvttpd2dq %xmm1, %xmm0
        cvtpd2dq (%eax), %xmm0
        .irp op, punpcklbw, punpcklwd, punpckldq, punpckhbw, punpckhwd, punpckhdq, packsswb, pcmpgtb, pcmpgtw, pcmpgtd, packuswb, packssdw
        \op %xmm1, %xmm0
        \op (%eax), %xmm0
        \op %mm1, %mm0
        \op (%eax), %mm0
        .endr
        punpcklqdq %xmm1, %xmm0
        punpckhqdq (%eax), %xmm0
        movd %eax, %xmm0
        movd (%eax), %xmm0
        movd %xmm0, %eax
        movd %xmm0, 4(%esp)
        movd %eax, %mm0
        movd %mm0, (%eax)
        movq (%eax), %xmm0
        movq %xmm1, %xmm0
        movq %xmm0, (%eax)
        movq %mm0, %mm1
        movq (%eax), %mm1
        movq %mm1, (%eax)
        pshufd $0x1b, %xmm1, %xmm0
        pshuflw $0x1b, (%eax), %xmm0
        pshufhw $0x1b, %xmm1, %xmm0
        pshufw $0x1b, %mm1, %mm0
        .irp op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq
        \op $3, %xmm1
        \op $3, %mm1
        \op %xmm2, %xmm1
        \op (%eax), %xmm1
        .endr
        psrldq $4, %xmm1
        pslldq $4, %xmm1
        .irp op, pcmpeqb, pcmpeqw, pcmpeqd, paddq, pand, pandn, por, pxor, psubb, psubw, psubd, psubq, paddb, paddw, paddd, pmullw, pmuludq, pavgb, pmaxub, pminsw, psadbw, pmulhw, paddusb, psubsw, pmaddwd
        \op %xmm1, %xmm0
        \op (%eax), %xmm0
        \op %mm1, %mm0
        .endr
        pmovmskb %xmm1, %eax
        pextrw $3, %xmm1, %eax
        pinsrw $3, (%eax), %xmm1
        pinsrw $3, %ecx, %mm1
        movntps %xmm0, (%eax)
        movntdq %xmm0, (%eax)
        movnti %eax, (%ecx)
        maskmovdqu %xmm1, %xmm0
        emms
        .irp p, 0, 1, 2, 3, 4, 5, 6, 7
        cmpps $\p, %xmm1, %xmm0
        cmpss $\p, 4(%esp), %xmm0
        cmppd $\p, (%eax), %xmm0
        cmpsd $\p, %xmm1, %xmm0
        .endr
        shufps $0x4e, %xmm1, %xmm0
        shufpd $1, (%eax), %xmm0
        ldmxcsr 4(%esp)
        stmxcsr (%eax)
        lfence
        mfence
        sfence
        clflush (%eax)
        fxsave (%eax)
        fxrstor (%eax)
        pshufb %xmm1, %xmm0
        pmulld (%eax), %xmm0
        ptest %xmm1, %xmm0
        pmovzxbw %xmm1, %xmm0
        roundsd $4, %xmm1, %xmm0
        pextrd $1, %xmm1, %eax
        pinsrd $2, (%eax), %xmm0
        palignr $3, %xmm1, %xmm0
        pblendw $0x0f, %xmm1, %xmm0
        crc32l %eax, %ecx
        movbe (%eax), %ecx
        ret

        .fill 200, 1, 0x90
far_away:
        ret
