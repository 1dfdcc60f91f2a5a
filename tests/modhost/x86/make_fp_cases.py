#!/usr/bin/env python3
"""Writes the floating-point differential cases of the x86 interpreter as one assembly file
(argument 1) and their listing, one line of code per case (argument 2).

Every case is one instruction (or a short sequence) with its own starting state: the x87
control word and stack, MXCSR, the eight XMM registers, EFLAGS, eax, ecx, edx and 64 bytes of
data. The image's entry (cdecl, the case number as its argument) sets the state with
instructions the interpreter runs too (FNINIT, FLDCW, FLD, LDMXCSR, MOVDQU, POPFD), runs the
case and stores what it left: the status and control words, FXAM's class of every stack
register with its value as stored by FST m64 and by FSTP m80, MXCSR, EFLAGS, the three
registers, the XMM registers and the data. The same image runs natively (the runner sets no
control word; the entry's FLDCW gives Windows' 0x027F), under qemu-i386 and in the
interpreter; the test compares under each case's rules.

Image layout (linked at 0x30000000): a header of five words (entry, case count, address of
the output records, record size, address of the input records), the code, the input
records; the output records follow in .bss.
Input record (320 bytes): control, status mask (u16 each), stack depth, st(0)..st(7) as
doubles, MXCSR, EFLAGS, xmm0..xmm7, eax, ecx, edx, flag mask, lane kind, tolerance in
ulps, 24 bytes unused, 64 bytes of data.
Output record (384 bytes): status, control, the eight FXAM status words, eight 80-bit and
eight 64-bit stores, MXCSR, EFLAGS, eax, ecx, edx, 12 bytes unused, xmm0..xmm7, the data.
"""
import struct
import sys

IN_SIZE, OUT_SIZE = 320, 384
CF, PF, AF, ZF, SF, OF = 0x1, 0x4, 0x10, 0x40, 0x80, 0x800
ARITH_FLAGS = CF | PF | AF | ZF | SF | OF
C0, C1, C2, C3 = 0x100, 0x200, 0x400, 0x4000
TOP = 0x3800
LANES_BYTES, LANES_FLOAT, LANES_DOUBLE = 0, 1, 2

INF, NAN = float("inf"), float("nan")
SNAN = struct.unpack("<d", struct.pack("<Q", 0x7FF4000000000000))[0]
DOUBLES = [0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -0.5, 3.5, -2.5, 0.1, 1e10, -123456.75,
           2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5,
           9223372036854775807.0, -9223372036854775808.0, 1.8446744073709552e19,
           1.7976931348623157e308, 2.2250738585072014e-308, 3.4028234663852886e38, 1.1754943508222875e-38,
           INF, -INF, NAN, SNAN]
PAIRS = [0.0, -0.0, 1.0, -2.5, 0.1, 1e10, 1.7976931348623157e308, 2.2250738585072014e-308, INF, NAN]
FLOATS = [0.0, -0.0, 1.0, -1.5, 0.1, 3.0, 2.5, -0.5, 16777217.0, 3.4028234663852886e38, 1.1754943508222875e-38,
          2147483648.0, INF, -INF, NAN]
INTS = [0, 1, -1, 7, -32768, 32767, 40000, 2147483647, -2147483648, 16777217]
LONGS = [0, -3, 9007199254740993, -9223372036854775808, 9223372036854775807]
TRANSCENDENTAL = [0.0, 0.5, -0.75, 1.0, 2.0, 0.3, -0.1, 3.0, 10.0]

cases = []


def f64(v):
    return struct.pack("<d", v)


def f32(v):
    if v != v:
        return struct.pack("<I", 0x7FC00000)
    if abs(v) > 3.4028234663852886e38 and v not in (INF, -INF):
        v = INF if v > 0 else -INF
    return struct.pack("<f", v)


