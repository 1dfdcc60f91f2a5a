// What the instruction families share: the decoded instruction, its operand forms, the two
// dispatch maps and their registration, operand access and the flag rules.
//
// Each family (ALU, shifts, multiply/divide, bits, moves, branches, strings, system, x87,
// SSE...) registers its rows in the maps from a function of its own unit; dispatch.cpp calls
// them once. A row names the operand form the step decodes before the handler runs: the
// operand size, whether a ModRM byte follows and which immediate comes after it.
#pragma once
#include <array>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "modhost/x86/cpu.h"
#include "modhost/x86/memory.h"

namespace mh::x86 {

// Operand size of a row: bytes, the operand size (4, or 2 with 0x66), or always 4 bytes
// (stack and branch instructions ignore 0x66).
enum Width : u8 { kByte, kWord, kDword };
// Immediate after the ModRM operand: none, 8 bits zero- or sign-extended, 16 bits, one of the
// operand size, 32 bits.
enum Imm : u8 { kNoImm, kIb, kIbs, kIw, kIz, kId };

struct Form {
    Width width = kWord;
    bool modrm = false;
    Imm imm = kNoImm;
};

struct Insn {
    u32 start;        // address of the instruction's first prefix
    u32 seg;          // segment base: fs's with 0x64, else 0
    u8 op;            // opcode byte; 0x0F for the whole two-byte map
    u8 op2;           // second byte in the two-byte map
    u8 size;          // operand size in bytes
    bool o16;         // 0x66 seen
    bool rep, repne;  // 0xF3, 0xF2 seen
    u8 mod, reg, rm;  // ModRM fields
    u32 ea;           // effective address with the segment base, when mod is not 3
    u32 imm;          // the immediate, extended to 32 bits
};

using Handler = void (*)(Cpu&, const Insn&);

// A row of a map: the handler for the 32-bit operand size and the one for 0x66 (the same for
// rows whose size does not change), and the form the step decodes first.
// A group's handlers by the ModRM reg field.
using GroupHandlers = std::array<Handler, 8>;

struct OpRow {
    Handler run[2];      // by Insn::o16
    const GroupHandlers* group[2];   // rows of a group, by Insn::o16: the handler is chosen by reg at decode
    // The same for a register ModRM operand (mod 3), where the family made handlers for it
    // (null: run and group serve it too).
    Handler runRegister[2];
    const GroupHandlers* groupRegister[2];
    u8 size[2];          // operand size in bytes, by Insn::o16
    u8 immBytes[2];      // bytes of the immediate after the ModRM operand, by Insn::o16
    bool modrm;
    bool immSigned;      // an 8-bit immediate is sign-extended
    bool endsBlock;      // see endBlocks
};

struct OpMaps {
    OpRow one[256];   // the one-byte map
    OpRow two[256];   // the 0x0F map
};

// The families' registrations, called once in this order; later rows replace earlier ones.
void addFailures(OpMaps&);
void addAlu(OpMaps&);
void addShifts(OpMaps&);
void addMulDiv(OpMaps&);
void addBits(OpMaps&);
void addMoves(OpMaps&);
void addBranches(OpMaps&);
void addStrings(OpMaps&);
void addSystem(OpMaps&);
void addX87(OpMaps&);
void addSse(OpMaps&);

extern const OpMaps g_opMaps;

// ---- instruction bytes ----

// The instruction's bytes at eip, eip advancing: handlers that take more bytes than their
// row's form (group 3's TEST immediate, ENTER's level, 0F 01's third byte) read them so.
inline u32 fetch8(Cpu& c) { return c.memory->rd8(c.eip++); }
inline u32 fetch16(Cpu& c) {
    const u32 v = c.memory->rd16(c.eip);
    c.eip += 2;
    return v;
}
inline u32 fetch32(Cpu& c) {
    const u32 v = c.memory->rd32(c.eip);
    c.eip += 4;
    return v;
}

// ---- operands ----
// Each accessor comes sized by a template argument S (1, 2 or 4 bytes), for handlers made
// per size, and with the size as an argument, for the rest.

inline constexpr u32 mask(unsigned size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }
inline constexpr u32 topBit(unsigned size) { return 1u << (8 * size - 1); }
// Sign extension of a value of the size to 32 bits.
inline constexpr u32 sext(u32 v, unsigned size) {
    return size == 1 ? static_cast<u32>(static_cast<s8>(v)) : size == 2 ? static_cast<u32>(static_cast<s16>(v)) : v;
}

// Calls f with the size as a compile-time constant.
template <class F>
inline decltype(auto) sized(unsigned size, F&& f) {
    if (size == 4) return f(std::integral_constant<unsigned, 4>{});
    if (size == 2) return f(std::integral_constant<unsigned, 2>{});
    return f(std::integral_constant<unsigned, 1>{});
}

// Register n of the size: byte registers 0-3 are AL-BL, 4-7 AH-BH.
template <unsigned S>
inline u32 getReg(const Cpu& c, unsigned n) {
    if constexpr (S == 4) return c.r[n];
    else if constexpr (S == 2) return c.r[n] & 0xFFFF;
    else return n < 4 ? c.r[n] & 0xFF : (c.r[n - 4] >> 8) & 0xFF;
}
template <unsigned S>
inline void setReg(Cpu& c, unsigned n, u32 v) {
    if constexpr (S == 4) c.r[n] = v;
    else if constexpr (S == 2) c.r[n] = (c.r[n] & 0xFFFF0000u) | (v & 0xFFFF);
    else if (n < 4) c.r[n] = (c.r[n] & 0xFFFFFF00u) | (v & 0xFF);
    else c.r[n - 4] = (c.r[n - 4] & 0xFFFF00FFu) | ((v & 0xFF) << 8);
}
template <unsigned S>
inline u32 load(const Cpu& c, u32 a) {
    if constexpr (S == 4) return c.memory->rd32(a);
    else if constexpr (S == 2) return c.memory->rd16(a);
    else return c.memory->rd8(a);
}
template <unsigned S>
inline void store(Cpu& c, u32 a, u32 v) {
    if constexpr (S == 4) c.memory->wr32(a, v);
    else if constexpr (S == 2) c.memory->wr16(a, v);
    else c.memory->wr8(a, v);
}

// Where the ModRM operand of a handler made per form is: either place (the handler tests mod),
// the register rm or memory at ea (the row's handlers for mod 3 and the others, chosen at
// decode, which then test nothing).
enum RmForm { kRmAny, kRmRegister, kRmMemory };

// The ModRM operand (register rm or memory at ea) and the ModRM register operand.
template <unsigned S, RmForm F = kRmAny>
inline u32 getRm(const Cpu& c, const Insn& i) {
    if (F == kRmRegister || (F == kRmAny && i.mod == 3)) return getReg<S>(c, i.rm);
    return load<S>(c, i.ea);
}
template <unsigned S, RmForm F = kRmAny>
inline void setRm(Cpu& c, const Insn& i, u32 v) {
    if (F == kRmRegister || (F == kRmAny && i.mod == 3)) setReg<S>(c, i.rm, v);
    else store<S>(c, i.ea, v);
}
template <unsigned S>
inline u32 getR(const Cpu& c, const Insn& i) { return getReg<S>(c, i.reg); }
template <unsigned S>
inline void setR(Cpu& c, const Insn& i, u32 v) { setReg<S>(c, i.reg, v); }

inline u32 getReg(const Cpu& c, unsigned n, unsigned size) { return sized(size, [&](auto s) { return getReg<s>(c, n); }); }
inline void setReg(Cpu& c, unsigned n, unsigned size, u32 v) { sized(size, [&](auto s) { setReg<s>(c, n, v); }); }
inline u32 load(const Cpu& c, u32 a, unsigned size) { return sized(size, [&](auto s) { return load<s>(c, a); }); }
inline void store(Cpu& c, u32 a, unsigned size, u32 v) { sized(size, [&](auto s) { store<s>(c, a, v); }); }
inline u32 getRm(const Cpu& c, const Insn& i) { return sized(i.size, [&](auto s) { return getRm<s>(c, i); }); }
inline void setRm(Cpu& c, const Insn& i, u32 v) { sized(i.size, [&](auto s) { setRm<s>(c, i, v); }); }
inline u32 getR(const Cpu& c, const Insn& i) { return getReg(c, i.reg, i.size); }
inline void setR(Cpu& c, const Insn& i, u32 v) { setReg(c, i.reg, i.size, v); }
// The ModRM operand at a size of the handler's choosing (MOVZX sources, CALL r/m32...).
inline u32 getRmOf(const Cpu& c, const Insn& i, unsigned size) { return i.mod == 3 ? getReg(c, i.rm, size) : load(c, i.ea, size); }

inline void push(Cpu& c, u32 v) {
    c.esp -= 4;
    c.memory->wr32(c.esp, v);
}
inline u32 pop(Cpu& c) {
    const u32 v = c.memory->rd32(c.esp);
    c.esp += 4;
    return v;
}

// ---- flags ----

// ZF, SF and PF of a result of the size.
inline void setResultFlags(Cpu& c, u32 v, unsigned size) {
    v &= mask(size);
    c.zf = v == 0;
    c.sf = (v & topBit(size)) != 0;
    c.pf = !__builtin_parity(v & 0xFF);
}

inline u32 add(Cpu& c, u32 a, u32 b, u32 carry, unsigned size) {
    const u32 m = mask(size);
    a &= m;
    b &= m;
    const u64 wide = u64{a} + b + carry;
    const u32 r = static_cast<u32>(wide) & m;
    c.cf = (wide >> (8 * size)) & 1;
    c.of = ((~(a ^ b) & (a ^ r)) & topBit(size)) != 0;
    c.af = ((a ^ b ^ r) >> 4) & 1;
    setResultFlags(c, r, size);
    return r;
}

inline u32 sub(Cpu& c, u32 a, u32 b, u32 borrow, unsigned size) {
    const u32 m = mask(size);
    a &= m;
    b &= m;
    const u32 r = (a - b - borrow) & m;
    c.cf = u64{b} + borrow > a;
    c.of = (((a ^ b) & (a ^ r)) & topBit(size)) != 0;
    c.af = ((a ^ b ^ r) >> 4) & 1;
    setResultFlags(c, r, size);
    return r;
}

inline u32 logic(Cpu& c, u32 r, unsigned size) {
    c.cf = 0;
    c.of = 0;
    setResultFlags(c, r, size);
    return r & mask(size);
}

// A row whose handler serves every operand size (it reads Insn::size), and one with a handler
// per size: `run` for 32 bits (or bytes), `run16` under 0x66.
inline void setRow(OpRow* map, unsigned op, Handler run, Form form = {}) {
    const u8 size = form.width == kByte ? 1 : 4, size16 = form.width == kWord ? 2 : size;
    const auto immBytes = [&](u8 operand) -> u8 {
        switch (form.imm) {
        case kIb:
        case kIbs: return 1;
        case kIw: return 2;
        case kIz: return operand == 2 ? 2 : 4;
        case kId: return 4;
        default: return 0;
        }
    };
    map[op] = {{run, run},
               {nullptr, nullptr},
               {nullptr, nullptr},
               {nullptr, nullptr},
               {size, size16},
               {immBytes(size), immBytes(size16)},
               form.modrm,
               form.imm == kIbs,
               false};
}
inline void setRow(OpRow* map, unsigned op, Handler run, Handler run16, Form form) {
    setRow(map, op, run, form);
    map[op].run[1] = run16;
}
// Rows after which a block of decoded instructions ends: control leaves the straight line
// (jumps, calls, returns), or the handler reads more instruction bytes at eip.
inline void endBlocks(OpRow* map, std::initializer_list<unsigned> ops) {
    for (unsigned op : ops) map[op].endsBlock = true;
}
// A group's row (always with ModRM): a handler per reg field, for 32 bits (or bytes) and under
// 0x66. The handlers live as long as the maps.
inline void setGroup(OpRow* map, unsigned op, const GroupHandlers& run, const GroupHandlers& run16, Form form) {
    form.modrm = true;
    setRow(map, op, run[0], run16[0], form);
    map[op].group[0] = &run;
    map[op].group[1] = &run16;
}

// A row whose handlers are made per operand size and ModRM form: make(size, form) gives one, for
// size 1, 2 or 4 and the form kRmRegister or kRmMemory, each as an integral_constant.
template <class Make>
void setFormRow(OpRow* map, unsigned op, Make make, Form form) {
    constexpr std::integral_constant<RmForm, kRmMemory> memory;
    constexpr std::integral_constant<RmForm, kRmRegister> reg;
    constexpr std::integral_constant<unsigned, 1> byte;
    constexpr std::integral_constant<unsigned, 2> word;
    constexpr std::integral_constant<unsigned, 4> dword;
    form.modrm = true;
    if (form.width == kByte) {
        setRow(map, op, make(byte, memory), form);
        map[op].runRegister[0] = map[op].runRegister[1] = make(byte, reg);
    } else {
        setRow(map, op, make(dword, memory), form.width == kWord ? make(word, memory) : make(dword, memory), form);
        map[op].runRegister[0] = make(dword, reg);
        map[op].runRegister[1] = form.width == kWord ? make(word, reg) : make(dword, reg);
    }
}
// A group's handlers for a register ModRM operand, for 32 bits (or bytes) and under 0x66; its
// handlers set with setGroup then see only memory operands.
inline void setGroupRegister(OpRow* map, unsigned op, const GroupHandlers& run, const GroupHandlers& run16) {
    map[op].groupRegister[0] = &run;
    map[op].groupRegister[1] = &run16;
}

// N handlers made from one template: make(std::integral_constant<unsigned, n>) gives handler n.
// By condition code (Jcc, SETcc, CMOVcc: each tests its own condition) and by a group's reg field.
template <unsigned N, class Make>
std::array<Handler, N> handlersBy(Make make) {
    return [&]<unsigned... K>(std::integer_sequence<unsigned, K...>) {
        return std::array<Handler, N>{make(std::integral_constant<unsigned, K>{})...};
    }(std::make_integer_sequence<unsigned, N>{});
}
template <class Make>
std::array<Handler, 16> byCondition(Make make) { return handlersBy<16>(make); }
template <class Make>
GroupHandlers byReg(Make make) { return handlersBy<8>(make); }

// Fails with the table's name for the instruction.
[[noreturn]] inline void fail(const Insn& i, const char* name) { Cpu::unimplemented(i.start, i.op, name); }

}  // namespace mh::x86
