// Golden texts of the displacement loads and stores (opcodes 32 to 55): plain, update and
// multiple forms, base register 0, and relocated displacements in a REL module.
#include <gtest/gtest.h>

#include "translate_int_fixture.h"

namespace {

using namespace inttest;
// Golden rows for every opcode from 32 to 55, all with register 3, base register 4 and
// displacement 8, so two rows differ just by opcode. The update forms fix an order: a load moves
// the new address into the base before it reads memory, so with D equal to A the loaded value is
// what stays; a store writes memory first, so with S equal to A the old base value is stored.
// Single-precision loads fill both c.f and c.ps1, double loads c.f alone.
const Case kForms[] = {
    {"lwz", dForm(32, 3, 4, 8), {"c.r[3] = rd32((c.r[4] + 0x8u));"}},
    {"lwzu", dForm(33, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.r[3] = rd32(ea); }"}},
    {"lbz", dForm(34, 3, 4, 8), {"c.r[3] = rd8((c.r[4] + 0x8u));"}},
    {"lbzu", dForm(35, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.r[3] = rd8(ea); }"}},
    {"stw", dForm(36, 3, 4, 8), {"wr32((c.r[4] + 0x8u), c.r[3]);"}},
    {"stwu", dForm(37, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; wr32(ea, c.r[3]); c.r[4] = ea; }"}},
    {"stb", dForm(38, 3, 4, 8), {"wr8((c.r[4] + 0x8u), c.r[3]);"}},
    {"stbu", dForm(39, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; wr8(ea, c.r[3]); c.r[4] = ea; }"}},
    {"lhz", dForm(40, 3, 4, 8), {"c.r[3] = rd16((c.r[4] + 0x8u));"}},
    {"lhzu", dForm(41, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.r[3] = rd16(ea); }"}},
    {"lha", dForm(42, 3, 4, 8), {"c.r[3] = u32(s32(s16(u16(rd16((c.r[4] + 0x8u))))));"}},
    {"lhau", dForm(43, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.r[3] = u32(s32(s16(u16(rd16(ea))))); }"}},
    {"sth", dForm(44, 3, 4, 8), {"wr16((c.r[4] + 0x8u), c.r[3]);"}},
    {"sthu", dForm(45, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; wr16(ea, c.r[3]); c.r[4] = ea; }"}},
    {"lmw", dForm(46, 3, 4, 8),
     {"{ const u32 ea = (c.r[4] + 0x8u); for (u32 i = 3; i < 32; i++) c.r[i] = rd32(ea + (i - 3) * 4); }"}},
    {"stmw", dForm(47, 3, 4, 8),
     {"{ const u32 ea = (c.r[4] + 0x8u); for (u32 i = 3; i < 32; i++) wr32(ea + (i - 3) * 4, c.r[i]); }"}},
    {"lfs", dForm(48, 3, 4, 8), {"c.f[3] = c.ps1[3] = rdf32((c.r[4] + 0x8u));"}},
    {"lfsu", dForm(49, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.f[3] = c.ps1[3] = rdf32(ea); }"}},
    {"lfd", dForm(50, 3, 4, 8), {"c.f[3] = rdf64((c.r[4] + 0x8u));"}},
    {"lfdu", dForm(51, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; c.r[4] = ea; c.f[3] = rdf64(ea); }"}},
    {"stfs", dForm(52, 3, 4, 8), {"wrf32((c.r[4] + 0x8u), c.f[3]);"}},
    {"stfsu", dForm(53, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; wrf32(ea, c.f[3]); c.r[4] = ea; }"}},
    {"stfd", dForm(54, 3, 4, 8), {"wrf64((c.r[4] + 0x8u), c.f[3]);"}},
    {"stfdu", dForm(55, 3, 4, 8), {"{ const u32 ea = c.r[4] + 0x8u; wrf64(ea, c.f[3]); c.r[4] = ea; }"}},
};

// Field values where the text takes another shape. The 16-bit displacement is sign-extended, so
// 0x8000 becomes 0xFFFF8000 and 0xFFFC becomes 0xFFFFFFFC. Base field 0 means the number zero in
// the plain and multiple forms, which folds the address to a constant, but the update forms read
// and write c.r[0]. In the multiple forms the first register sits at offset 0, since (i - 31) * 4
// is 0 for i = 31.
const Case kEdges[] = {
    {"lwz A=0 d=-32768", dForm(32, 3, 0, 0x8000), {"c.r[3] = rd32(0xFFFF8000u);"}},
    {"lwz A=1 d=-32768", dForm(32, 3, 1, 0x8000), {"c.r[3] = rd32((c.r[1] + 0xFFFF8000u));"}},
    {"stw d=-4", dForm(36, 31, 1, 0xFFFC), {"wr32((c.r[1] + 0xFFFFFFFCu), c.r[31]);"}},
    {"lfd A=0", dForm(50, 1, 0, 0x10), {"c.f[1] = rdf64(0x10u);"}},
    // A stack slot is read as the two words the guest likely just stored there.
    {"lfd A=1", dForm(50, 3, 1, 0x10), {"c.f[3] = rdf64OfWords((c.r[1] + 0x10u));"}},
    {"stfs A=0", dForm(52, 1, 0, 0x10), {"wrf32(0x10u, c.f[1]);"}},
    {"lwzu A=D", dForm(33, 3, 3, 4), {"{ const u32 ea = c.r[3] + 0x4u; c.r[3] = ea; c.r[3] = rd32(ea); }"}},
    {"stwu S=A", dForm(37, 1, 1, 0xFFE0), {"{ const u32 ea = c.r[1] + 0xFFFFFFE0u; wr32(ea, c.r[1]); c.r[1] = ea; }"}},
    {"lwzu A=0", dForm(33, 3, 0, 4), {"{ const u32 ea = c.r[0] + 0x4u; c.r[0] = ea; c.r[3] = rd32(ea); }"}},
    {"stfdu A=0", dForm(55, 2, 0, 4), {"{ const u32 ea = c.r[0] + 0x4u; wrf64(ea, c.f[2]); c.r[0] = ea; }"}},
    {"lmw 31", dForm(46, 31, 1, 0xFFFC),
     {"{ const u32 ea = (c.r[1] + 0xFFFFFFFCu); for (u32 i = 31; i < 32; i++) c.r[i] = rd32(ea + (i - 31) * 4); }"}},
    {"lmw 0 A=0", dForm(46, 0, 0, 0x100),
     {"{ const u32 ea = 0x100u; for (u32 i = 0; i < 32; i++) c.r[i] = rd32(ea + (i - 0) * 4); }"}},
    {"stmw 31", dForm(47, 31, 1, 8),
     {"{ const u32 ea = (c.r[1] + 0x8u); for (u32 i = 31; i < 32; i++) wr32(ea + (i - 31) * 4, c.r[i]); }"}},
};

// Runs each row twice, first through the load and store emitter by itself and then by opcode, so a
// failure tells a wrong text from a wrong routing.
TEST(TranslateIntLoadStore, EveryOpcode) {
    Image img;
    for (const Case& c : kForms) {
        EXPECT_EQ(img.dol(c.word, zprrc::emitLoadStore).lines, c.lines) << c.name;
        EXPECT_EQ(img.dol(c.word).lines, c.lines) << c.name << " through the dispatcher";
    }
}

TEST(TranslateIntLoadStore, BaseRegisterZeroUpdateAndMultipleEdges) {
    Image img;
    // Each row here expects a line, so a refused word shows up as a mismatch as well.
    for (const Case& c : kEdges) EXPECT_EQ(img.dol(c.word).lines, c.lines) << c.name;
}

// A relocated displacement takes the place of the plain one in every shape: plain, update
// and multiple forms; a relocation of the wrong kind refuses the word before any line.
TEST(TranslateIntLoadStore, RelocatedDisplacements) {
    // The target packs the section number into the top byte and the offset below it: section 1,
    // offset 0x560.
    const zprrc::Reloc lo{4, kRelId, (1u << 24) + 0x560};
    // The module's base is known at run time only, so the displacement stays an expression over
    // g_relBase instead of folding to a number.
    const std::string d = "lo16s((g_relBase[2][1] + 0x560u))";
    // The displacement field is 0 in each word, so the whole displacement in the expected line
    // comes from the relocation.
    struct RelCase {
        u32 word;
        std::string line;
    } cases[] = {
        {dForm(32, 3, 3, 0), "c.r[3] = rd32((c.r[3] + " + d + "));"},
        {dForm(36, 3, 0, 0), "wr32(" + d + ", c.r[3]);"},
        {dForm(49, 1, 4, 0), "{ const u32 ea = c.r[4] + " + d + "; c.r[4] = ea; c.f[1] = c.ps1[1] = rdf32(ea); }"},
        {dForm(37, 3, 4, 0), "{ const u32 ea = c.r[4] + " + d + "; wr32(ea, c.r[3]); c.r[4] = ea; }"},
        {dForm(46, 29, 4, 0),
         "{ const u32 ea = (c.r[4] + " + d + "); for (u32 i = 29; i < 32; i++) c.r[i] = rd32(ea + (i - 29) * 4); }"},
        {dForm(47, 30, 0, 0), "{ const u32 ea = " + d + "; for (u32 i = 30; i < 32; i++) wr32(ea + (i - 30) * 4, c.r[i]); }"},
    };
    for (const RelCase& c : cases) {
        // A fresh image per row keeps one relocation at kRelPc.
        Image img;
        img.addReloc(1, kRelPc, lo);
        EXPECT_EQ(img.rel(c.word).lines, Lines{c.line}) << std::hex << c.word;
    }

    // A target in module 0 has a fixed address, so it folds: the low half of 0x8045C010 is 0xC010,
    // sign-extended to 0xFFFFC010.
    Image toDol;
    toDol.addReloc(1, kRelPc, {3, 0, 0x8045C010});
    EXPECT_EQ(toDol.rel(dForm(34, 3, 4, 0)).lines, Lines{"c.r[3] = rd8((c.r[4] + 0xFFFFC010u));"});

    for (u8 type : {u8(5), u8(6)}) {
        Image img;
        img.addReloc(1, kRelPc, {type, kRelId, (1u << 24) + 0x560});
        // One word per shape: plain load, update load, load multiple and floating-point update
        // store.
        for (u32 word : {dForm(32, 3, 3, 0), dForm(33, 3, 4, 0), dForm(46, 29, 4, 0), dForm(55, 1, 4, 0)}) {
            const Translation t = img.rel(word);
            EXPECT_EQ(t.refusal, zprrc::format("reloc type %u on simm", type)) << std::hex << word;
            EXPECT_TRUE(t.lines.empty()) << std::hex << word;
        }
    }
}

}  // namespace