def case(code, stack=(), control=0x027F, status=0, mxcsr=0x1F80, eflags=0, xmm=None, data=b"",
         eax=0, ecx=0, edx=0, flags=0, lanes=LANES_BYTES, ulps=0):
    """status: the status bits compared besides TOP; flags: the EFLAGS bits compared."""
    x = xmm or [bytes(16)] * 8
    x = [b.ljust(16, b"\0") for b in x] + [bytes(16)] * (8 - len(x))
    cases.append(dict(code=code, stack=list(stack), control=control, status=status | TOP, mxcsr=mxcsr,
                      eflags=eflags | 0x202, xmm=x, data=data.ljust(64, b"\0"), eax=eax, ecx=ecx, edx=edx,
                      flags=flags, lanes=lanes, ulps=ulps))


# ---- x87 ----

ARITH = ("fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr")


def x87_arithmetic():
    for op in ARITH:
        for a in PAIRS:
            for b in PAIRS:
                case([f"{op} qword ptr [test_data]"], [a], data=f64(b))
                case([f"{op} dword ptr [test_data]"], [a], data=f32(b))
                case([f"{op} st, st(1)"], [a, b])
                case([f"{op} st(1), st"], [a, b])
                case([f"{op}p st(1), st"], [a, b])
            for n in INTS:
                case([f"fi{op[1:]} dword ptr [test_data]"], [a], data=struct.pack("<i", n))
                if -32768 <= n <= 32767:
                    case([f"fi{op[1:]} word ptr [test_data]"], [a], data=struct.pack("<h", n))
    for v in DOUBLES:
        case(["fsqrt"], [v])
        case(["fchs"], [v])
        case(["fabs"], [v])


def x87_compares():
    cc = C0 | C2 | C3
    for a in PAIRS:
        for b in PAIRS:
            case(["fcom qword ptr [test_data]"], [a], data=f64(b), status=cc)
            case(["fcomp dword ptr [test_data]"], [a], data=f32(b), status=cc)
            case(["fcom st(1)"], [a, b], status=cc)
            case(["fcomp st(2)"], [a, 5.0, b], status=cc)
            case(["fcompp"], [a, b], status=cc)
            case(["fucom st(1)"], [a, b], status=cc)
            case(["fucomp st(1)"], [a, b], status=cc)
            case(["fucompp"], [a, b], status=cc)
            for op in ("fcomi", "fucomi", "fcomip", "fucomip"):
                case([f"{op} st, st(1)"], [a, b], flags=ARITH_FLAGS, eflags=SF | OF | AF)
        case(["ftst"], [a], status=cc)
        for n in (0, -5, 7):
            case(["ficom dword ptr [test_data]"], [a], data=struct.pack("<i", n), status=cc)
            case(["ficomp word ptr [test_data]"], [a], data=struct.pack("<h", n), status=cc)
    for v in DOUBLES:
        case(["fxam"], [v], status=C0 | C1 | C2 | C3)
    case(["fxam"], [], status=C0 | C1 | C2 | C3)


def x87_moves():
    for cond in ("b", "e", "be", "u", "nb", "ne", "nbe", "nu"):
        for fl in (0, CF, ZF, PF, CF | ZF, CF | PF | ZF):
            case([f"fcmov{cond} st, st(1)"], [1.0, 2.0], eflags=fl, flags=ARITH_FLAGS)
    for v in DOUBLES:
        case(["fstp tbyte ptr [test_data]", "fld tbyte ptr [test_data]"], [v])
        case(["fst dword ptr [test_data]", "fstp qword ptr [test_data + 8]"], [v])
        case(["fld dword ptr [test_data]"], data=f32(v))
        case(["fld qword ptr [test_data]"], data=f64(v))
    for op in ("fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz"):
        case([op], [2.0])
    case(["fxch st(2)"], [1.0, 2.0, 3.0])
    case(["fld st(2)"], [1.0, 2.0, 3.0])
    case(["fstp st(2)"], [1.0, 2.0, 3.0])
    case(["fst st(1)"], [1.0, 2.0])
    case(["ffree st(1)"], [1.0, 2.0])
    case(["fincstp"], [1.0, 2.0])
    case(["fdecstp"], [1.0, 2.0])
    case(["fninit"], [1.0, 2.0], control=0x0E7F)
    case(["fnclex", "fnstsw ax"], [1.0], status=C0 | C1 | C2 | C3, eax=0x12345678)
    case(["fcom st(1)", "fnstsw ax"], [1.0, 2.0], status=C0 | C2 | C3, eax=0x12345678)
    case(["fcom st(1)", "fnstsw word ptr [test_data + 6]"], [2.0, 2.0], status=C0 | C2 | C3)
    case(["fnstcw word ptr [test_data + 2]"], control=0x0C7F)
    case(["fldcw word ptr [test_data]", "fnstcw word ptr [test_data + 4]"], data=struct.pack("<H", 0x047F))


