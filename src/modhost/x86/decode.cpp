#include "modhost/x86/decode.h"

#include <array>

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

// What each one-byte opcode does to control flow; E0-E3 (LOOP, JECXZ) count as other, and
// FF's indirect forms are told by their ModRM.
constexpr std::array<std::uint8_t, 256> kOneByteKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int op = 0x70; op <= 0x7F; ++op) kinds[op] = kX86CondJump;
    kinds[0xC2] = kinds[0xC3] = kX86Return;
    kinds[0xE8] = kX86Call;
    kinds[0xE9] = kinds[0xEB] = kX86Jump;
    return kinds;
}();

// 26, 2E, 36, 3E (segments), 64, 65 (FS, GS), 66 (operand size), F0 (LOCK), F2, F3 (REP).
constexpr std::array<bool, 256> kPrefixes = [] {
    std::array<bool, 256> prefixes{};
    for (int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0xF0, 0xF2, 0xF3}) prefixes[b] = true;
    return prefixes;
}();

// Second bytes of the 0x0F map that take neither ModRM nor immediate: the system and
// segment-register instructions, RDTSC, CPUID, UD2, EMMS and BSWAP.
bool twoByteWithoutOperands(u8 op) {
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37:
    case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
        return true;
    default:
        return op >= 0xC8 && op <= 0xCF;
    }
}

bool twoByteWithImm8(u8 op) {
    switch (op) {
    case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC: case 0xBA:
    case 0xC2: case 0xC4: case 0xC5: case 0xC6:
        return true;
    default:
        return false;
    }
}

// Bounds-checked reading of the instruction's bytes; nothing is read at or past count.
struct Cursor {
    const u8* bytes;
    i32 count;
    i32 pos = 0;

    bool has(i32 n) const { return n <= count - pos; }
    u8 next() { return bytes[pos++]; }
    u32 little(i32 n) {   // 1, 2 or 4 bytes; callers check has(n) first
        const u8* p = bytes + pos;
        pos += n;
        if (n == 1) return p[0];
        if (n == 2) return u32(p[0]) | u32(p[1]) << 8;
        return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    }
};

// Records an immediate of `recorded` bytes and skips `extra` bytes after it (ENTER's level,
// a far pointer's selector).
bool readImmediate(Cursor& c, X86Insn& insn, i32 recorded, i32 extra = 0) {
    if (!c.has(recorded + extra)) return false;
    insn.immOffset = c.pos;
    insn.immSize = u32(recorded);
    insn.imm = i32(c.little(recorded));
    c.pos += extra;
    return true;
}

bool readRelative(Cursor& c, X86Insn& insn, u32 address, i32 size) {
    if (!readImmediate(c, insn, size)) return false;
    const i32 displacement = size == 1 ? i32(std::int8_t(insn.imm)) : insn.imm;
    insn.target = address + u32(c.pos) + u32(displacement);
    return true;
}

[[gnu::always_inline]] inline bool readModrm(Cursor& c, X86Insn& insn) {
    if (!c.has(1)) return false;
    const u8 modrm = c.next();
    insn.hasModrm = 1;
    insn.mod = modrm >> 6;
    insn.reg = modrm >> 3 & 7;
    insn.rm = modrm & 7;
    if (insn.mod == 3) return true;
    insn.hasMemory = 1;
    bool disp32 = insn.mod == 2;
    if (insn.rm == 4) {
        if (!c.has(1)) return false;
        const u8 sib = c.next();
        insn.scale = 1 << (sib >> 6);
        insn.index = (sib >> 3 & 7) == 4 ? -1 : sib >> 3 & 7;
        insn.base = sib & 7;
        if (insn.mod == 0 && insn.base == 5) {
            insn.base = -1;
            disp32 = true;
        }
    } else if (insn.mod == 0 && insn.rm == 5) {
        disp32 = true;
    } else {
        insn.base = i32(insn.rm);
    }
    const i32 size = disp32 ? 4 : insn.mod == 1 ? 1 : 0;
    if (size == 0) return true;
    if (!c.has(size)) return false;
    insn.dispOffset = c.pos;
    insn.dispSize = size;
    const u32 raw = c.little(size);
    insn.disp = size == 1 ? i32(std::int8_t(raw)) : i32(raw);
    return true;
}

bool readTwoByte(Cursor& c, X86Insn& insn, u32 address) {
    if (!c.has(1)) return false;
    const u8 op = c.next();
    insn.opcode = op;
    insn.twoByte = 1;
    if (op >= 0x80 && op <= 0x8F) {
        insn.kind = kX86CondJump;
        insn.cond = op & 0xF;
        return readRelative(c, insn, address, 4);
    }
    if (twoByteWithoutOperands(op)) return true;
    if (op == 0x38 || op == 0x3A) {
        if (!c.has(1)) return false;
        c.next();   // the third opcode byte
        if (!readModrm(c, insn)) return false;
        return op == 0x38 || readImmediate(c, insn, 1);
    }
    if (!readModrm(c, insn)) return false;
    return !twoByteWithImm8(op) || readImmediate(c, insn, 1);
}

bool readOneByte(Cursor& c, X86Insn& insn, u8 op, u32 address) {
    insn.opcode = op;
    insn.kind = kOneByteKinds[op];
    if (insn.kind == kX86CondJump) insn.cond = op & 0xF;
    const X86OperandKind form = kOneByteMap[op];
    if (form.modrm) {
        if (!readModrm(c, insn)) return false;
        if (op == 0xFF && (insn.reg == 2 || insn.reg == 4)) {
            insn.kind = insn.reg == 2 ? kX86Call : kX86Jump;
            insn.indirect = 1;
        }
        if ((op == 0xF6 || op == 0xF7) && insn.reg <= 1)   // TEST r/m, imm
            return readImmediate(c, insn, op == 0xF6 ? 1 : insn.opsize16 ? 2 : 4);
    }
    switch (form.imm) {
    case X86Imm::None: return true;
    case X86Imm::Imm8: return readImmediate(c, insn, 1);
    case X86Imm::Imm16or32: return readImmediate(c, insn, insn.opsize16 ? 2 : 4);
    case X86Imm::Imm16: return readImmediate(c, insn, 2);
    case X86Imm::Enter: return readImmediate(c, insn, 2, 1);
    case X86Imm::Imm32: return readImmediate(c, insn, 4);
    case X86Imm::Far: return readImmediate(c, insn, 4, 2);
    case X86Imm::Rel8: return readRelative(c, insn, address, 1);
    case X86Imm::Rel32: return readRelative(c, insn, address, 4);
    }
    return true;
}

}  // namespace

X86OperandKind x86OperandKind(u8 opcode) { return kOneByteMap[opcode]; }

bool x86Decode(const u8* bytes, i32 count, u32 address, X86Insn& insn) {
    insn = X86Insn{};
    Cursor c{bytes, count};
    for (;;) {
        if (!c.has(1)) return false;
        const u8 b = c.next();
        if (kPrefixes[b]) {
            if (b == 0x66) insn.opsize16 = 1;
            continue;
        }
        const bool ok = b == 0x0F ? readTwoByte(c, insn, address) : readOneByte(c, insn, b, address);
        if (!ok) return false;
        insn.length = u32(c.pos);
        return true;
    }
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
