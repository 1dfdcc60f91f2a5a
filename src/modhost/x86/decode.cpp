#include "modhost/x86/decode.h"

#include <array>
#include <cstring>

namespace mh {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// The one-byte map's operand forms, row by row as the processor defines them in 32-bit mode.
constexpr std::array<X86OperandKind, 256> buildOneByteMap() {
    std::array<X86OperandKind, 256> map{};
    auto set = [&](int op, bool modrm, X86Imm imm) { map[op] = {modrm, imm}; };
    auto range = [&](int first, int last, bool modrm, X86Imm imm) {
        for (int op = first; op <= last; ++op) set(op, modrm, imm);
    };
    for (int row = 0x00; row < 0x40; row += 8) {    // ALU rows: r/m forms, then AL/eAX, imm
        range(row, row + 3, true, X86Imm::None);
        set(row + 4, false, X86Imm::Imm8);
        set(row + 5, false, X86Imm::Imm16or32);
    }
    for (int op : {0x62, 0x63, 0xC4, 0xC5, 0xF6, 0xF7, 0xFE, 0xFF}) set(op, true, X86Imm::None);
    range(0x84, 0x8F, true, X86Imm::None);
    range(0xD0, 0xD3, true, X86Imm::None);
    range(0xD8, 0xDF, true, X86Imm::None);
    for (int op : {0x68, 0xA9}) set(op, false, X86Imm::Imm16or32);
    range(0xB8, 0xBF, false, X86Imm::Imm16or32);
    for (int op : {0x69, 0x81, 0xC7}) set(op, true, X86Imm::Imm16or32);
    for (int op : {0x6A, 0xA8, 0xCD, 0xD4, 0xD5}) set(op, false, X86Imm::Imm8);
    range(0xB0, 0xB7, false, X86Imm::Imm8);
    range(0xE4, 0xE7, false, X86Imm::Imm8);
    for (int op : {0x6B, 0x80, 0x82, 0x83, 0xC0, 0xC1, 0xC6}) set(op, true, X86Imm::Imm8);
    range(0x70, 0x7F, false, X86Imm::Rel8);
    range(0xE0, 0xE3, false, X86Imm::Rel8);
    set(0xEB, false, X86Imm::Rel8);
    for (int op : {0x9A, 0xEA}) set(op, false, X86Imm::Far);
    range(0xA0, 0xA3, false, X86Imm::Imm32);
    for (int op : {0xC2, 0xCA}) set(op, false, X86Imm::Imm16);
    set(0xC8, false, X86Imm::Enter);
    for (int op : {0xE8, 0xE9}) set(op, false, X86Imm::Rel32);
    return map;
}

constexpr std::array<X86OperandKind, 256> kOneByteMap = buildOneByteMap();

// 26, 2E, 36, 3E (segments), 64, 65 (FS, GS), 66 (operand size), F0 (LOCK), F2, F3 (REP).
constexpr std::array<bool, 256> kPrefixes = [] {
    std::array<bool, 256> prefixes{};
    for (int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0xF0, 0xF2, 0xF3}) prefixes[b] = true;
    return prefixes;
}();

// What follows an opcode byte of either map, and what the opcode does to control flow: one
// record per opcode, so the decoding of every form is the same few steps.
enum Special : u8 {
    kPlain,
    kIndirect,    // FF: reg 2 and 4 call and jump through the ModRM operand
    kTest,        // F6, F7: only reg 0 and 1 (TEST) have the immediate
    kThirdByte,   // 0F 38, 0F 3A: a third opcode byte before the ModRM
};

struct OpcodeForm {
    u8 modrm = 0;
    u8 imm[2] = {};         // immediate bytes recorded, without and with 0x66
    u8 extra = 0;           // bytes after the immediate (ENTER's level, a far pointer's selector)
    u8 relative = 0;        // the immediate is a branch displacement
    u8 kind = kX86Other;
    std::int8_t cond = -1;  // condition code of a conditional jump
    u8 special = kPlain;
};