def x87_integers():
    for rc in range(4):
        control = 0x027F | rc << 10
        for v in DOUBLES:
            case(["fist dword ptr [test_data]", "fistp word ptr [test_data + 4]"], [v, 9.0], control=control)
            case(["fistp dword ptr [test_data]"], [v], control=control)
            case(["fistp qword ptr [test_data]"], [v], control=control)
            case(["fisttp dword ptr [test_data]", "fisttp word ptr [test_data + 4]", "fisttp qword ptr [test_data + 8]"],
                 [v, v, v], control=control)
            case(["frndint"], [v], control=control)
    for n in INTS:
        case(["fild dword ptr [test_data]"], data=struct.pack("<i", n))
        if -32768 <= n <= 32767:
            case(["fild word ptr [test_data]"], data=struct.pack("<h", n))
    for n in LONGS:
        case(["fild qword ptr [test_data]"], data=struct.pack("<q", n))


def x87_remainders():
    rem = C0 | C1 | C2 | C3
    for a in (7.0, -7.0, 1e10, 5.5, 0.1, 100.0, 3.0):
        for b in (2.0, -3.0, 0.25, 1e-3, 7.0):
            # fxam of a normal number leaves C2 set first: the loop ends anyway
            case(["fxam", "2: fprem", "fnstsw ax", "sahf", "jp 2b"], [a, b], status=rem, flags=ARITH_FLAGS & ~AF)
            case(["fprem1"], [a, b], status=rem)
    for a in TRANSCENDENTAL:
        case(["fscale"], [a, 3.7])
        case(["fscale"], [a, -2.2])


def x87_transcendentals():
    for v in TRANSCENDENTAL:
        case(["fsin"], [v], ulps=4)
        case(["fcos"], [v], ulps=4)
        case(["fptan"], [v], ulps=4)
        case(["fsincos"], [v], ulps=4)
        case(["fpatan"], [v, 1.5], ulps=4)
        if abs(v) <= 1:
            case(["f2xm1"], [v], ulps=4)
        if v > 0:
            case(["fyl2x"], [v, 1.25], ulps=4)


# ---- SSE ----

def xmm_f(*vals):
    return b"".join(f32(v) for v in vals)


def xmm_d(*vals):
    return b"".join(f64(v) for v in vals)


