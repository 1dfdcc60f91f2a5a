// Length-and-operand decoder for 32-bit x86 code in a host buffer. The bridge compares a PC
// instruction with a mod's replacement through it: kind, length, branch target and where the
// displacement and the immediate lie. It shares nothing with the interpreter's tables.
#pragma once

#include <cstdint>

namespace mh {

// What a decoded instruction does to control flow (X86Insn::kind).
enum X86Kind : std::int32_t { kX86Other = 0, kX86CondJump = 1, kX86Jump = 2, kX86Call = 3, kX86Return = 4 };

struct X86Insn {
    std::uint32_t length = 0;          // bytes of the whole instruction, prefixes included
    std::uint8_t opsize16 = 0;         // a 0x66 prefix was seen
    std::uint8_t opcode = 0;           // the opcode byte; after 0x0F the second byte (0x38/0x3A for the three-byte maps)
    std::uint8_t twoByte = 0;          // the 0x0F map
    std::uint8_t hasModrm = 0;
    std::int32_t mod = 0;
    std::uint32_t reg = 0;
    std::uint32_t rm = 0;
    std::uint8_t hasMemory = 0;        // ModRM names memory (mod not 3)
    std::int32_t base = -1;            // base register, -1 for none (an absolute displacement)
    std::int32_t index = -1;           // SIB index register, -1 for none
    std::int32_t scale = 1;            // 1, 2, 4 or 8
    std::int32_t disp = 0;             // sign-extended displacement
    std::int32_t dispOffset = 0;       // from the instruction's first byte
    std::int32_t dispSize = 0;         // 0, 1 or 4
    std::int32_t imm = 0;              // immediate as stored, little-endian, not sign-extended
    std::int32_t immOffset = 0;
    std::uint32_t immSize = 0;         // 0, 1, 2 or 4
    std::int32_t kind = kX86Other;     // X86Kind
    std::uint32_t cond = 0xFFFFFFFF;   // condition code 0-15 of a conditional jump
    std::uint32_t target = 0;          // address + length + displacement of a relative branch
    std::uint8_t indirect = 0;         // a call or jump through a ModRM operand
};

// Immediate forms of the one-byte map.
enum class X86Imm : std::uint8_t {
    None,
    Imm8,
    Imm16or32,   // 2 bytes with 0x66, else 4
    Imm16,
    Enter,       // imm16 recorded, imm8 after it
    Imm32,       // absolute memory offset of A0-A3
    Far,         // offset recorded, 16-bit selector after it
    Rel8,
    Rel32,
};

struct X86OperandKind {
    bool modrm = false;
    X86Imm imm = X86Imm::None;
};

// The operand form of a one-byte opcode (the F6/F7 TEST immediate depends on ModRM and is not here).
X86OperandKind x86OperandKind(std::uint8_t opcode);

// Decodes the instruction at bytes[0..count), which sits at guest address `address` (used only
// for branch targets). Returns false when the instruction does not fit in count bytes; insn is
// then partly filled. Every byte sequence that fits decodes to something.
bool x86Decode(const std::uint8_t* bytes, std::int32_t count, std::uint32_t address, X86Insn& insn);

// Same instruction apart from its operands: opsize16, opcode, twoByte, hasModrm and, when both
// have a ModRM, its reg field.
bool x86Same(const X86Insn& a, const X86Insn& b);

// The immediate sign-extended from its size.
std::int32_t x86Immediate(const X86Insn& insn);

}  // namespace mh