constexpr OpcodeForm oneByteForm(int op) {
    const X86OperandKind k = kOneByteMap[op];
    OpcodeForm f;
    f.modrm = k.modrm;
    auto imm = [&f](u8 bytes, u8 bytes16) {
        f.imm[0] = bytes;
        f.imm[1] = bytes16;
    };
    switch (k.imm) {
    case X86Imm::None: break;
    case X86Imm::Imm8: imm(1, 1); break;
    case X86Imm::Imm16or32: imm(4, 2); break;
    case X86Imm::Imm16: imm(2, 2); break;
    case X86Imm::Enter: imm(2, 2), f.extra = 1; break;
    case X86Imm::Imm32: imm(4, 4); break;
    case X86Imm::Far: imm(4, 4), f.extra = 2; break;
    case X86Imm::Rel8: imm(1, 1), f.relative = 1; break;
    case X86Imm::Rel32: imm(4, 4), f.relative = 1; break;
    }
    if (op >= 0x70 && op <= 0x7F) f.kind = kX86CondJump, f.cond = std::int8_t(op & 0xF);
    if (op == 0xC2 || op == 0xC3) f.kind = kX86Return;
    if (op == 0xE8) f.kind = kX86Call;
    if (op == 0xE9 || op == 0xEB) f.kind = kX86Jump;   // E0-E3 (LOOP, JECXZ) count as other
    if (op == 0xFF) f.special = kIndirect;
    if (op == 0xF6) f.special = kTest, imm(1, 1);
    if (op == 0xF7) f.special = kTest, imm(4, 2);
    return f;
}

// Second bytes of the 0x0F map that take neither ModRM nor immediate: the system and
// segment-register instructions, RDTSC, CPUID, UD2, EMMS and BSWAP.
constexpr bool twoByteWithoutOperands(int op) {
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37:
    case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
        return true;
    default:
        return op >= 0xC8 && op <= 0xCF;
    }
}

constexpr bool twoByteWithImm8(int op) {
    switch (op) {
    case 0x3A: case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC: case 0xBA:
    case 0xC2: case 0xC4: case 0xC5: case 0xC6:
        return true;
    default:
        return false;
    }
}

constexpr OpcodeForm twoByteForm(int op) {
    OpcodeForm f;
    if (op >= 0x80 && op <= 0x8F) {
        f.imm[0] = f.imm[1] = 4;
        f.relative = 1;
        f.kind = kX86CondJump;
        f.cond = std::int8_t(op & 0xF);
        return f;
    }
    if (twoByteWithoutOperands(op)) return f;
    f.modrm = 1;
    if (op == 0x38 || op == 0x3A) f.special = kThirdByte;
    if (twoByteWithImm8(op)) f.imm[0] = f.imm[1] = 1;
    return f;
}

constexpr auto kForms = [] {
    std::array<std::array<OpcodeForm, 256>, 2> forms{};
    for (int op = 0; op < 256; ++op) {
        forms[0][op] = oneByteForm(op);
        forms[1][op] = twoByteForm(op);
    }
    return forms;
}();

// Bounds-checked reading of the instruction's bytes; nothing is read at or past count.
struct Cursor {
    const u8* bytes;
    i32 count;
    i32 pos = 0;

    bool has(i32 n) const { return n <= count - pos; }
    u8 next() { return bytes[pos++]; }
    u32 little(i32 n) {   // 1, 2 or 4 bytes; callers check has(n) first
        const u8* p = bytes + pos;
        const bool four = has(4);
        pos += n;
        if (four) {   // one load, masked to the size
            u32 v;
            std::memcpy(&v, p, 4);
            return n == 4 ? v : v & ((1u << (8 * n)) - 1);
        }
        return n == 1 ? p[0] : u32(p[0]) | u32(p[1]) << 8;
    }
};