def sse_arithmetic():
    ops = ("sqrt", "add", "mul", "sub", "min", "div", "max")
    for op in ops:
        for a in PAIRS:
            for b in PAIRS:
                xf = [xmm_f(a, b, 1.5, -3.0), xmm_f(b, a, 0.25, 2.0)]
                xd = [xmm_d(a, b), xmm_d(b, a)]
                case([f"{op}ss xmm0, xmm1"], xmm=xf, lanes=LANES_FLOAT)
                case([f"{op}ps xmm0, xmm1"], xmm=xf, lanes=LANES_FLOAT)
                case([f"{op}sd xmm0, xmm1"], xmm=xd, lanes=LANES_DOUBLE)
                case([f"{op}pd xmm0, xmm1"], xmm=xd, lanes=LANES_DOUBLE)
            case([f"{op}ss xmm0, dword ptr [test_data]"], xmm=[xmm_f(a, 1, 2, 3)], data=f32(b * 3), lanes=LANES_FLOAT)
            case([f"{op}sd xmm0, qword ptr [test_data]"], xmm=[xmm_d(a, 1)], data=f64(-b), lanes=LANES_DOUBLE)
    for p in range(8):
        for a in PAIRS[::2]:
            for b in PAIRS[1::2] + [a]:
                case([f"cmpps xmm0, xmm1, {p}"], xmm=[xmm_f(a, b, a, 1), xmm_f(b, a, a, 1)])
                case([f"cmpss xmm0, dword ptr [test_data], {p}"], xmm=[xmm_f(a, 5, 6, 7)], data=f32(b))
                case([f"cmppd xmm0, xmm1, {p}"], xmm=[xmm_d(a, b), xmm_d(b, b)])
                case([f"cmpsd xmm0, xmm1, {p}"], xmm=[xmm_d(a, 9), xmm_d(b, 8)])
    for a in PAIRS:
        for b in PAIRS:
            for op in ("ucomiss", "comiss"):
                case([f"{op} xmm0, xmm1"], xmm=[xmm_f(a), xmm_f(b)], flags=ARITH_FLAGS, eflags=SF | OF | AF)
            for op in ("ucomisd", "comisd"):
                case([f"{op} xmm0, xmm1"], xmm=[xmm_d(a), xmm_d(b)], flags=ARITH_FLAGS, eflags=SF | OF | AF)
    pattern = [bytes(range(k * 16, k * 16 + 16)) for k in range(8)]
    signs = [xmm_f(-1, 2, -0.0, NAN), xmm_d(-1, 2)]
    for op in ("andps", "andnps", "orps", "xorps", "andpd", "andnpd", "orpd", "xorpd", "pand", "pandn", "por", "pxor"):
        case([f"{op} xmm0, xmm1"], xmm=[pattern[3], pattern[5]])
    case(["movmskps eax, xmm0", "movmskpd ecx, xmm1", "pmovmskb edx, xmm2"], xmm=signs + [bytes([0x80, 1] * 8)])


def sse_conversions():
    for rc in range(4):
        mx = 0x1F80 | rc << 13
        for v in DOUBLES:
            case(["cvtsd2si eax, xmm0", "cvttsd2si ecx, xmm0"], xmm=[xmm_d(v)], mxcsr=mx)
            case(["cvtss2si eax, xmm0", "cvttss2si ecx, xmm0"], xmm=[f32(v)], mxcsr=mx)
            case(["cvtsd2ss xmm1, xmm0"], xmm=[xmm_d(v), xmm_f(1, 2, 3, 4)], mxcsr=mx, lanes=LANES_FLOAT)
            case(["cvtpd2ps xmm1, xmm0"], xmm=[xmm_d(v, -v / 3), xmm_f(1, 2, 3, 4)], mxcsr=mx, lanes=LANES_FLOAT)
            case(["cvtpd2dq xmm1, xmm0", "cvttpd2dq xmm2, xmm0"], xmm=[xmm_d(v, 1.5)], mxcsr=mx)
            case(["cvtps2dq xmm1, xmm0", "cvttps2dq xmm2, xmm0"], xmm=[xmm_f(v, -2.5, 0.5, 1e9)], mxcsr=mx)
        for n in INTS:
            case(["cvtsi2ss xmm0, eax"], eax=n & 0xFFFFFFFF, mxcsr=mx, lanes=LANES_FLOAT)
            case(["cvtsi2sd xmm0, dword ptr [test_data]"], data=struct.pack("<i", n), mxcsr=mx, lanes=LANES_DOUBLE)
        case(["cvtdq2ps xmm1, xmm0"], xmm=[struct.pack("<4i", 16777217, -16777219, 2147483647, 3)], mxcsr=mx,
             lanes=LANES_FLOAT)
    for v in FLOATS:
        case(["cvtss2sd xmm1, xmm0"], xmm=[f32(v)], lanes=LANES_DOUBLE)
        case(["cvtps2pd xmm1, xmm0"], xmm=[xmm_f(v, -v)], lanes=LANES_DOUBLE)
    case(["cvtdq2pd xmm1, xmm0"], xmm=[struct.pack("<4i", -7, 2147483647, 1, 1)], lanes=LANES_DOUBLE)
    for word in (0x1F80, 0x3F80, 0x5F80, 0x7F80, 0xFFBF):
        case(["ldmxcsr dword ptr [test_data]", "stmxcsr dword ptr [test_data + 4]"], data=struct.pack("<I", word))


