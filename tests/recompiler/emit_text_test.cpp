// The shared texts: formatting, relocated immediates, address, call and return texts, names.
#include <gtest/gtest.h>

#include "emit_fixture.h"

namespace {

using namespace emit_test;
using zprrc::u8;

// The top byte is the section and the rest is the offset in it, here 0x100.
constexpr u32 kAt = 0x01000100;  // an instruction of REL module 2, section 1

// main.dol with a function at 0x80003000, REL module 2 (code in section 1) and REL
// module 3 without functions.
struct Texts {
    TestProgram t;
    Texts() {
        t.add(codeModule(0, "main.dol", 0x80003000, {kBlr}));
        // 0x100 words make 0x400 bytes, so the instruction at offset 0x100 lies inside the module.
        t.add(codeModule(2, "two.rel", 0x01000000, std::vector<u32>(0x100, 0)));
        t.add(codeModule(3, "three.rel", 0x01000000, {kBlr}));
        t.analyse();
        // Registering this function is what lets callExpr name it directly; an address without a
        // function becomes a c.call.
        t.fn(0, 0x80003000, 0x80003004);
    }
    zprrc::Module& dol() { return t.p.modules[0]; }
    // This index is the position in the order of adding, not the module number: module 2 sits at
    // position 1. The module argument of reloc is the number instead.
    zprrc::Module& rel() { return t.p.modules[1]; }
    // Entries pile up at the one address, so a test must clear relocs before it tries another kind
    // there.
    void reloc(zprrc::Module& m, u8 type, u32 module, u32 target) { m.relocs[kAt].push_back({type, module, target}); }
};

std::string refusal(const std::function<std::string()>& text) {
    try {
        // The prefix keeps an accepted text from ever equalling an expected reason, and a failed
        // test then shows what was emitted.
        return "accepted " + text();
    } catch (const zprrc::Unsupported& u) {
        return u.reason;
    }
}

// The immediate fields of these four words are zero, so a nonzero value in the emitted text can
// only come from the relocation.
constexpr u32 kAddis = 0x3C600000;  // addis r3,0,0
constexpr u32 kAddi = 0x38630000;   // addi r3,r3,0
constexpr u32 kOri = 0x60630000;    // ori r3,r3,0
constexpr u32 kOris = 0x64630000;   // oris r3,r3,0

// The section base stays a variable in the text, so the halves are left as expressions around it
// instead of being folded to numbers.
TEST(EmitText, RelocatedPairIntoTheSameRel) {
    Texts x;
    x.reloc(x.rel(), 6, 2, 0x01000560);
    EXPECT_EQ(x.rel().hiImmText(kAt, kAddis), "ha16((g_relBase[2][1] + 0x560u))");
    x.rel().relocs.clear();
    x.reloc(x.rel(), 4, 2, 0x01000560);
    EXPECT_EQ(x.rel().simmText(kAt, kAddi), "lo16s((g_relBase[2][1] + 0x560u))");
    EXPECT_EQ(x.rel().uimmText(kAt, kOri), "((g_relBase[2][1] + 0x560u) & 0xFFFFu)");
    x.rel().relocs.clear();
    x.reloc(x.rel(), 5, 2, 0x01000560);
    EXPECT_EQ(x.rel().hiImmText(kAt, kAddis), "((g_relBase[2][1] + 0x560u) & 0xFFFF0000u)");
}

// The low half 0xC000 is negative when sign-extended, so type 6 rounds the high half up:
// 0x80460000 plus 0xFFFFC000 wraps to 0x8045C000. With 0x6789 there is no carry and the high half
// stays 0x8045.
TEST(EmitText, RelocatedIntoMainDolFoldsToNumbers) {
    const struct {
        u32 target;
        const char* hi;
        const char* lo;
        const char* lo16;
        // Type 5 takes the upper half without the carry, which suits an unsigned low half:
        // 0x80450000 | 0xC000 gives the target back.
        const char* hi16;
    } cases[] = {
        {0x8045C000, "0x80460000u", "0xFFFFC000u", "0xC000u", "0x80450000u"},
        {0x80456789, "0x80450000u", "0x6789u", "0x6789u", "0x80450000u"},
    };
    for (const auto& c : cases) {
        Texts x;
        x.reloc(x.rel(), 6, 0, c.target);
        EXPECT_EQ(x.rel().hiImmText(kAt, kAddis), c.hi);
        x.rel().relocs.clear();
        x.reloc(x.rel(), 4, 0, c.target);
        EXPECT_EQ(x.rel().simmText(kAt, kAddi), c.lo);
        EXPECT_EQ(x.rel().uimmText(kAt, kOri), c.lo16);
        x.rel().relocs.clear();
        x.reloc(x.rel(), 5, 0, c.target);
        EXPECT_EQ(x.rel().hiImmText(kAt, kAddis), c.hi16);
        x.rel().relocs.clear();
        x.reloc(x.rel(), 3, 0, c.target);  // a whole 16-bit field reads like its low half
        EXPECT_EQ(x.rel().simmText(kAt, kAddi), c.lo);
    }
}

// The low fields refuse the two high-half kinds, 5 and 6, and the high field refuses 3 and 4.
// Emitting a number there would silently build a wrong address, so the refusal must carry the kind
// and the field.
TEST(EmitText, RelocationKindsAFieldCannotTake) {
    const struct {
        u8 type;
        u32 word;
        int field;  // 0 simm, 1 uimm, 2 hi
        const char* reason;
    } cases[] = {
        {6, kAddi, 0, "reloc type 6 on simm"}, {5, kAddi, 0, "reloc type 5 on simm"},
        {5, kOri, 1, "reloc type 5 on uimm"},  {6, kOri, 1, "reloc type 6 on uimm"},
        {4, kOris, 2, "reloc type 4 on hi imm"}, {3, kOris, 2, "reloc type 3 on hi imm"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case leaves exactly one relocation at the address.
        Texts x;
        x.reloc(x.rel(), c.type, 2, 0x01000560);
        const zprrc::Module& m = x.rel();
        std::function<std::string()> text = [&] {
            return c.field == 0 ? m.simmText(kAt, c.word) : c.field == 1 ? m.uimmText(kAt, c.word) : m.hiImmText(kAt, c.word);
        };
        EXPECT_EQ(refusal(text), c.reason);
    }
}

TEST(EmitText, PlainImmediates) {
    Texts x;
    // main.dol never looks at relocations, whatever is recorded.
    x.reloc(x.dol(), 6, 2, 0x01000560);
    // The type 6 entry recorded here would be refused on this field in a REL, so getting a number
    // shows it was not consulted.
    EXPECT_EQ(x.dol().simmText(kAt, 0x38631234), "0x1234u");
    // The signed field is extended to 32 bits, while the same 0xFFF0 in the unsigned field below
    // stays 0xFFF0 and in the high field is shifted up by 16.
    EXPECT_EQ(x.dol().simmText(kAt, 0x3863FFF0), "0xFFFFFFF0u");
    EXPECT_EQ(x.dol().uimmText(kAt, 0x6063FFF0), "0xFFF0u");
    EXPECT_EQ(x.dol().hiImmText(kAt, 0x3C60FFF0), "0xFFF00000u");
    // A REL word without a relocation, or with only a branch relocation, reads its field.
    x.rel().relocs[kAt].push_back({10, 0, 0x80003000});
    EXPECT_EQ(x.rel().simmText(kAt, 0x3863FFF0), "0xFFFFFFF0u");
    // The next word has no entry in relocs at all, unlike the one above.
    EXPECT_EQ(x.rel().hiImmText(kAt + 4, 0x3C608000), "0x80000000u");
}

TEST(EmitText, CallsAndReturnAddresses) {
    Texts x;
    EXPECT_EQ(zprrc::callExpr(x.t.p, 0, 0x80003000), "f_80003000(c)");
    // No function starts here, so the call goes through c.call with the address.
    EXPECT_EQ(zprrc::callExpr(x.t.p, 0, 0x80004000), "c.call(0x80004000u)");
    EXPECT_EQ(zprrc::callExpr(x.t.p, 3, 0x02000020), "c.call((g_relBase[3][2] + 0x20u))");
    // Module 9 was never added to the program, yet its address text can still be formed from the
    // number alone.
    EXPECT_EQ(zprrc::callExpr(x.t.p, 9, 0x01000010), "c.call((g_relBase[9][1] + 0x10u))");
    // fn and alias take the position 1, while callExpr below takes the module number 2 for the
    // same module.
    x.t.fn(1, 0x01000010, 0x01000020);
    x.t.alias(1, 0x01000018, 0x01000020, 0x01000010);
    EXPECT_EQ(zprrc::callExpr(x.t.p, 2, 0x01000010), "m2_01000010(c)");
    // The alias lies inside the function from 0x10 to 0x20 but is called by a name made from its
    // own address.
    EXPECT_EQ(zprrc::callExpr(x.t.p, 2, 0x01000018), "m2_01000018(c)");
    // The return address is the word after the call, so offset 0x234 becomes 0x238.
    EXPECT_EQ(zprrc::returnAddrText(2, 0x01000234), "(g_relBase[2][1] + 0x238u)");
    EXPECT_EQ(zprrc::returnAddrText(0, 0x80001234), "0x80001238u");
    EXPECT_EQ(zprrc::addrText(0, 0x80004000), "0x80004000u");
    // The top byte 0x1F is section 31, printed in decimal, and a zero offset is still written out.
    EXPECT_EQ(zprrc::addrText(3, 0x1F000000), "(g_relBase[3][31] + 0x0u)");
}

TEST(EmitText, NamesAndPrototypes) {
    EXPECT_EQ(zprrc::functionName(0, 0x80003100), "f_80003100");
    EXPECT_EQ(zprrc::functionName(5, 0x01000040), "m5_01000040");
    EXPECT_EQ(zprrc::functionName(12, 0x0200ABCC), "m12_0200ABCC");
    EXPECT_EQ(zprrc::prototype(0, 0x8000000C), "void f_8000000C(Ctx& c)");
    EXPECT_EQ(zprrc::prototype(3, 0x01000000), "void m3_01000000(Ctx& c)");
    // Immediates are not padded, whereas the addresses in names always have eight digits.
    EXPECT_EQ(zprrc::hexImm(0), "0x0u");
    EXPECT_EQ(zprrc::hexImm(0xFFFFFFFF), "0xFFFFFFFFu");
}

TEST(EmitText, FormatNeverCuts) {
    // The two brackets count too: 510 gives a text of 512 characters and 511 gives 513, so the
    // lengths straddle 512, and 5000 goes far beyond it.
    for (std::size_t n : {0u, 1u, 510u, 511u, 512u, 513u, 5000u}) {
        const std::string part(n, 'x');
        EXPECT_EQ(zprrc::format("<%s>", part.c_str()), "<" + part + ">") << n;
    }
    EXPECT_EQ(zprrc::format("%u-%08X-%s", 7u, 0xABCu, "z"), "7-00000ABC-z");
}

}  // namespace
