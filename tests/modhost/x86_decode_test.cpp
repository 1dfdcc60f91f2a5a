// The bridge's x86 decoder: its edge cases, the forms where it differs from the processor on
// purpose, its two companions, and a cross-check against objdump at every instruction of the
// corpus and of compiled code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modhost/x86/decode.h"

namespace {

using mh::X86Insn;
using Bytes = std::vector<std::uint8_t>;

// Decodes from a heap block of exactly the given bytes, so a read past count is a fault
// under AddressSanitizer.
bool decode(const Bytes& bytes, std::uint32_t address, X86Insn& insn) {
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return mh::x86Decode(copy.get(), std::int32_t(bytes.size()), address, insn);
}

// For bytes that are meant to decode: a failure is recorded but does not stop the test, so the
// checks that follow then run on whatever insn holds. The default address matters just for
// relative targets.
X86Insn decoded(const Bytes& bytes, std::uint32_t address = 0x401000) {
    X86Insn insn;
    EXPECT_TRUE(decode(bytes, address, insn));
    return insn;
}

TEST(X86Decode, EdgeCases) {
    X86Insn call = decoded({0xE8, 0x10, 0x00, 0x00, 0x00});
    EXPECT_EQ(call.length, 5u);
    EXPECT_EQ(call.kind, mh::kX86Call);
    // A relative target counts from the end of the instruction: 0x401000 + 5 + 0x10.
    EXPECT_EQ(call.target, 0x401015u);
    EXPECT_EQ(call.immOffset, 1);
    EXPECT_EQ(call.immSize, 4u);

    X86Insn jz = decoded({0x0F, 0x84, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(jz.kind, mh::kX86CondJump);
    // The condition is the low four bits of the opcode, so 0F 84 and the short form 74 both give
    // 4.
    EXPECT_EQ(jz.cond, 4u);
    EXPECT_EQ(jz.length, 6u);
    EXPECT_EQ(jz.target, 0x401106u);

    X86Insn jnz = decoded({0x75, 0xF0}, 0x500000);
    EXPECT_EQ(jnz.kind, mh::kX86CondJump);
    EXPECT_EQ(jnz.cond, 5u);
    // The 8-bit displacement is signed: 0xF0 is -16, which gives 0x4FFFF2.
    EXPECT_EQ(jnz.target, 0x500000u + 2 - 16);

    X86Insn callMem = decoded({0xFF, 0x15, 0x00, 0x30, 0x40, 0x00});
    EXPECT_EQ(callMem.kind, mh::kX86Call);
    EXPECT_EQ(callMem.indirect, 1);
    // ModRM 0x15 has mod 0 and rm 5, which means a bare 32-bit address and no base register. disp
    // is then the address of the pointer to call through, not the place called, and -1 stands for
    // no register.
    EXPECT_EQ(callMem.base, -1);
    EXPECT_EQ(callMem.dispSize, 4);
    EXPECT_EQ(callMem.disp, 0x403000);
    EXPECT_EQ(callMem.length, 6u);

    X86Insn mov16 = decoded({0x66, 0xB8, 0x34, 0x12});
    EXPECT_EQ(mov16.opsize16, 1);
    EXPECT_EQ(mov16.immSize, 2u);
    EXPECT_EQ(mov16.imm, 0x1234);
    EXPECT_EQ(mov16.length, 4u);
    // The 0x66 prefix leaves this push with its one-byte immediate, which x86Immediate extends
    // with its sign.
    EXPECT_EQ(mh::x86Immediate(decoded({0x66, 0x6A, 0xFF})), -1);

    X86Insn load = decoded({0x8B, 0x44, 0x24, 0x08});
    // rm 4 announces a SIB byte, here 0x24: base 4 is esp, and index 4 means no index at all.
    EXPECT_EQ(load.base, 4);
    EXPECT_EQ(load.index, -1);
    EXPECT_EQ(load.scale, 1);
    EXPECT_EQ(load.disp, 8);
    EXPECT_EQ(load.dispOffset, 3);
    EXPECT_EQ(load.dispSize, 1);

    // 0F alone announces a second opcode byte that is not there.
    X86Insn escape;
    EXPECT_FALSE(decode({0x0F}, 0, escape));
}

TEST(X86Decode, Operands) {
    struct Case {
        Bytes bytes;
        std::uint32_t length;
        int base, index, scale, disp, dispOffset, dispSize, immOffset;
        std::uint32_t immSize;
        int imm;
    };
    // Offsets count from the first byte, prefixes included, and are 0 where the field is absent.
    // Traced for 8B 44 B3 80: ModRM 44 asks for a SIB byte and a disp8, SIB B3 splits into scale
    // 4, index 6 and base 3, and 80 at offset 3 reads as -128. For ENTER and the far pointer,
    // length covers their trailing bytes (the nesting level, the selector), but imm holds just the
    // first field.
    const Case cases[] = {
        {{0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 7, -1, -1, 1, 0x12345678, 3, 4, 0, 0, 0},   // SIB, no base
        {{0x8B, 0x04, 0x8D, 0x00, 0x10, 0x00, 0x00}, 7, -1, 1, 4, 0x1000, 3, 4, 0, 0, 0},        // index only
        {{0x8B, 0x44, 0xB3, 0x80}, 4, 3, 6, 4, -128, 3, 1, 0, 0, 0},                             // disp8 sign-extended
        {{0x8B, 0x05, 0x00, 0x20, 0x40, 0x00}, 6, -1, -1, 1, 0x402000, 2, 4, 0, 0, 0},           // absolute
        {{0x8B, 0x45, 0x00}, 3, 5, -1, 1, 0, 2, 1, 0, 0, 0},                                     // [ebp + 0]
        {{0x8B, 0x04, 0x65, 0x00, 0x10, 0x00, 0x00}, 7, -1, -1, 2, 0x1000, 3, 4, 0, 0, 0},       // index 4 is none
        {{0x81, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}, 11, 4, -1, 1, 0x100, 3, 4, 7, 4, 0x12345678},
        {{0x66, 0xC7, 0x40, 0x10, 0x34, 0x12}, 6, 0, -1, 1, 0x10, 3, 1, 4, 2, 0x1234},
        {{0xF6, 0x47, 0x05, 0x40}, 4, 7, -1, 1, 5, 2, 1, 3, 1, 0x40},                            // TEST r/m8, imm8
        {{0xF7, 0xD8}, 2, -1, -1, 1, 0, 0, 0, 0, 0, 0},                                          // NEG: no immediate
        {{0xC8, 0x10, 0x00, 0x03}, 4, -1, -1, 1, 0, 0, 0, 1, 2, 0x10},                           // ENTER
        {{0x9A, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00}, 7, -1, -1, 1, 0, 0, 0, 1, 4, 0x12345678},   // far pointer
        {{0xA1, 0x00, 0x20, 0x40, 0x00}, 5, -1, -1, 1, 0, 0, 0, 1, 4, 0x402000},                 // moffs
        {{0x66, 0xA1, 0x00, 0x20, 0x40, 0x00}, 6, -1, -1, 1, 0, 0, 0, 2, 4, 0x402000},           // still 4 bytes
        {{0x0F, 0x3A, 0x0F, 0xC1, 0x03}, 5, -1, -1, 1, 0, 0, 0, 4, 1, 3},                        // palignr
        {{0x66, 0x0F, 0x73, 0xD9, 0x04}, 5, -1, -1, 1, 0, 0, 0, 4, 1, 4},                        // psrldq
        {{0x6B, 0xC0, 0xFE}, 3, -1, -1, 1, 0, 0, 0, 2, 1, 0xFE},                                 // stored, not extended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        X86Insn insn = decoded(c.bytes);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.base, c.base);
        EXPECT_EQ(insn.index, c.index);
        EXPECT_EQ(insn.scale, c.scale);
        EXPECT_EQ(insn.disp, c.disp);
        EXPECT_EQ(insn.dispOffset, c.dispOffset);
        EXPECT_EQ(insn.dispSize, c.dispSize);
        EXPECT_EQ(insn.immOffset, c.immOffset);
        EXPECT_EQ(insn.immSize, c.immSize);
        EXPECT_EQ(insn.imm, c.imm);
        // The moffs forms (A1) address memory without a ModRM byte, so they do not count as having
        // a memory operand; their address stands in imm.
        EXPECT_EQ(insn.hasMemory, insn.hasModrm && insn.mod != 3);
    }
}

// Forms where the decoder keeps its own rule instead of the processor's: 0x67 is an
// instruction of its own, the 0F 0F encodings take no immediate, 0x66 leaves CALL and JMP
// with 32-bit displacements, and the control-register moves read ModRM as any other form.
TEST(X86Decode, OwnRules) {
    struct Case {
        Bytes bytes;
        std::uint32_t length;
        int kind;
    };
    // A length shorter than the byte list means that the rest is left for the next decode: after
    // 67 comes 8B 00, and 9E follows the 0F 0F form. In 0F 20 05 the ModRM byte is read as a bare
    // address, so four displacement bytes are taken too. Far calls and far returns are kX86Other,
    // which keeps the call and return kinds for near transfers.
    const Case cases[] = {
        {{0x67, 0x8B, 0x00}, 1, mh::kX86Other},
        {{0x0F, 0x0F, 0xC1, 0x9E}, 3, mh::kX86Other},
        {{0x66, 0xE8, 0x10, 0x00, 0x00, 0x00}, 6, mh::kX86Call},
        {{0x66, 0xE9, 0x10, 0x00, 0x00, 0x00}, 6, mh::kX86Jump},
        {{0x0F, 0x20, 0x05, 0x00, 0x00, 0x00, 0x00}, 7, mh::kX86Other},
        {{0xE2, 0xFE}, 2, mh::kX86Other},
        {{0xFF, 0x18}, 2, mh::kX86Other},   // far call through memory
        {{0xCA, 0x04, 0x00}, 3, mh::kX86Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        X86Insn insn = decoded(c.bytes);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.kind, c.kind);
    }
    // LOOP has kind Other but still gets a target: 0x1000 + 2 - 2, a jump to itself. In the next
    // line the prefix counts towards the length, giving 0x1000 + 6 + 0x10.
    EXPECT_EQ(decoded({0xE2, 0xFE}, 0x1000).target, 0x1000u);
    EXPECT_EQ(decoded({0x66, 0xE8, 0x10, 0x00, 0x00, 0x00}, 0x1000).target, 0x1016u);
}

TEST(X86Decode, PrefixesOnly) {
    X86Insn insn;
    // Prefixes without an opcode are an incomplete instruction, as is an empty input; one NOP
    // behind them completes it, and the length then takes in all five bytes.
    EXPECT_FALSE(decode({0x66, 0xF3, 0x2E, 0x64}, 0, insn));
    EXPECT_FALSE(decode({}, 0, insn));
    EXPECT_TRUE(decode({0x66, 0xF3, 0x2E, 0x64, 0x90}, 0, insn));
    EXPECT_EQ(insn.length, 5u);
    EXPECT_EQ(insn.opsize16, 1);
    EXPECT_EQ(insn.opcode, 0x90);
}

TEST(X86Decode, Same) {
    struct Case {
        Bytes a, b;
        bool same;
    };
    // Opcode, opcode map, operand size and the reg field of ModRM have to agree, while immediates,
    // displacements and the mod and rm fields may differ. The reg field tells ADD (C0) from SUB
    // (E8) under opcode 83, and it is also what separates 8B 45 08 from 8B 4D 08, which load
    // different registers.
    const Case cases[] = {
        {{0x83, 0xC0, 0x01}, {0x83, 0xC0, 0x05}, true},
        {{0x83, 0xC0, 0x01}, {0x83, 0xE8, 0x01}, false},
        {{0x83, 0xC0, 0x01}, {0x83, 0x40, 0x08, 0x01}, true},          // operands differ only
        {{0xE8, 0, 0, 0, 0}, {0xE8, 1, 2, 3, 4}, true},
        {{0xB8, 1, 0, 0, 0}, {0x66, 0xB8, 1, 0}, false},
        {{0x0F, 0x84, 0, 0, 0, 0}, {0x84, 0xC0}, false},
        {{0x8B, 0x45, 0x08}, {0x8B, 0x4D, 0x08}, false},
        {{0x50}, {0x50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " / " + ::testing::PrintToString(c.b));
        EXPECT_EQ(mh::x86Same(decoded(c.a), decoded(c.b)), c.same);
    }
}

TEST(X86Decode, Immediate) {
    struct Case {
        Bytes bytes;
        std::int32_t value;
    };
    // The sign comes from the width stored: 00 80 is -32768 as two bytes. An instruction without
    // an immediate gives 0, the same as one whose immediate is 0.
    const Case cases[] = {
        {{0x6A, 0xFF}, -1},
        {{0x6A, 0x7F}, 127},
        {{0x66, 0x68, 0x00, 0x80}, -32768},
        {{0x66, 0x68, 0xFF, 0x7F}, 32767},
        {{0x68, 0x00, 0x00, 0x00, 0x80}, std::int32_t(0x80000000)},
        {{0xC2, 0x08, 0x00}, 8},
        {{0x90}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(mh::x86Immediate(decoded(c.bytes)), c.value);
    }
}

TEST(X86Decode, OperandKinds) {
    EXPECT_TRUE(mh::x86OperandKind(0x8B).modrm);
    EXPECT_EQ(mh::x86OperandKind(0x8B).imm, mh::X86Imm::None);
    EXPECT_EQ(mh::x86OperandKind(0x81).imm, mh::X86Imm::Imm16or32);
    EXPECT_EQ(mh::x86OperandKind(0x3C).imm, mh::X86Imm::Imm8);
    EXPECT_FALSE(mh::x86OperandKind(0x3C).modrm);
    EXPECT_EQ(mh::x86OperandKind(0xE3).imm, mh::X86Imm::Rel8);
    EXPECT_EQ(mh::x86OperandKind(0xC8).imm, mh::X86Imm::Enter);
    EXPECT_EQ(mh::x86OperandKind(0xEA).imm, mh::X86Imm::Far);
    // 0x67 is looked up like an opcode without operands, which fits its decoded length of 1.
    EXPECT_FALSE(mh::x86OperandKind(0x67).modrm);
    EXPECT_EQ(mh::x86OperandKind(0x67).imm, mh::X86Imm::None);
}

// ---- objdump cross-check ----
// Listings are checked at objdump's own instruction boundaries.

struct Line {
    std::uint32_t address = 0;
    Bytes bytes;
    std::string text;   // mnemonic and operands
};

// The instructions of an objdump listing in runs of adjacent addresses.
std::vector<std::vector<Line>> readListing(const std::string& path) {
    std::ifstream in(path);
    // A file that does not open is reported here and yields no runs, so the caller's loop simply
    // has nothing to do.
    EXPECT_TRUE(in) << path;
    std::vector<std::vector<Line>> runs;
    std::string s;
    std::uint32_t next = 0;
    while (std::getline(in, s)) {
        // "  address:<tab>hex bytes<tab>mnemonic and operands"
        const size_t colon = s.find(":\t"), tab = colon == std::string::npos ? colon : s.find('\t', colon + 2);
        // An instruction line has nothing but blanks and hex digits before its colon, so the first
        // other character must be that colon. This drops symbol lines and headings.
        if (tab == std::string::npos || s.find_first_not_of(" 0123456789abcdef") != colon) {
            // A new section starts a new run even if its addresses follow on from the last one.
            // The run stays empty until its first instruction, and the check for a gap below then
            // leaves it in place.
            if (s.rfind("Disassembly of section", 0) == 0) runs.emplace_back();
            continue;
        }
        Line line;
        line.address = std::uint32_t(std::stoul(s.substr(0, colon), nullptr, 16));
        std::istringstream hex(s.substr(colon + 2, tab - colon - 2));
        for (std::string b; hex >> b;) line.bytes.push_back(std::uint8_t(std::stoul(b, nullptr, 16)));
        line.text = s.substr(tab + 1);
        if (runs.empty() || (!runs.back().empty() && line.address != next)) runs.emplace_back();
        // Has to come before the line is moved into the run, which takes its bytes away.
        next = line.address + std::uint32_t(line.bytes.size());
        // objdump joins FWAIT to the x87 instruction after it (fstsw is 9B DF E0); the
        // processor runs them as two.
        if (line.bytes.size() > 1 && line.bytes[0] == 0x9B) {
            runs.back().push_back({line.address, {0x9B}, "fwait"});
            line.bytes.erase(line.bytes.begin());
            ++line.address;
        }
        runs.back().push_back(std::move(line));
    }
    return runs;
}

// What objdump cannot decode ("(bad)", ".byte": tables and padding inside a code section).
bool isInstruction(const Line& line) {
    return line.text.find("(bad)") == std::string::npos && line.text.rfind(".byte", 0) != 0;
}

// The defaults describe an instruction that is no branch, and the decoder has to report the same,
// down to the all-ones condition. target has a meaning just when relative is set.
struct Expected {
    int kind = mh::kX86Other;
    std::uint32_t cond = 0xFFFFFFFF;
    bool indirect = false;
    bool relative = false;   // a target is printed
    std::uint32_t target = 0;
};

// Works out from objdump's text alone what the decoder should say, so the two results are
// independent of each other.
Expected expectedBranch(const std::string& text) {
    static const std::map<std::string, std::uint32_t> conditions = {
        {"jo", 0}, {"jno", 1}, {"jb", 2}, {"jae", 3}, {"je", 4}, {"jne", 5}, {"jbe", 6}, {"ja", 7},
        {"js", 8}, {"jns", 9}, {"jp", 10}, {"jnp", 11}, {"jl", 12}, {"jge", 13}, {"jle", 14}, {"jg", 15}};
    static const std::vector<std::string> prefixes = {"lock", "rep", "repz", "repnz", "bnd", "notrack",
                                                      "data16", "cs", "ds", "es", "ss", "fs", "gs"};
    std::istringstream words(text);
    std::string mnemonic, operand;
    // Skips prefix words up to the mnemonic: "repz ret" ends at "ret". A line of nothing but
    // prefixes falls through as no branch.
    while (words >> mnemonic && std::find(prefixes.begin(), prefixes.end(), mnemonic) != prefixes.end()) {}
    words >> operand;
    if (auto comma = mnemonic.find(','); comma != std::string::npos) mnemonic.resize(comma);   // je,pt
    Expected e;
    if (mnemonic == "call" || mnemonic == "calll") e.kind = mh::kX86Call;
    else if (mnemonic == "jmp") e.kind = mh::kX86Jump;
    else if (mnemonic == "ret" || mnemonic == "retw") e.kind = mh::kX86Return;
    else if (auto c = conditions.find(mnemonic); c != conditions.end()) e.kind = mh::kX86CondJump, e.cond = c->second;
    else if (mnemonic.rfind("loop", 0) != 0 && mnemonic != "jecxz") return e;
    // Must precede the operand parsing: the operand of "ret $0x8" is a byte count, and std::stoul
    // would throw on the dollar sign.
    if (e.kind == mh::kX86Return) return e;
    // In AT&T syntax a star marks a jump or call through a register or memory. Otherwise the
    // operand is the target in hex, and a symbol in angle brackets after it is a separate word
    // that is never read.
    e.indirect = !operand.empty() && operand[0] == '*';
    e.relative = !e.indirect;
    if (e.relative) e.target = std::uint32_t(std::stoul(operand, nullptr, 16));
    return e;
}

TEST(X86Decode, AgreesWithObjdump) {
    std::istringstream paths(X86_LISTINGS);
    size_t checked = 0;
    for (std::string path; std::getline(paths, path, ',');) {
        SCOPED_TRACE(path);
        for (const std::vector<Line>& run : readListing(path)) {
            Bytes code;
            // Joins the whole run, so that the decoder sees the following instructions too and has
            // to find each end by itself.
            for (const Line& line : run) code.insert(code.end(), line.bytes.begin(), line.bytes.end());
            size_t offset = 0;
            for (const Line& line : run) {
                const size_t at = offset;
                // Advanced before the skip below, so that lines which are no instruction still
                // keep the later offsets right.
                offset += line.bytes.size();
                if (!isInstruction(line)) continue;
                SCOPED_TRACE(::testing::Message() << std::hex << line.address << ": " << line.text);
                X86Insn insn;
                ASSERT_TRUE(mh::x86Decode(code.data() + at, std::int32_t(code.size() - at), line.address, insn));
                EXPECT_EQ(insn.length, line.bytes.size());
                const Expected e = expectedBranch(line.text);
                EXPECT_EQ(insn.kind, e.kind);
                EXPECT_EQ(insn.cond, e.cond);
                EXPECT_EQ(insn.indirect, e.indirect);
                if (e.relative) {
                    EXPECT_EQ(insn.target, e.target);
                }
                ++checked;
            }
        }
    }
    // Keeps the test from passing on listings that are empty or no longer parsed.
    EXPECT_GT(checked, 5000u);
}

// Every instruction of the corpus cut short by any number of bytes does not decode, and
// nothing past the cut is read (the bytes are copied to a block of exactly that size).
TEST(X86Decode, TruncatedInstructionsFail) {
    // Takes the first listing, the part before the first comma, or the whole string if there is
    // none.
    for (const std::vector<Line>& run : readListing(std::string(X86_LISTINGS).substr(0, std::string(X86_LISTINGS).find(',')))) {
        for (const Line& line : run) {
            if (!isInstruction(line)) continue;
            // A five-byte call is tried with 0 to 4 bytes. This relies on readListing splitting
            // off FWAIT, since 9B DF E0 cut to one byte would decode as a complete instruction.
            for (size_t cut = 0; cut < line.bytes.size(); ++cut) {
                X86Insn insn;
                EXPECT_FALSE(decode(Bytes(line.bytes.begin(), line.bytes.begin() + cut), line.address, insn))
                    << line.text << " cut to " << cut;
            }
        }
    }
}

}  // namespace