def sse_moves():
    pattern = [bytes(range(k * 16 + 1, k * 16 + 17)) for k in range(8)]
    data = bytes(range(0xA0, 0xE0))
    moves = ["movups xmm0, xmmword ptr [test_data + 3]", "movups xmmword ptr [test_data + 5], xmm1",
             "movaps xmm2, xmm3", "movapd xmm0, xmmword ptr [test_data + 16]", "movupd xmmword ptr [test_data], xmm2",
             "movss xmm0, dword ptr [test_data + 4]", "movss dword ptr [test_data], xmm1", "movss xmm2, xmm3",
             "movsd xmm0, qword ptr [test_data + 8]", "movsd qword ptr [test_data], xmm1", "movsd xmm2, xmm3",
             "movlps xmm0, qword ptr [test_data]", "movhps xmm0, qword ptr [test_data + 8]",
             "movlpd xmm1, qword ptr [test_data]", "movhpd xmm1, qword ptr [test_data + 8]",
             "movlps qword ptr [test_data], xmm2", "movhps qword ptr [test_data + 8], xmm3",
             "movhlps xmm0, xmm1", "movlhps xmm0, xmm1",
             "movd xmm0, eax", "movd xmm1, dword ptr [test_data]", "movd ecx, xmm2", "movd dword ptr [test_data], xmm3",
             "movq xmm0, xmm1", "movq xmm1, qword ptr [test_data]", "movq qword ptr [test_data], xmm2",
             "movdqu xmm0, xmmword ptr [test_data + 1]", "movdqa xmm1, xmm2", "movdqu xmmword ptr [test_data], xmm3",
             "unpcklps xmm0, xmm1", "unpckhps xmm0, xmm1", "unpcklpd xmm0, xmm1", "unpckhpd xmm0, xmmword ptr [test_data]",
             "punpcklbw xmm0, xmm1", "punpcklwd xmm0, xmm1", "punpckldq xmm0, xmm1", "punpckhbw xmm0, xmm1",
             "punpckhwd xmm0, xmm1", "punpckhdq xmm0, xmmword ptr [test_data]", "punpcklqdq xmm0, xmm1",
             "punpckhqdq xmm0, xmm1"]
    for m in moves:
        case([m], xmm=pattern, data=data, eax=0x89ABCDEF)
    for imm in (0x00, 0x1B, 0x4E, 0xE4, 0x93, 0xFF):
        for op in ("shufps", "pshufd", "pshuflw", "pshufhw"):
            case([f"{op} xmm0, xmm1, {imm}"], xmm=pattern)
        case([f"shufpd xmm0, xmm1, {imm & 3}"], xmm=pattern)


def sse_integers():
    values = [struct.pack("<4I", 0x7FFF8001, 0xFFFF0000, 0x80000000, 0x00010203),
              struct.pack("<4I", 0x00018001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF)]
    for op in ("paddb", "paddw", "paddd", "paddq", "psubb", "psubw", "psubd", "psubq", "pcmpeqb", "pcmpeqw", "pcmpeqd"):
        case([f"{op} xmm0, xmm1"], xmm=values)
        case([f"{op} xmm1, xmmword ptr [test_data]"], xmm=values, data=values[0] + values[1])
    for op in ("psrlw", "psraw", "psllw", "psrld", "psrad", "pslld", "psrlq", "psllq", "psrldq", "pslldq"):
        counts = (0, 1, 7, 15, 16, 40) if not op.endswith("dq") else (0, 1, 8, 15, 16, 200)
        if op[-1] in "dq" and not op.endswith("dq"):
            counts = counts + (31, 32, 63, 64)
        for n in counts:
            case([f"{op} xmm1, {n}"], xmm=values)


for family in (x87_arithmetic, x87_compares, x87_moves, x87_integers, x87_remainders, x87_transcendentals,
               sse_arithmetic, sse_conversions, sse_moves, sse_integers):
    family()


with open(sys.argv[2], "w") as listing:
    for c in cases:
        listing.write("; ".join(c["code"]) + "\n")
