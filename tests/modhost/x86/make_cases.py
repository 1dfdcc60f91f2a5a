#!/usr/bin/env python3
"""Writes the differential cases of the x86 interpreter as one assembly file (argument 1)
and their listing, one line of code per case (argument 2).

Every case is one instruction (or a short sequence) with its own starting state: the eight
registers, EFLAGS and 32 bytes of data. The image's entry (cdecl, the case number as its
argument) loads the state, runs the case and stores the registers, EFLAGS and the data into
the case's output record. The same image runs natively, under qemu-i386 and in the
interpreter; the test compares the records under each case's mask of defined flags.

Image layout (linked at BASE): a header of five words (entry, case count, address of the
output records, record size, address of the input records), the code, the input records;
the output records follow in .bss.
Record (96 bytes): eax ecx edx ebx esp ebp esi edi eflags flagmask, 24 bytes unused,
32 bytes of data.
"""
import sys

CF, PF, AF, ZF, SF, DF, OF = 0x1, 0x4, 0x10, 0x40, 0x80, 0x400, 0x800
ALL = CF | PF | AF | ZF | SF | DF | OF
VALUES = [0, 1, 0x7F, 0x80, 0x7FFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
COUNTS = [0, 1, 7, 8, 15, 16, 31]
REGS = {1: ("al", "bl"), 2: ("ax", "bx"), 4: ("eax", "ebx")}
PTR = {1: "byte ptr", 2: "word ptr", 4: "dword ptr"}

cases = []   # (code lines, state dict, flag mask)


def case(code, mask=ALL, flags=0, data=None, **regs):
    state = dict(eax=0, ecx=0, edx=0, ebx=0, ebp=0, esi=0, edi=0)
    state.update(regs)
    cases.append((code, state, flags, mask & ALL, data or bytes(range(0x40, 0x60))))


def alu():
    for op in ("add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"):
        logic = op in ("or", "and", "xor")
        mask = ALL & ~AF if logic else ALL
        for size, (a, b) in REGS.items():
            for x in VALUES:
                for y in VALUES:
                    for cf in (0, 1):
                        case([f"{op} {a}, {b}"], mask, cf, eax=x, ebx=y)
        # memory and high-byte and immediate forms, fewer values
        for x in VALUES[::2]:
            for y in VALUES[1::2]:
                case([f"{op} dword ptr [test_data + 4], ebx"], mask, 1, ebx=y, data=x.to_bytes(4, "little") * 8)
                case([f"{op} ebx, dword ptr [test_data + 4]"], mask, 0, ebx=y, data=x.to_bytes(4, "little") * 8)
                case([f"{op} ah, bh"], mask, 1, eax=x, ebx=y)
                case([f"{op} word ptr [test_data + 3], bx"], mask, 0, ebx=y, data=x.to_bytes(4, "little") * 8)
            for imm in (0, 1, 0x7F, -1, -128):
                case([f"{op} eax, {imm}"], mask, 0, eax=x)
                case([f"{op} ax, {imm}"], mask, 1, eax=x)
                case([f"{op} al, {imm}"], mask, 0, eax=x)
                case([f"{op} ecx, {imm & 0xFFFFFFFF:#x}"], mask, 1, ecx=x)
        for x in VALUES:
            case([f"test eax, ebx"], ALL & ~AF, 0, eax=x, ebx=0x80000001)
            case([f"test al, 0x81"], ALL & ~AF, 1, eax=x)


def unary():
    for op in ("inc", "dec", "neg", "not"):
        for size, (a, _) in REGS.items():
            for x in VALUES:
                for cf in (0, 1):
                    case([f"{op} {a}"], ALL, cf, eax=x)
                    case([f"{op} {PTR[size]} [test_data + 5]"], ALL, cf, data=x.to_bytes(4, "little") * 8)
        case([f"{op} bh"], ALL, 1, ebx=0x8000)


def shifts():
    for op in ("rol", "ror", "rcl", "rcr", "shl", "shr", "sar"):
        rotate = op in ("rol", "ror", "rcl", "rcr")
        for size, (a, _) in REGS.items():
            width = 8 * size
            for x in VALUES:
                for count in COUNTS:
                    mask = ALL
                    if count > 1:
                        mask &= ~OF
                    if not rotate and count:
                        mask &= ~AF
                    if size < 4 and count >= width:
                        mask &= ~(CF | OF)
                    for cf in (0, 1):
                        case([f"{op} {a}, cl"], mask, cf | (OF if cf else 0), eax=x, ecx=count)
                    if count:
                        case([f"{op} {PTR[size]} [test_data + 2], {count}"], mask, 1, data=x.to_bytes(4, "little") * 8)
                case([f"{op} {a}, 1"], ALL & ~(0 if rotate else AF), 1, eax=x)


def muldiv():
    for size, (a, b) in REGS.items():
        for x in VALUES:
            for y in VALUES:
                case([f"mul {b}"], CF | OF | DF, 0, eax=x, ebx=y, edx=0x12345678)
                case([f"imul {b}"], CF | OF | DF, 0, eax=x, ebx=y, edx=0x12345678)
                if size > 1:
                    case([f"imul {a}, {b}"], CF | OF | DF, 0, eax=x, ebx=y)
                    case([f"imul {a}, {b}, -3"], CF | OF | DF, 0, eax=x, ebx=y)
                    case([f"imul {a}, {b}, 0x71"], CF | OF | DF, 0, eax=x, ebx=y)
                for high in (0, 1, 0xFFFFFFFF, 0x7F):
                    if divides(size, x, high, y, False):
                        case([f"div {b}"], DF, 0, eax=x, ebx=y, edx=high)
                    if divides(size, x, high, y, True):
                        case([f"idiv {b}"], DF, 0, eax=x, ebx=y, edx=high)


def divides(size, low, high, divisor, signed):
    """Whether the division runs natively without a fault."""
    w = 8 * size
    m = (1 << w) - 1
    d = divisor & m
    if size == 1:
        n = low & 0xFFFF
    else:
        n = ((high & m) << w) | (low & m)
    if d == 0:
        return False
    if not signed:
        return n // d <= m
    def sx(v, bits):
        return v - (1 << bits) if v >> (bits - 1) & 1 else v
    n, d = sx(n, 2 * w), sx(d, w)
    q = abs(n) // abs(d)
    if (n < 0) != (d < 0):
        q = -q
    return -(1 << (w - 1)) <= q < (1 << (w - 1))


def bits():
    for op in ("bt", "bts", "btr", "btc"):
        for size in (2, 4):
            a, b = REGS[size][0], ("cx" if size == 2 else "ecx")
            for x in VALUES:
                for count in COUNTS + [33, 63]:
                    case([f"{op} {a}, {b}"], CF | DF, 0, eax=x, ecx=count)
                    case([f"{op} {a}, {count}"], CF | DF, 1, eax=x)
        for offset in (0, 5, 31, 32, 63, -1, -32, -64, 100):
            case([f"{op} dword ptr [test_data + 12], ecx"], CF | DF, 0, ecx=offset & 0xFFFFFFFF)
            case([f"{op} word ptr [test_data + 12], cx"], CF | DF, 0, ecx=offset & 0x7F)
    for op in ("bsf", "bsr"):
        for size in (2, 4):
            a, b = REGS[size]
            for x in VALUES[1:] + [0x10, 0x00F00000, 0x0100]:
                case([f"{op} {a}, {b}"], ZF | DF, 0, eax=0x55555555, ebx=x)
    for x in VALUES + [0x12345678]:
        case(["bswap eax"], ALL, 0, eax=x)


def double_shifts():
    for op in ("shld", "shrd"):
        for size in (2, 4):
            a, b = REGS[size]
            for x in VALUES[::2] + [0x12345678]:
                for y in (0, 0xFFFFFFFF, 0x9ABCDEF0):
                    for count in COUNTS:
                        if size == 2 and count > 16:
                            continue
                        mask = ALL & ~(OF | AF)
                        if size == 2 and count >= 16:
                            mask &= ~CF
                        case([f"{op} {a}, {b}, cl"], mask, 1, eax=x, ebx=y, ecx=count)
                        if count:
                            case([f"{op} {a}, {b}, {count}"], mask, 0, eax=x, ebx=y)


def exchanges():
    for size, (a, b) in REGS.items():
        for x in VALUES[::2]:
            for y in VALUES[1::2]:
                case([f"xadd {PTR[size]} [test_data + 8], {b}"], ALL, 0, ebx=y, data=x.to_bytes(4, "little") * 8)
                case([f"xadd {a}, {b}"], ALL, 1, eax=x, ebx=y)
                for acc in (x, y):
                    case([f"lock cmpxchg {PTR[size]} [test_data + 8], {b}"], ALL, 0, eax=acc, ebx=0xCAFEBABE,
                         data=x.to_bytes(4, "little") * 8)
                    case([f"cmpxchg cl, bl" if size == 1 else f"cmpxchg {REGS[size][0].replace('a', 'c', 1)}, {b}"],
                         ALL, 1, eax=acc, ecx=x, ebx=y)
        case([f"xchg {a}, {b}"], ALL, 0, eax=0x11223344, ebx=0x55667788)
    case(["xchg ah, bl"], ALL, 0, eax=0x11223344, ebx=0x55667788)


def extensions():
    for x in VALUES + [0x12348081]:
        for dst in ("eax", "ax"):
            case([f"movzx {dst}, bl"], ALL, 0, eax=0xAAAAAAAA, ebx=x)
            case([f"movsx {dst}, bl"], ALL, 0, eax=0xAAAAAAAA, ebx=x)
            case([f"movsx {dst}, bh"], ALL, 0, eax=0xAAAAAAAA, ebx=x)
        case(["movzx eax, bx"], ALL, 0, ebx=x)
        case(["movsx eax, bx"], ALL, 0, ebx=x)
        case(["movsx eax, word ptr [test_data + 1]"], ALL, 0, data=x.to_bytes(4, "little") * 8)
        case(["cwde"], ALL, 0, eax=x)
        case(["cbw"], ALL, 0, eax=x)
        case(["cdq"], ALL, 0, eax=x, edx=0x1234)
        case(["cwd"], ALL, 0, eax=x, edx=0x12345678)


def conditions():
    names = ["o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np", "l", "ge", "le", "g"]
    for combo in range(32):
        flags = (CF if combo & 1 else 0) | (PF if combo & 2 else 0) | (ZF if combo & 4 else 0) | \
                (SF if combo & 8 else 0) | (OF if combo & 16 else 0)
        for cc in names:
            case([f"set{cc} bl"], ALL, flags, ebx=0xFFFFFFFF)
            case([f"cmov{cc} eax, ebx"], ALL, flags, eax=1, ebx=2)
            case([f"cmov{cc} ax, word ptr [test_data]"], ALL, flags, eax=0x11111111)
            case([f"j{cc} 1f", "mov eax, 1", "jmp exit", "1: mov eax, 2"], ALL, flags)
    for ecx in (0, 1, 0x10000):
        case(["jecxz 1f", "mov eax, 1", "jmp exit", "1: mov eax, 2"], ALL, 0, ecx=ecx)
    case(["lahf"], ALL, ALL, eax=0)
    case(["lahf"], ALL, 0, eax=0xFFFFFFFF)
    for ah in (0, 0xFF, 0xD5, 0x2A):
        case(["sahf"], ALL, OF | DF, eax=ah << 8)
    for op in ("cmc", "clc", "stc", "std", "cld"):
        case([op], ALL, 0)
        case([op], ALL, ALL)
    case(["pushfd", "pop eax"], ALL, ALL)
    case(["push 0x0ED5", "popfd"], ALL, 0)
    case(["push 0", "popfd"], ALL, ALL)


def stack():
    case(["pushad", "mov eax, dword ptr [esp + 12]", "popad"], ALL, 0, eax=1, ecx=2, edx=3, ebx=4, ebp=5, esi=6, edi=7)
    case(["push -2", "push 0x12345678", "pop eax", "pop ebx"], ALL, 0)
    case(["enter 0x20, 0", "mov eax, esp", "leave"], ALL, 0, ebp=0x1234)
    case(["call 1f", "1: pop eax"], ALL, 0)
    case(["lea eax, [ebx + ecx*4 + 0x10]", "lea dx, [ebx + ecx*8 - 1]"], ALL, 0, ebx=0xFFFFFFF0, ecx=3, edx=0xAAAAAAAA)
    case(["pop dword ptr [test_data + 4]", "push eax"], ALL, 0, eax=0x13572468)
    case(["mov eax, dword ptr [test_data + 1]", "mov word ptr [test_data + 9], ax", "mov byte ptr [test_data + 20], 0x99"], ALL, 0)


def strings():
    for op, size in (("movsb", 1), ("movsw", 2), ("movsd", 4), ("stosb", 1), ("stosd", 4), ("lodsb", 1),
                     ("lodsd", 4), ("cmpsb", 1), ("cmpsd", 4), ("scasb", 1), ("scasd", 4)):
        compare = op.startswith(("cmps", "scas"))
        prefixes = ["", "repe ", "repne "] if compare else ["", "rep "]
        for prefix in prefixes:
            for df in (0, 1):
                for count in (0, 1, 2, 5):
                    lo, hi = (8, 20) if not df else (8 + 3 * size, 20 + 3 * size)
                    data = bytes([0x40, 0x41, 0x42, 0x43] * 2) + bytes([0x40, 0x41, 0x49, 0x43] * 6)
                    case([f"{prefix}{op}"], ALL, DF if df else 0,
                         data=data, esi=lo, edi=hi, ecx=count, eax=0x43424149)
    # overlapping copies, forward and backward
    for delta in (1, 2, 3):
        case([f"rep movsb"], ALL, 0, esi=0, edi=delta, ecx=12)
        case([f"rep movsd"], ALL, 0, esi=0, edi=delta, ecx=5)
        case(["rep movsb"], ALL, DF, esi=delta + 12, edi=12, ecx=10)


for family in (alu, unary, shifts, muldiv, bits, double_shifts, exchanges, extensions, conditions, stack, strings):
    family()


# The listing: one line per case, its code, for the test's messages.
with open(sys.argv[2], "w") as listing:
    for code, *_ in cases:
        listing.write("; ".join(code) + "\n")
out = open(sys.argv[1], "w")
w = out.write
w(".intel_syntax noprefix\n.text\n.globl _start\n_start:\n")
w(f".long entry, {len(cases)}, out_states, 96, in_states\n")
w("""entry:
    pushad
    mov [host_esp], esp
    mov eax, [esp + 36]
    mov [case_no], eax
    imul esi, eax, 96
    add esi, offset in_states
    xor ecx, ecx
2:  mov edx, [esi + 64 + ecx * 4]
    mov [test_data + ecx * 4], edx
    inc ecx
    cmp ecx, 8
    jne 2b
    mov eax, [case_table + eax * 4]
    mov [case_addr], eax
    push dword ptr [esi + 32]
    popfd
    mov eax, [esi]
    mov ecx, [esi + 4]
    mov edx, [esi + 8]
    mov ebx, [esi + 12]
    mov ebp, [esi + 20]
    mov edi, [esi + 28]
    mov esp, [esi + 16]
    mov esi, [esi + 24]
    jmp [case_addr]
exit:
    mov [out_regs + 0], eax
    mov [out_regs + 4], ecx
    mov [out_regs + 8], edx
    mov [out_regs + 12], ebx
    mov [out_regs + 16], esp
    mov [out_regs + 20], ebp
    mov [out_regs + 24], esi
    mov [out_regs + 28], edi
    mov esp, [host_esp]
    pushfd
    pop dword ptr [out_regs + 32]
    cld
    mov eax, [case_no]
    imul edi, eax, 96
    add edi, offset out_states
    xor ecx, ecx
2:  mov edx, [out_regs + ecx * 4]
    mov [edi + ecx * 4], edx
    inc ecx
    cmp ecx, 9
    jne 2b
    xor ecx, ecx
2:  mov edx, [test_data + ecx * 4]
    mov [edi + 64 + ecx * 4], edx
    inc ecx
    cmp ecx, 8
    jne 2b
    popad
    ret
""")
for n, (code, state, flags, mask, data) in enumerate(cases):
    w(f"case_{n}:\n")
    for line in code:
        w(f"    {line}\n")
    w("    jmp exit\n")
w(".balign 4\ncase_table:\n")
for n in range(len(cases)):
    w(f".long case_{n}\n")
w("in_states:\n")
for code, state, flags, mask, data in cases:
    regs = [state["eax"], state["ecx"], state["edx"], state["ebx"], None, state["ebp"], state["esi"], state["edi"]]
    strings_case = any(op in line for line in code for op in ("movs", "stos", "lods", "cmps", "scas"))
    words = []
    for k, v in enumerate(regs):
        if k == 4:
            words.append("test_stack_top")
        elif strings_case and k in (6, 7):
            words.append(f"test_data + {v}")
        else:
            words.append(str(v & 0xFFFFFFFF))
    words += [str(flags | 0x202), str(mask)] + ["0"] * 6
    w(".long " + ", ".join(words) + "\n")
    w(".byte " + ", ".join(str(b) for b in data[:32]) + "\n")
w("""host_esp: .long 0
case_no: .long 0
case_addr: .long 0
out_regs: .space 36
test_data: .space 32
.balign 16
.space 4096
test_stack_top: .space 64
.bss
.balign 16
out_states:
""")
w(f".space {96 * len(cases)}\n")