[[gnu::always_inline]] inline bool readModrm(Cursor& c, X86Insn& insn) {
    if (!c.has(1)) return false;
    const u8 modrm = c.next();
    insn.hasModrm = 1;
    insn.mod = modrm >> 6;
    insn.reg = modrm >> 3 & 7;
    insn.rm = modrm & 7;
    if (insn.mod == 3) return true;
    insn.hasMemory = 1;
    i32 size = insn.mod == 1 ? 1 : insn.mod == 2 ? 4 : 0;
    if (insn.rm == 4) {
        if (!c.has(1)) return false;
        const u8 sib = c.next();
        insn.scale = 1 << (sib >> 6);
        insn.index = (sib >> 3 & 7) == 4 ? -1 : sib >> 3 & 7;
        insn.base = sib & 7;
        if (insn.mod == 0 && insn.base == 5) insn.base = -1, size = 4;
    } else if (insn.mod == 0 && insn.rm == 5) {
        size = 4;
    } else {
        insn.base = i32(insn.rm);
    }
    if (size == 0) return true;
    if (!c.has(size)) return false;
    insn.dispOffset = c.pos;
    insn.dispSize = size;
    const u32 raw = c.little(size);
    insn.disp = size == 1 ? i32(std::int8_t(raw)) : i32(raw);
    return true;
}

}  // namespace

X86OperandKind x86OperandKind(u8 opcode) { return kOneByteMap[opcode]; }

bool x86Decode(const u8* bytes, i32 count, u32 address, X86Insn& insn) {
    static constexpr X86Insn kReset{};
    // Copied whole: `insn = X86Insn{}` builds the record field by field in a temporary and
    // reads it back in wide pieces, which stalls on every field and tripled the decoding time.
    std::memcpy(&insn, &kReset, sizeof insn);
    Cursor c{bytes, count};
    u8 op;
    do {
        if (!c.has(1)) return false;
        op = c.next();
        if (op == 0x66) insn.opsize16 = 1;
    } while (kPrefixes[op]);
    const OpcodeForm* form = &kForms[0][op];
    if (op == 0x0F) {
        if (!c.has(1)) return false;
        op = c.next();
        insn.twoByte = 1;
        form = &kForms[1][op];
    }
    insn.opcode = op;
    insn.kind = form->kind;
    insn.cond = u32(i32(form->cond));
    i32 size = form->imm[insn.opsize16];
    if (form->modrm) {
        if (form->special == kThirdByte) {
            if (!c.has(1)) return false;
            c.next();
        }
        if (!readModrm(c, insn)) return false;
        if (form->special == kIndirect && (insn.reg == 2 || insn.reg == 4)) {
            insn.kind = insn.reg == 2 ? kX86Call : kX86Jump;
            insn.indirect = 1;
        }
        if (form->special == kTest && insn.reg > 1) size = 0;   // NOT, NEG, MUL, DIV...
    }
    if (size) {
        if (!c.has(size + form->extra)) return false;
        insn.immOffset = c.pos;
        insn.immSize = u32(size);
        insn.imm = i32(c.little(size));
        c.pos += form->extra;
        if (form->relative) insn.target = address + u32(c.pos) + u32(size == 1 ? i32(std::int8_t(insn.imm)) : insn.imm);
    }
    insn.length = u32(c.pos);
    return true;
}

bool x86Same(const X86Insn& a, const X86Insn& b) {
    if (a.opsize16 != b.opsize16 || a.opcode != b.opcode || a.twoByte != b.twoByte || a.hasModrm != b.hasModrm)
        return false;
    return !a.hasModrm || a.reg == b.reg;
}

i32 x86Immediate(const X86Insn& insn) {
    switch (insn.immSize) {
    case 1: return std::int8_t(insn.imm);
    case 2: return std::int16_t(insn.imm);
    default: return insn.imm;
    }
}

}  // namespace mh