out = open(sys.argv[1], "w")
w = out.write
w(".intel_syntax noprefix\n.text\n.globl _start\n_start:\n")
w(f".long entry, {len(cases)}, out_states, {OUT_SIZE}, in_states\n")
w("entry:\n    pushad\n    mov [host_esp], esp\n    mov eax, [esp + 36]\n    mov [case_no], eax\n")
w(f"    imul esi, eax, {IN_SIZE}\n    add esi, offset in_states\n")
w("""    xor ecx, ecx
2:  mov edx, [esi + 256 + ecx * 4]
    mov [test_data + ecx * 4], edx
    inc ecx
    cmp ecx, 16
    jne 2b
    mov eax, [case_table + eax * 4]
    mov [case_addr], eax
    fninit
    fldcw word ptr [esi]
    mov ecx, [esi + 4]
    test ecx, ecx
    jz 3f
2:  fld qword ptr [esi + ecx * 8]
    dec ecx
    jnz 2b
3:  ldmxcsr dword ptr [esi + 72]
""")
for k in range(8):
    w(f"    movdqu xmm{k}, xmmword ptr [esi + {80 + 16 * k}]\n")
w("""    push dword ptr [esi + 76]
    popfd
    mov eax, [esi + 208]
    mov ecx, [esi + 212]
    mov edx, [esi + 216]
    jmp [case_addr]
exit:
    pushfd
    pop dword ptr [out_regs]
    mov [out_regs + 4], eax
    mov [out_regs + 8], ecx
    mov [out_regs + 12], edx
    cld
    mov eax, [case_no]
""")
w(f"    imul edi, eax, {OUT_SIZE}\n    add edi, offset out_states\n")
w("""    fnstsw ax
    mov [edi], ax
    fnstcw word ptr [edi + 2]
""")
for k in range(8):
    w(f"    fxam\n    fnstsw ax\n    mov [edi + {4 + 2 * k}], ax\n")
    w(f"    fst qword ptr [edi + {100 + 8 * k}]\n    fstp tbyte ptr [edi + {20 + 10 * k}]\n")
w("""    stmxcsr dword ptr [edi + 164]
    mov eax, [out_regs]
    mov [edi + 168], eax
    mov eax, [out_regs + 4]
    mov [edi + 172], eax
    mov eax, [out_regs + 8]
    mov [edi + 176], eax
    mov eax, [out_regs + 12]
    mov [edi + 180], eax
""")
for k in range(8):
    w(f"    movdqu xmmword ptr [edi + {192 + 16 * k}], xmm{k}\n")
w("""    xor ecx, ecx
2:  mov edx, [test_data + ecx * 4]
    mov [edi + 320 + ecx * 4], edx
    inc ecx
    cmp ecx, 16
    jne 2b
    fninit
    popad
    ret
""")
for n, c in enumerate(cases):
    w(f"case_{n}:\n")
    for line in c["code"]:
        w(f"    {line}\n")
    w("    jmp exit\n")
w(".balign 4\ncase_table:\n")
for n in range(len(cases)):
    w(f".long case_{n}\n")
w(".balign 16\nin_states:\n")
for c in cases:
    st = c["stack"] + [0.0] * (8 - len(c["stack"]))
    rec = struct.pack("<HHI", c["control"], c["status"], len(c["stack"]))
    rec += b"".join(f64(v) for v in st)
    rec += struct.pack("<II", c["mxcsr"], c["eflags"]) + b"".join(c["xmm"])
    rec += struct.pack("<IIIIII", c["eax"] & 0xFFFFFFFF, c["ecx"] & 0xFFFFFFFF, c["edx"] & 0xFFFFFFFF,
                       c["flags"], c["lanes"], c["ulps"])
    rec = rec.ljust(256, b"\0") + c["data"]
    assert len(rec) == IN_SIZE
    w(".byte " + ", ".join(str(b) for b in rec) + "\n")
w("""host_esp: .long 0
case_no: .long 0
case_addr: .long 0
out_regs: .space 16
.balign 16
test_data: .space 64
.bss
.balign 16
out_states:
""")
w(f".space {OUT_SIZE * len(cases)}\n")
