// Loads of stack slots taken from the registers stored there: the two conversion idioms are
// read from registers, and every word that may change the slot, the stored register or the way
// in keeps the load a load.
#include <gtest/gtest.h>

#include "emit_fixture.h"

namespace {

using namespace emit_test;

// The immediate is masked to its low 16 bits so that a negative offset cannot spill into the
// register fields. The opcode and register numbers are not masked, so callers must keep registers
// below 32.
constexpr u32 dForm(u32 op, u32 d, u32 a, u32 imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
constexpr u32 lwz(u32 d, u32 a, u32 imm) { return dForm(32, d, a, imm); }
constexpr u32 stw(u32 s, u32 a, u32 imm) { return dForm(36, s, a, imm); }
constexpr u32 stb(u32 s, u32 a, u32 imm) { return dForm(38, s, a, imm); }
constexpr u32 lfd(u32 d, u32 a, u32 imm) { return dForm(50, d, a, imm); }
constexpr u32 stfd(u32 s, u32 a, u32 imm) { return dForm(54, s, a, imm); }
constexpr u32 addi(u32 d, u32 a, u32 imm) { return dForm(14, d, a, imm); }
constexpr u32 fadd(u32 d, u32 a, u32 b) { return 63u << 26 | d << 21 | a << 16 | b << 11 | 21u << 1; }

// The body of a main.dol function at 0x80001000 made of the words and a blr, with the
// register-locals stage or without it.
std::string body(std::vector<u32> words, bool registerLocals = true) {
    // The blr goes in before the end is computed, so the function includes it: three words give an
    // end of 0x80001010.
    words.push_back(kBlr);
    const u32 end = 0x80001000 + static_cast<u32>(words.size()) * 4;
    // The zeros lie past the end given to the emitter. Because resize would also cut a longer
    // list, a case must stay within 63 words.
    words.resize(0x40, 0);
    TestProgram t;
    t.add(codeModule(0, "main.dol", 0x80001000, words));
    t.analyse();
    zprrc::EmitStats stats;
    return zprrc::emitFunction(t.p, t.p.analysis[0], t.fn(0, 0x80001000, end), stats, -1, 0, registerLocals);
}

// A double stored at offset 8 fills bytes 8 to 15 with its high word first. The load at 12
// therefore gets the low half of bits64 and the load at 8 gets the half shifted down by 32. In the
// negative case 0xFFF8 is -8 and 0xFFFC is -4, so that load is again the low word.
TEST(StackSlots, LoadsAreTakenFromTheStoredRegisters) {
    const struct {
        const char* what;
        std::vector<u32> words;
        std::vector<const char*> lines;
    } cases[] = {
        {"float to integer: the double's words",
         {stfd(1, 1, 8), lwz(3, 1, 12), lwz(4, 1, 8)},
         {"c.r[3] = u32(bits64(c.f[1]));", "c.r[4] = u32(bits64(c.f[1]) >> 32);"}},
        {"integer to float: two words as the double", {stw(3, 1, 8), stw(4, 1, 12), lfd(1, 1, 8)},
         {"c.f[1] = dbl(u64(c.r[3]) << 32 | c.r[4]);"}},
        {"a word and a double as they were stored", {stw(5, 1, 16), lwz(6, 1, 16), stfd(2, 1, 24), lfd(3, 1, 24)},
         {"c.r[6] = c.r[5];", "c.f[3] = c.f[2];"}},
        {"a negative offset", {stfd(1, 1, 0xFFF8), lwz(3, 1, 0xFFFC)}, {"c.r[3] = u32(bits64(c.f[1]));"}},
        {"other registers change in between", {stfd(1, 1, 8), fadd(2, 1, 1), addi(5, 5, 1), lwz(3, 1, 8)},
         {"c.r[3] = u32(bits64(c.f[1]) >> 32);"}},
        {"a later store replaces the part it covers", {stfd(1, 1, 8), stw(5, 1, 12), lwz(3, 1, 12)},
         {"c.r[3] = c.r[5];"}},
    };
    for (const auto& k : cases) {
        const std::string text = body(k.words);
        for (const char* line : k.lines) EXPECT_NE(text.find(line), std::string::npos) << k.what << "\n" << text;
        // Finding the expected line is not enough, since a read of memory could stand beside it.
        // The search stops before the offset, so it catches such a read from r1 at any offset.
        EXPECT_EQ(text.find("rd32(c.r[1]"), std::string::npos) << k.what << "\n" << text;
        // This prefix also matches rdf64OfWords, the read expected when a double is not taken from
        // registers.
        EXPECT_EQ(text.find("rdf64"), std::string::npos) << k.what << "\n" << text;
        // The stores themselves stay.
        EXPECT_NE(text.find("wr"), std::string::npos) << k.what;
    }
}

// Each case breaks one condition for reusing the register. A store through r4 may hit the slot,
// the byte stored at 9 lies inside the word loaded from 8, and the fadd overwrites f1 after it was
// stored. The backward branch lands on the load itself, so the load can be reached without passing
// the store just before it. A double at 8 ends at byte 15, so a word at 16 was never stored.
TEST(StackSlots, LoadsStayLoadsWhereTheSlotMayHaveChanged) {
    const struct {
        const char* what;
        std::vector<u32> words;
        // The offset appears in hexadecimal, so a load from 16 is expected as 0x10u.
        const char* load;
    } cases[] = {
        {"a store through another register", {stfd(1, 1, 8), stw(5, 4, 0), lwz(3, 1, 8)}, "rd32(c.r[1], 0x8u)"},
        {"a store of another size", {stfd(1, 1, 8), stb(5, 1, 9), lwz(3, 1, 8)}, "rd32(c.r[1], 0x8u)"},
        {"the stored register written again", {stfd(1, 1, 8), fadd(1, 1, 1), lwz(3, 1, 8)}, "rd32(c.r[1], 0x8u)"},
        {"r1 moved", {stfd(1, 1, 8), addi(1, 1, 16), lwz(3, 1, 8)}, "rd32(c.r[1], 0x8u)"},
        {"a call", {stfd(1, 1, 8), b(0x100, true), lwz(3, 1, 8)}, "rd32(c.r[1], 0x8u)"},
        {"a call when a condition holds", {stfd(1, 1, 8), bc(12, 2, 0x100, true), lwz(3, 1, 8)},
         "rd32(c.r[1], 0x8u)"},
        {"a word other code jumps to", {stfd(1, 1, 8), lwz(3, 1, 8), bc(12, 2, u32(-4))}, "rd32(c.r[1], 0x8u)"},
        {"another base register", {stw(3, 1, 8), lwz(4, 5, 8)}, "rd32Slot(c.r[5], 0x8u)"},
        {"half of the double stored", {stw(3, 1, 8), lfd(1, 1, 8)}, "rdf64OfWords(c.r[1], 0x8u)"},
        {"the word past the double", {stfd(1, 1, 8), lwz(3, 1, 16)}, "rd32(c.r[1], 0x10u)"},
    };
    for (const auto& k : cases) {
        const std::string text = body(k.words);
        EXPECT_NE(text.find(k.load), std::string::npos) << k.what << "\n" << text;
    }
}

// The loads are the register-locals stage's: without it every load reads memory.
TEST(StackSlots, WithoutTheRegisterLocalsStageLoadsReadMemory) {
    // The words hold both conversion idioms, a double read back as its low word and two words read
    // back as a double, so the last argument alone accounts for the loads staying.
    const std::string text = body({stfd(1, 1, 8), lwz(3, 1, 12), stw(3, 1, 16), stw(4, 1, 20), lfd(2, 1, 16)}, false);
    // Here the address is passed as one sum, while the texts expected with the stage on pass base
    // and offset as two arguments.
    EXPECT_NE(text.find("c.r[3] = rd32((c.r[1] + 0xCu));"), std::string::npos) << text;
    EXPECT_NE(text.find("c.f[2] = rdf64OfWords((c.r[1] + 0x10u));"), std::string::npos) << text;
}

}  // namespace
