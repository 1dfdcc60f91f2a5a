// The emitted C++ does what the guest instructions do: the words of each case (assembled by
// powerpc-linux-gnu-as from mnemonics, so the encodings come from the assembler) are translated,
// compiled as the game module is compiled and run on the runtime's side of ctx.h; the same words
// run under qemu-ppc -cpu 750 from the same initial state, and the two final states must agree
// (registers, CR, XER, LR, CTR, FPRs, and a 256-byte memory area). A few cases reach hardware
// registers or traps, or run as REL code against the module's section bases, which qemu cannot
// do; they are checked against what the runtime receives and against computed register values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "common/read_file.h"
#include "common/run_command.h"
#include "common/temp_folder.h"
#include "translate_int_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace inttest;
using zprrc::u64;

// ---- initial state and memory layout (shared by both sides through generated includes) ----

constexpr u32 kInitGpr[32] = {
    0x00000010, 0x00006080, 0x80000000, 0x12345678, 0x00006000, 0x00000008, 0xFFFFFFFF, 0x7FFFFFFF,
    0xFFFF8000, 0x00000001, 0x00000020, 0x0000001F, 0xDEADBEEF, 0x00000000, 0xFFFFFFFE, 0x00000003,
    0x00006040, 0x80000001, 0x0000FFFF, 0x00008000, 0x00000080, 0xCAFEF00D, 0x0F0F0F0F, 0xF0F0F0F0,
    0x00000021, 0x0000003F, 0x00000040, 0x13579BDF, 0xFFFFFF80, 0x000060C0, 0x00000007, 0x55555555,
};
// The eight CR fields hold eight different values (2, 4, 8, 0, 1, 0xC, 3, 0xA from cr0 to cr7), so
// a move from the wrong field changes the result.
constexpr u32 kInitCr = 0x24801C3A;
constexpr u32 kInitXer = 0x20000005;  // CA set, byte count 5
constexpr u32 kInitLr = 0x12345670;
constexpr u32 kInitCtr = 0x00000005;

// Layout below 0x8000 (the reference program addresses it with base register 0).
constexpr u32 kDataBase = 0x4000;
// The 32 GPRs take 128 bytes and end right at 0x4080. The four special registers must stay
// adjacent and in this order, because stateAsm writes them with a single directive.
constexpr u32 kInitGprAt = 0x4000, kInitCrAt = 0x4080, kInitXerAt = 0x4084, kInitLrAt = 0x4088,
              kInitCtrAt = 0x408C, kInitFprAt = 0x4100;
// The dump fills 656 bytes, 0x4400 to 0x468F, and so ends before the memory image at 0x5000.
constexpr u32 kDumpAt = 0x4400;  // GPRs, CR, XER, LR, CTR, FPRs, memory
// kWorkAt is tied to the initial registers: r4 holds 0x6000, r16 0x6040, r1 0x6080 and r29 0x60C0,
// all inside the 256-byte work area. Moving the area means changing those values and the absolute
// addresses in the cases.
constexpr u32 kMemoryAt = 0x5000, kWorkAt = 0x6000, kWorkSize = 256;
// 128 + 16 + 256 + 256 = 656 bytes, the record that is compared field by field.
constexpr u32 kCommonSize = 32 * 4 + 4 * 4 + 32 * 8 + kWorkSize;  // what both sides write
// Must equal the constant of the same name in the host program, which defines its own; the
// generated header does not carry it.
constexpr u32 kMaxEvents = 8;
// The host appends 256 bytes of second FPR slots, a 4-byte call count and 8 records of 16 bytes:
// 656 + 256 + 4 + 128 = 1044 bytes per case.
constexpr u32 kHostSize = kCommonSize + 32 * 8 + 4 + kMaxEvents * 16;
// The host's device answers a read with the address XORed with this pattern, cut to the access
// size, so the expected value can be computed in the case list.
constexpr u32 kMmioPattern = 0x5A5A5A5A;
// No kind is 0, because the host clears its records before each case and an unused slot reads as
// kind 0.
enum EventKind : u32 { kEventRead = 1, kEventWrite = 2, kEventTrap = 3 };

// Values travel as bit patterns so that -0.0 and rounded values stay exact on both sides.
u64 bitsOf(double d) {
    u64 v;
    std::memcpy(&v, &d, 8);
    return v;
}
// The first six registers get chosen values, the rest a simple series: register 8 holds 1000 +
// 0.25 * 8 = 1002.
u64 initFpr(u32 i) {
    static const double special[] = {1.5, -2.25, double(0.1f), 1e300, -0.0, 65536.5};
    return bitsOf(i < 6 ? special[i] : 1000.0 + 0.25 * i);
}
// Multiples of -0.5, from -0.5 up to -16 in size. None equals the initial FPR value of the same
// register, so a stray copy into slot 1 is visible.
u64 initPs1(u32 i) { return bitsOf(-0.5 * (i + 1)); }

std::vector<u8> memoryImage() {
    std::vector<u8> m(kWorkSize);
    // Since 37 is odd, the 256 filler bytes are all different modulo 256, so a load from a wrong
    // offset reads other data. The values placed below then overwrite some of them.
    for (u32 i = 0; i < kWorkSize; ++i) m[i] = u8(i * 37 + 11);
    auto put = [&](u32 at, u64 v, u32 n) {
        // Most significant byte first, in guest order: with n = 4 the first shift is 24, so
        // 0x80007FFF starts with the byte 0x80.
        for (u32 k = 0; k < n; ++k) m[at + k] = u8(v >> (8 * (n - 1 - k)));
    };
    put(0x10, 0x40500000, 4);          // 3.25f
    put(0x14, 0xC1200000, 4);          // -10.0f
    put(0x18, 0xBFD8000000000000, 8);  // -0.375
    put(0x20, 0x80007FFF, 4);          // halfwords 0x8000, 0x7FFF
    return m;
}

// A big-endian word of the initial memory area.
u32 memoryWord(u32 offset) {
    // Offset must be at most 252, as the index is not checked. At 0x44 the bytes are 0xDF, 0x04,
    // 0x29 and 0x4E, which makes 0xDF04294E.
    const std::vector<u8> m = memoryImage();
    return u32(m[offset]) << 24 | u32(m[offset + 1]) << 16 | u32(m[offset + 2]) << 8 | m[offset + 3];
}

// ---- the cases ----

struct Event {
    // The field order is the order in which the host writes each record.
    u32 kind, addr, value, size;
    bool operator==(const Event&) const = default;
};

// One short guest program with its expectations; it hides the fixture's type of the same name.
// Rows are filled by position, so a row that sets a late field must spell out the earlier ones,
// with {} where they are empty.
struct Case {
    const char* name;
    std::vector<std::string> insns;  // mnemonics, or ".long" words for forms the assembler rejects
    std::vector<u32> singleLoads = {};  // FPRs a single-precision load writes (both slots)
    bool qemu = true;                   // false: checked against `events` and `regs` only
    // Expected runtime calls in the order they happen. Their number must match too, so an empty
    // list demands that no call is made.
    std::vector<Event> events = {};
    // Pairs of register number and final value; other registers go unchecked in cases that qemu
    // does not run.
    std::vector<std::pair<u32, u32>> regs = {};
    // Translated as code of REL module kRelId (section 1 at kRelSectionBase), with these
    // relocations by word index; empty: main.dol.
    std::vector<std::pair<u32, zprrc::Reloc>> relocs = {};
    // Selects REL addresses for the words. Relocations are registered at REL addresses, so a case
    // that has them must set this as well.
    bool rel = false;
};

// The same address as the work area, so section offset 0x18 is the initial memory at 0x18 and
// relocated loads have known results.
constexpr u32 kRelSectionBase = 0x6000;
constexpr u32 kRelSection1 = 1u << 24;

// Passes a ready-made word through the assembler, which keeps one output word per list entry.
std::string word(u32 w) { return zprrc::format(".long 0x%08X", w); }

// Every case starts at the same guest address, which traps report: the word with index 4 is at
// 0x80001010.
u32 casePc(u32 k) { return 0x80001000 + 4 * k; }
// The section number stays in the top byte, so index 1 gives 0x01000004; a trap in REL code
// reports this value and not the run-time address.
u32 relPc(u32 k) { return kRelSection1 + 4 * k; }

// The list is built on the first call and then shared. Its order is the link between all steps:
// word lists, generated functions and output records are matched by index. Since just the final
// state is compared, flags that a later instruction would overwrite are saved along the way. In
// "addic", 0xFFFFFFFF + 1 sets the carry and mfxer 20 keeps it, before 0x7FFFFFFF + 1 clears it
// and mfxer 21 keeps that. Later instructions of a case must therefore leave the saving registers
// alone.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        // integer immediates and compares
        {"addi", {"addi 3,4,-16", "addi 5,0,-16", "addis 6,0,0x8000", "addis 7,6,1"}},
        {"mulli", {"mulli 3,7,-3", "mulli 4,0,100", "mulli 5,2,2"}},
        {"subfic", {"subfic 3,5,3", "mfxer 20", "subfic 4,13,0", "mfxer 21", "subfic 6,6,-1"}},
        {"addic", {"addic 3,6,1", "mfxer 20", "addic 4,7,1", "mfxer 21", "addic. 5,7,1", "mfcr 22", "addic. 6,6,1"}},
        {"cmpwi cmplwi", {"cmpwi 3,8,-32768", "cmpwi 2,2,1", "cmplwi 1,2,1", "cmplwi 0,18,0xFFFF", "cmplwi 7,13,0xFFFB",
                          "cmpwi 6,13,0"}},
        {"compare with SO", {"mtxer 2", "cmpwi 0,3,0", "cmplwi 5,3,0x5678", "addic. 4,4,0"}},
        {"logic immediates", {"ori 3,12,0x1111", "oris 4,12,0x8000", "xori 5,12,0xFFFF", "xoris 6,12,0xFFFF",
                              "andi. 7,12,0xF0F0", "mfcr 8", "andis. 9,12,0x0F0F", "mfcr 10", "andi. 11,12,0",
                              "ori 0,0,0"}},
        // rotates
        {"rlwinm", {"rlwinm 3,12,0,0,31", "rlwinm 5,12,4,28,3", "rlwinm 6,12,0,16,31", "rlwinm 7,12,31,1,0",
                    "rlwinm 8,12,27,5,31", "rlwinm. 9,2,1,31,31", "rlwinm 10,12,0,8,8", "rlwinm 11,12,0,31,0"}},
        {"rlwimi", {"rlwimi 3,12,4,28,3", "rlwimi 5,12,0,0,31", "rlwimi. 6,12,16,0,15", "rlwimi 7,21,8,8,23"}},
        {"rlwnm", {"rlwnm 3,12,5,0,31", "rlwnm 6,12,10,24,31", "rlwnm 7,12,24,0,31", "rlwnm 8,12,0,0,31",
                   "rlwnm. 9,2,9,31,31"}},
        // condition register
        {"cr logic", {"crnor 1,2,3", "crandc 4,5,6", "crxor 6,6,6", "crnand 7,8,9", "crand 31,30,29", "creqv 10,11,12",
                      "crorc 13,14,15", "cror 0,1,2", "creqv 16,16,16", "crnor 20,27,28"}},
        {"mcrf isync", {"mcrf 2,3", "mcrf 0,7", "isync"}},
        // opcode-31 arithmetic
        {"add", {"add 3,4,5", "add. 6,2,2", "mfcr 7", "add 8,6,9"}},
        {"carrying adds", {"addc 3,6,9", "mfxer 20", "addc 4,7,9", "mfxer 21", "adde 5,6,13", "mfxer 22", "adde 6,4,5",
                           "addze 7,6", "addze 8,13", "addme 9,13", "mtxer 13", "addme 10,13", "addme 11,9"}},
        {"subtracts", {"subf 3,4,5", "subf. 6,5,4", "subfc 7,5,4", "mfxer 20", "subfc 8,4,5", "mfxer 21", "subfe 9,5,4",
                       "subfze 10,9", "subfme 11,9", "mfxer 22", "subfme 12,13", "subfze 13,13"}},
        {"neg", {"neg 3,2", "neg. 4,9", "neg 5,13"}},
        {"same-register idioms", {"mr 3,3", "and 5,5,5", "xor 6,6,6", "subf 7,7,7", "cmpw 0,3,3", "cmplw 1,3,3",
                                  "or. 9,9,9", "rlwimi 8,8,0,0,31", "crxor 4,4,4", "creqv 5,5,5", "mcrf 3,3"}},
        {"multiply", {"mullw 3,12,21", "mulhw 4,12,21", "mulhwu 5,12,21", "mulhw 6,2,2", "mulhwu 7,6,6", "mullw. 8,2,9"}},
        {"divide", {"divw 3,12,15", "divw 4,8,14", "divwu 5,12,15", "divwu. 6,6,10", "divw 7,7,9"}},
        // logic, shifts, extension, count
        {"logic", {"and 3,12,21", "andc 5,12,21", "or 6,12,21", "mr 7,12", "orc 8,12,21", "nor 9,12,21",
                   "nand 10,12,21", "xor. 11,12,12", "eqv 13,12,21", "orc 14,12,12"}},
        {"shifts", {"slw 3,12,11", "slw 5,12,10", "slw 6,12,25", "srw 7,12,5", "srw 8,12,26", "srw 9,12,10",
                    "slw. 13,2,9"}},
        {"sraw", {"sraw 3,12,5", "mfxer 20", "sraw 5,7,5", "mfxer 21", "sraw 6,12,10", "mfxer 22", "sraw 7,12,13",
                  "mfxer 23", "sraw 8,2,26", "sraw 9,12,25", "mfxer 24"}},
        {"srawi", {"srawi 3,12,4", "mfxer 20", "srawi. 5,12,0", "mfxer 21", "srawi 6,28,7", "mfxer 22", "srawi 7,28,8",
                   "mfxer 23", "srawi 8,7,31"}},
        {"extend count", {"extsh 3,19", "extsh. 5,12", "extsb 6,20", "extsb 7,31", "cntlzw 8,13", "cntlzw 9,9",
                          "cntlzw. 10,2", "extsb. 11,13"}},
        {"register compares", {"cmpw 3,2,7", "cmplw 4,2,7", "cmpw 5,4,4", "cmplw 6,6,13", "cmpw 0,13,6", "cmplw 1,13,6"}},
        {"traps that do not fire", {"tweq 3,4", "twlgt 9,6", "twllt 6,9", "twi 4,3,0", "twi 8,6,0", "twlgti 9,-1"}},
        // indexed loads and stores
        {"indexed loads", {"lwzx 3,4,5", "lwzx 6,0,4", "lbzx 7,4,5", "lhzx 8,4,5", "li 9,0x20", "lhax 10,4,9",
                           "lhzx 11,4,9", "lwbrx 13,4,5", "lhbrx 14,4,5", "li 15,0x22", "lhax 17,4,15"}},
        {"indexed float loads", {"li 6,0x10", "lfsx 7,4,6", "li 8,0x18", "lfdx 8,4,8", "li 9,0x14", "lfsx 9,4,9"},
         {7, 9}},
        {"indexed stores", {"stwx 12,4,5", "li 6,0x11", "stbx 12,4,6", "li 7,0x16", "sthx 12,4,7", "li 8,0x20",
                            "stwbrx 12,4,8", "li 9,0x26", "sthbrx 12,4,9", "li 10,0x30", "stfsx 0,4,10",
                            "li 11,0x38", "stfdx 1,4,11", "li 13,0x40", "stfiwx 2,4,13", "li 14,0x6048",
                            "stwx 21,0,14"}},
        {"indexed update loads", {"lwzux 3,4,5", "lbzux 6,4,5", "lhzux 7,4,5", "li 8,2", "lhaux 9,4,8", "mr 4,16",
                                  "li 10,-0x30", "lfsux 10,4,10", "li 11,8", "lfdux 11,4,11", "lwzux 17,16,5"},
         {10}},
        {"indexed update stores", {"stwux 12,4,5", "stbux 21,4,5", "sthux 21,4,5", "stfsux 0,4,5", "stfdux 1,4,5",
                                   "stwux 16,16,5"}},
        {"reservation", {"lwarx 3,4,5", "stwcx. 12,4,5", "mfcr 6", "lwzx 7,4,5"}},
        {"dcbz", {"dcbz 4,5", "dcbz 0,1", "dcbst 0,4", "dcbf 0,4", "dcbt 0,4", "icbi 0,4", "sync", "eieio"}},
        // condition register and special-register moves
        {"cr moves", {"mfcr 3", "mtcrf 0x42,12", "mfcr 5", "mtcrf 0xFF,21", "mfcr 6", "mtcrf 0,12", "mfcr 7",
                      "mtcrf 0x81,23"}},
        {"mcrxr", {"mcrxr 3", "mfxer 3", "lis 8,0xE000", "ori 8,8,0x45", "mtxer 8", "mcrxr 7", "mfxer 5"}},
        {"xer lr ctr", {"mfxer 3", "lis 8,0xA000", "mtxer 8", "mfxer 5", "mflr 6", "mtlr 12", "mfctr 7", "mtctr 21", "mflr 8", "mfctr 9"}},
        // displacement loads and stores
        {"loads", {"lwz 3,8(4)", "lwz 5,-16(1)", "lbz 6,1(4)", "lhz 7,0x20(4)", "lha 8,0x20(4)", "lha 9,0x22(4)",
                   "lwz 10,0x6004(0)", "lbz 11,0x60FF(0)", "lhz 13,0x21(4)"}},
        {"update loads", {"lwzu 3,4(4)", "lbzu 5,3(4)", "lhzu 6,-2(1)", "lhau 7,0x14(4)", "mr 4,29",
                          "lfsu 12,-0xB0(4)", "lfdu 13,8(4)", "lwzu 17,4(16)"},
         {12}},
        {"stores", {"stw 12,8(4)", "stb 12,3(4)", "sth 12,6(4)", "stw 21,0x6010(0)", "stb 6,-1(1)", "sth 21,-4(1)"}},
        {"update stores", {"stwu 12,-4(1)", "stwu 1,-16(1)", "stbu 12,1(4)", "sthu 21,2(4)", "stfsu 5,4(4)",
                           "stfdu 4,8(4)", "stwu 16,0(16)"}},
        {"float loads and stores", {"lfs 11,0x10(4)", "lfs 12,0x14(4)", "lfd 13,0x18(4)", "stfs 0,0(4)", "stfs 2,4(4)",
                                    "stfd 3,0x28(4)", "stfd 5,-8(1)", "stfs 11,-12(1)", "lfd 14,0x6018(0)",
                                    "stfs 12,0x60F0(0)"},
         {11, 12}},
        {"multiple", {"lmw 28,0(4)", "lmw 17,0x40(4)", "stmw 24,-32(1)", "stmw 31,0(4)"}},
        {"store all registers", {"stmw 0,0(4)", "lmw 30,0x20(16)"}},
        {"load one register", {"lmw 31,0x24(4)"}},
        {"prologue and epilogue", {"stwu 1,-32(1)", "mflr 0", "stw 0,36(1)", "stmw 29,20(1)", "li 29,0", "li 30,0",
                                   "li 31,0", "lmw 29,20(1)", "lwz 0,36(1)", "mtlr 0", "addi 1,1,32"}},

        // Hardware registers and traps: what the runtime receives.
        {"mmio store word", {"lis 9,0xCC00", "stw 3,0x4000(9)"}, {}, false, {{kEventWrite, 0xCC004000, 0x12345678, 4}}},
        {"mmio store byte", {"lis 9,0xCC00", "stb 12,0x4003(9)"}, {}, false, {{kEventWrite, 0xCC004003, 0xEF, 1}}},
        {"mmio store half", {"lis 9,0xCC00", "sthx 12,9,5"}, {}, false, {{kEventWrite, 0xCC000008, 0xBEEF, 2}}},
        {"mmio load", {"lis 9,0xCC00", "lwz 3,0x6000(9)", "lhz 5,0x6002(9)"}, {}, false,
         {{kEventRead, 0xCC006000, 0xCC006000 ^ kMmioPattern, 4}, {kEventRead, 0xCC006002, 0x6002 ^ 0x5A5A, 2}},
         {{3, 0xCC006000 ^ kMmioPattern}, {5, 0x6002 ^ 0x5A5A}}},
        {"mmio dcbz does nothing", {"lis 9,0xCC00", "dcbz 9,5"}, {}, false, {}},
        // Invalid forms of the architecture that the translation still defines.
        {"load with update into its base", {word(dForm(33, 16, 16, 4)), word(xForm(31, 4, 4, 5, 55))}, {}, false, {},
         {{16, memoryWord(0x44)}, {4, memoryWord(0x08)}}},
        {"load multiple over its base", {word(dForm(46, 14, 16, 0))}, {}, false, {},
         {{14, memoryWord(0x40)}, {16, memoryWord(0x48)}, {17, memoryWord(0x4C)}, {31, memoryWord(0x84)}}},
        {"update with base 0", {"li 0,0x6000", word(dForm(33, 3, 0, 8)), word(dForm(37, 3, 0, 4))}, {}, false, {},
         {{0, 0x600C}, {3, memoryWord(0x08)}}},
        // REL code: relocated immediates and displacements add up to run-time addresses from
        // g_relBase, a carry into the high half included; main.dol targets fold to numbers.
        {"REL relocated address pairs",
         {"lis 3,0", "addi 3,3,0", "lis 5,0", "ori 5,5,0", "lis 6,0", "lwz 7,0(6)", "lis 8,0", "addi 8,8,0",
          "lis 9,0", "lwzu 10,0(9)", "lmw 30,0(6)"},
         {}, false, {},
         {{3, kRelSectionBase + 0x2008}, {5, kRelSectionBase + 0x120}, {6, 0}, {7, memoryWord(0x10)},
          {8, 0x8045C000}, {9, kRelSectionBase + 0x18}, {10, memoryWord(0x18)}, {30, memoryWord(0x20)},
          {31, memoryWord(0x24)}},
         {{0, {6, kRelId, kRelSection1 + 0x2008}}, {1, {4, kRelId, kRelSection1 + 0x2008}},
          {2, {5, kRelId, kRelSection1 + 0x120}}, {3, {4, kRelId, kRelSection1 + 0x120}},
          {4, {6, kRelId, kRelSection1 + 0x10}}, {5, {4, kRelId, kRelSection1 + 0x10}},
          {6, {6, 0, 0x8045C000}}, {7, {4, 0, 0x8045C000}},
          {8, {6, kRelId, kRelSection1 + 0x18}}, {9, {4, kRelId, kRelSection1 + 0x18}},
          {10, {4, kRelId, kRelSection1 + 0x20}}},
         true},
        {"REL trap address", {"li 3,0", "twi 31,3,0"}, {}, false, {{kEventTrap, relPc(1), 0, 0}}, {}, {}, true},
        {"traps that fire", {"twi 31,3,0", "tweq 3,3", "twgt 9,6", "twlgt 9,6", "twllti 13,1", "tw 0,3,3"}, {}, false,
         {{kEventTrap, casePc(0), 0, 0}, {kEventTrap, casePc(1), 0, 0}, {kEventTrap, casePc(2), 0, 0},
          {kEventTrap, casePc(4), 0, 0}}},
    };
    return list;
}

// ---- running tools ----

// Runs a shell command with its messages in `log` and its standard output in `out` (or the log
// too); the error text is empty on success.
std::string run(const std::string& cmd, const fs::path& log, const fs::path& out = {}) {
    // With an output file, standard output must hold nothing but the program's binary records, so
    // messages go to the log; without one, both streams share the log.
    const std::string outTo = out.empty() ? " >'" + log.string() + "' 2>&1" : " >'" + out.string() + "' 2>'" + log.string() + "'";
    const int rc = zprxtest::runCommand(cmd + outTo);
    if (rc == 0) return {};
    // The log text becomes part of the error, so a failed assert shows the tool's own messages.
    return "command failed (" + std::to_string(rc) + "): " + cmd + "\n" + readFileText(log);
}

// Keeps spaces in a path from splitting the shell argument; the path must not contain a single
// quote.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// tool opens it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The cast makes the argument match the %llX format whatever type u64 is.
std::string hex(u64 v) { return zprrc::format("0x%llX", static_cast<unsigned long long>(v)); }

// ---- generated inputs ----

std::string stateHeader() {
    // The header includes nothing and uses u8, u32 and u64, so the host must include ctx.h ahead
    // of it.
    std::ostringstream s;
    s << "namespace rt {\n";
    s << "constexpr u32 kInitGpr[32] = {";
    for (u32 v : kInitGpr) s << hex(v) << "u, ";
    s << "};\nconstexpr u64 kInitFpr[32] = {";
    // Written as integer bit patterns; the host turns them back into doubles, with no decimal
    // conversion in between.
    for (u32 i = 0; i < 32; ++i) s << hex(initFpr(i)) << "ull, ";
    s << "};\nconstexpr u64 kInitPs1[32] = {";
    for (u32 i = 0; i < 32; ++i) s << hex(initPs1(i)) << "ull, ";
    s << "};\nconstexpr u8 kMemory[" << kWorkSize << "] = {";
    // The conversion to unsigned prints a number; a u8 would be streamed as a character.
    for (u8 b : memoryImage()) s << unsigned(b) << ", ";
    s << "};\n";
    s << "constexpr u32 kInitCr = " << hex(kInitCr) << "u, kInitXer = " << hex(kInitXer) << "u, kInitLr = "
      << hex(kInitLr) << "u, kInitCtr = " << hex(kInitCtr) << "u;\n";
    // Both the host's work address and its read pattern come from here, so the expectations in the
    // case list and the host cannot drift apart.
    s << "constexpr u32 kWorkBase = " << hex(kWorkAt) << "u, kMmioPattern = " << hex(kMmioPattern) << "u;\n";
    s << "constexpr u32 kEventRead = " << kEventRead << ", kEventWrite = " << kEventWrite
      << ", kEventTrap = " << kEventTrap << ";\n";
    s << "}  // namespace rt\n";
    return s.str();
}

std::string stateAsm() {
    std::ostringstream s;
    // The dump symbols repeat the layout of the common record: GPRs at 0, CR at 128, XER at 132,
    // LR at 136, CTR at 140, FPRs at 144 and memory at 400. The host's write order and fieldName
    // follow the same offsets, so all of them change together.
    const std::pair<const char*, u32> symbols[] = {
        {"INIT_GPR", kInitGprAt}, {"INIT_CR", kInitCrAt}, {"INIT_XER", kInitXerAt},
        {"INIT_LR", kInitLrAt},   {"INIT_CTR", kInitCtrAt}, {"INIT_FPR", kInitFprAt},
        {"DUMP_GPR", kDumpAt},    {"DUMP_CR", kDumpAt + 128}, {"DUMP_XER", kDumpAt + 132},
        {"DUMP_LR", kDumpAt + 136}, {"DUMP_CTR", kDumpAt + 140}, {"DUMP_FPR", kDumpAt + 144},
        {"DUMP_MEM", kDumpAt + 144 + 256}, {"DUMP_SIZE", kCommonSize}, {"MEMORY", kMemoryAt}, {"WORK", kWorkAt},
    };
    for (const auto& [name, value] : symbols) s << "    .set " << name << ", " << hex(value) << "\n";
    // The .org offset counts from the start of the section, which the linker places at kDataBase,
    // so 0x4080 becomes .org 0x80. Calls must go up in address, as the assembler does not move the
    // location counter backwards.
    auto org = [&](u32 at) { s << "    .org " << hex(at - kDataBase) << "\n"; };
    org(kInitGprAt);
    for (u32 v : kInitGpr) s << "    .long " << hex(v) << "\n";
    org(kInitCrAt);
    s << "    .long " << hex(kInitCr) << ", " << hex(kInitXer) << ", " << hex(kInitLr) << ", " << hex(kInitCtr) << "\n";
    org(kInitFprAt);
    // High word first, as the big-endian guest reads a double: 1.5 becomes 0x3FF80000, 0x0.
    for (u32 i = 0; i < 32; ++i) s << "    .long " << hex(initFpr(i) >> 32) << ", " << hex(initFpr(i) & 0xFFFFFFFF) << "\n";
    org(kMemoryAt);
    for (u8 b : memoryImage()) s << "    .byte " << unsigned(b) << "\n";
    // Extends the section to the end of the work area, so that the addresses from 0x6000 to 0x60FF
    // exist in the reference program.
    org(kWorkAt + kWorkSize);
    return s.str();
}

// Assembles every case's mnemonics in one go and splits the words back per case.
std::string assembleWords(const fs::path& dir, std::vector<std::vector<u32>>& words) {
    std::ostringstream src;
    // Counts list entries, each of which has to assemble to exactly one word.
    size_t total = 0;
    for (const Case& c : cases())
        for (const std::string& insn : c.insns) src << "    " << insn << "\n", ++total;
    write(dir / "words.s", src.str());
    if (std::string err = run(quote(PPC_AS) + " -m750cl -o " + quote(dir / "words.o") + " " + quote(dir / "words.s"),
                              dir / "words.log");
        !err.empty())
        return err;
    // Reduces the object file to the raw bytes of its code, with no headers to parse.
    if (std::string err = run(quote(PPC_OBJCOPY) + " -O binary -j .text " + quote(dir / "words.o") + " " +
                                  quote(dir / "words.bin"),
                              dir / "objcopy.log");
        !err.empty())
        return err;
    const std::string bin = readFileText(dir / "words.bin");
    // A mnemonic that gave more or fewer than one word would shift the words of the cases after
    // it, so the sizes must agree before the split.
    if (bin.size() != total * 4) return "assembled " + std::to_string(bin.size()) + " bytes for " + std::to_string(total) + " words";
    size_t at = 0;
    for (const Case& c : cases()) {
        words.emplace_back();
        // The position runs on across cases, while the case's own instruction count decides where
        // its share ends.
        for (size_t k = 0; k < c.insns.size(); ++k, at += 4)
            words.back().push_back(u32(u8(bin[at])) << 24 | u32(u8(bin[at + 1])) << 16 | u32(u8(bin[at + 2])) << 8 |
                                   u8(bin[at + 3]));
    }
    return {};
}

// The translated cases as one module-side source, and the reference program's case list.
std::string translateCases(const std::vector<std::vector<u32>>& words, std::string& cpp, std::string& ref) {
    std::ostringstream out, refs;
    // The module owns the REL section bases; REL module kRelId has section 1 loaded.
    out << "#include \"ctx.h\"\nnamespace rt {\n";
    // Rows before kRelId are empty; its own row sets section 0 to 0 and section 1 to the base.
    // Entries not listed are zero.
    out << "u32 g_relBase[256][32] = {";
    for (u32 m = 0; m < kRelId; ++m) out << "{}, ";
    out << "{0u, " << hex(kRelSectionBase) << "u}};\n";
    out << "GxPipe g_gxPipe = {};\n";   // the pipe's record, which its stores test
    for (size_t i = 0; i < words.size(); ++i) {
        const Case& c = cases()[i];
        // A new image per case, so relocations registered for one case do not reach the next,
        // whose words use the same addresses.
        Image img;
        for (const auto& [k, r] : c.relocs) img.addReloc(1, relPc(k), r);
        out << "void case_" << i << "(Ctx& c) {\n    (void)c;\n";
        // The reference list gets a RESET and DUMP pair per qemu case alone, so its output has
        // fewer records than the host's.
        if (c.qemu) refs << "    RESET\n";
        for (u32 k = 0; k < words[i].size(); ++k) {
            const Translation t = c.rel ? img.run(1, relPc(k), words[i][k]) : img.run(0, casePc(k), words[i][k]);
            // One refused word ends the whole generation, because a case with a word left out
            // would compare a different program.
            if (!t.refusal.empty())
                return std::string(cases()[i].name) + ": " + cases()[i].insns[k] + " refused: " + t.refusal;
            for (const std::string& line : t.lines) out << "    " << line << "\n";
            // The reference runs the very word that was translated, with the mnemonic kept as a
            // comment for reading.
            if (cases()[i].qemu) refs << "    .long " << hex(words[i][k]) << "  # " << cases()[i].insns[k] << "\n";
        }
        out << "}\n";
        if (cases()[i].qemu) refs << "    DUMP\n";
    }
    // The extern declaration matters for the count: a const at namespace scope is otherwise local
    // to its source file, and the host could not link to it.
    out << "extern GuestFn kCaseFns[];\nGuestFn kCaseFns[] = {";
    for (size_t i = 0; i < words.size(); ++i) out << "case_" << i << ", ";
    out << "};\nextern const u32 kCaseCount;\nconst u32 kCaseCount = " << words.size() << ";\n}  // namespace rt\n";
    cpp = out.str();
    ref = refs.str();
    return {};
}

// ---- comparison ----

u32 be32(const std::string& b, size_t at) {
    // The bytes pass through u8 first, because a plain char may be signed and 0xEF would then
    // spread ones into the upper bits.
    return u32(u8(b[at])) << 24 | u32(u8(b[at + 1])) << 16 | u32(u8(b[at + 2])) << 8 | u8(b[at + 3]);
}
u64 be64(const std::string& b, size_t at) { return u64(be32(b, at)) << 32 | be32(b, at + 4); }

// Turns an offset in the common record into a name for failure messages: 12 is r3, 136 is lr, 152
// is f1 and 404 is memory 0x6004.
std::string fieldName(u32 offset) {
    if (offset < 128) return zprrc::format("r%u", offset / 4);
    const char* names[] = {"cr", "xer", "lr", "ctr"};
    if (offset < 144) return names[(offset - 128) / 4];
    if (offset < 400) return zprrc::format("f%u", (offset - 144) / 8);
    return zprrc::format("memory 0x%X", kWorkAt + (offset - 400));
}

void compareWithReference(const Case& c, const std::string& host, const std::string& ref) {
    // Steps by field width so that a mismatch names one register. Comparing hexadecimal text makes
    // the failure message readable.
    for (u32 at = 0; at < 144; at += 4)
        EXPECT_EQ(hex(be32(host, at)), hex(be32(ref, at))) << c.name << ": " << fieldName(at);
    // FPRs are compared as whole bit patterns, so a zero with the wrong sign counts as a
    // difference.
    for (u32 at = 144; at < 400; at += 8)
        EXPECT_EQ(hex(be64(host, at)), hex(be64(ref, at))) << c.name << ": " << fieldName(at);
    for (u32 at = 400; at < kCommonSize; at += 4)
        EXPECT_EQ(hex(be32(host, at)), hex(be32(ref, at))) << c.name << ": " << fieldName(at);
    // Slot 1 of the FPRs: a single-precision load writes the value there too, nothing else does.
    for (u32 r = 0; r < 32; ++r) {
        const bool loaded = std::count(c.singleLoads.begin(), c.singleLoads.end(), r) != 0;
        // After a single-precision load the reference's FPR is also the expected slot 1; for other
        // registers the initial value must have survived.
        const u64 want = loaded ? be64(ref, 144 + 8 * r) : initPs1(r);
        EXPECT_EQ(hex(be64(host, kCommonSize + 8 * r)), hex(want)) << c.name << ": ps1[" << r << "]";
    }
}

void compareWithRuntimeView(const Case& c, const std::string& host) {
    // The call count follows the common record and the second slots, at byte 656 + 256 = 912.
    const size_t base = kCommonSize + 32 * 8;
    // The host counts calls beyond the ones it stores, so surplus calls are noticed too. A failed
    // assert leaves this function, and the loop over the cases goes on.
    ASSERT_EQ(be32(host, base), c.events.size()) << c.name << ": number of runtime calls";
    // Stops at the number of stored records, since bytes past them belong to no event.
    for (size_t i = 0; i < c.events.size() && i < kMaxEvents; ++i) {
        const size_t at = base + 4 + 16 * i;
        const Event got{be32(host, at), be32(host, at + 4), be32(host, at + 8), be32(host, at + 12)};
        EXPECT_EQ(got, c.events[i]) << c.name << ": call " << i << " kind " << got.kind << " addr " << hex(got.addr)
                                    << " value " << hex(got.value) << " size " << got.size;
    }
    for (const auto& [reg, value] : c.regs) EXPECT_EQ(hex(be32(host, 4 * reg)), hex(value)) << c.name << ": r" << reg;
}

TEST(TranslateIntSemantics, TranslatedWordsMatchQemu) {
    // Skips the whole test, including the cases that do not need qemu.
    if (std::string(QEMU_PPC).empty()) GTEST_SKIP() << "qemu-ppc is not installed";
    const zprxtest::TemporaryFolder tmp("zprx-int");
    const fs::path& d = tmp.path();
    SCOPED_TRACE("inputs and outputs kept in " + d.string());

    std::vector<std::vector<u32>> words;
    // The helpers return an error text, so comparing it with an empty string prints the cause on
    // failure.
    ASSERT_EQ(assembleWords(d, words), "");
    std::string cpp, refCases;
    ASSERT_EQ(translateCases(words, cpp, refCases), "");
    // All four generated files must be complete before the two tasks below start, since the tools
    // in both read them.
    write(d / "cases.cpp", cpp);
    write(d / "state.h", stateHeader());
    write(d / "cases.s", refCases);
    write(d / "state.s", stateAsm());

    const std::string include = " -I" + quote(RUNTIME_INCLUDE) + " -I" + quote(d);
    // The cases are compiled as the game module compiles its sources, with warnings as errors,
    // except the self-comparison that a trap on two equal registers reads as (tweq 3,3 always traps).
    const std::string moduleFlags =
        " --target=x86_64-linux-gnu -std=c++20 -O2 -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti"
        " -funwind-tables -ffp-contract=off -fvisibility=hidden -fPIC -DZPRX_GAME_DLL -Wall -Wextra -Werror"
        " -Wno-tautological-compare";
    // Builds and runs the host side while the reference side does the same on another thread. The
    // two share the folder but write different file names. Inside a task each step needs the
    // previous one's output, so the first error ends the chain.
    auto host = std::async(std::launch::async, [&] {
        std::string err = run(quote(ZPRX_CLANG) + moduleFlags + include + " -c " + quote(d / "cases.cpp") +
                                  " -o " + quote(d / "cases.o"),
                              d / "cases.log");
        // The module flags apply to the translated cases alone; the host is an ordinary program
        // linked with their object file.
        if (err.empty())
            err = run(quote(ZPRX_CLANG) + " -std=c++20 -O1 -fno-exceptions -fno-rtti -Wall -Wextra" + include +
                          " -I" + quote(SOURCE_INCLUDE) + " " + quote(SEMANTIC_HOST) + " " + quote(GUEST_MEMORY_SOURCE) +
                          " " + quote(d / "cases.o") + " -o " + quote(d / "host"),
                      d / "host.log");
        if (err.empty()) err = run(quote(d / "host"), d / "host-run.log", d / "host.bin");
        return err;
    });
    auto ref = std::async(std::launch::async, [&] {
        std::string err = run(quote(PPC_AS) + " -m750cl -I" + quote(d) + " -o " + quote(d / "ref.o") + " " +
                                  quote(SEMANTIC_REF),
                              d / "ref-as.log");
        // Data is linked at 0x4000, so its addresses stay below 0x8000 and fit a positive 16-bit
        // displacement from base 0. Code goes far above it.
        if (err.empty())
            err = run(quote(PPC_LD) + " -static -z max-page-size=0x1000 -e _start -Ttext=0x10000000 -Tdata=" +
                          hex(kDataBase) + " -o " + quote(d / "ref") + " " + quote(d / "ref.o"),
                      d / "ref-ld.log");
        // The dump arrives on standard output and is kept apart from qemu's messages.
        if (err.empty()) err = run(quote(QEMU_PPC) + " -cpu 750 " + quote(d / "ref"), d / "ref-run.log", d / "ref.bin");
        return err;
    });
    // Waits for both tasks, as the output files are complete only once their programs have ended.
    const std::string hostErr = host.get(), refErr = ref.get();
    ASSERT_EQ(hostErr, "");
    ASSERT_EQ(refErr, "");

    const std::string hostOut = readFileText(d / "host.bin"), refOut = readFileText(d / "ref.bin");
    size_t qemuCases = 0;
    // Adds 1 for each case that the reference ran.
    for (const Case& c : cases()) qemuCases += c.qemu;
    // Exact sizes are checked first because the readers below index the strings without bounds
    // checks, and a short dump would otherwise be read past its end.
    ASSERT_EQ(hostOut.size(), cases().size() * kHostSize);
    ASSERT_EQ(refOut.size(), qemuCases * kCommonSize);

    // Separate position in the reference output, which moves on for qemu cases only, while host
    // records are found by case index.
    size_t refAt = 0;
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        const std::string h = hostOut.substr(i * kHostSize, kHostSize);
        if (c.qemu) {
            compareWithReference(c, h, refOut.substr(refAt, kCommonSize));
            refAt += kCommonSize;
            // A case that qemu can run must not reach the runtime, so a trap that fires by mistake
            // is caught here even if the registers agree.
            EXPECT_EQ(be32(h, kCommonSize + 32 * 8), 0u) << c.name << ": unexpected runtime calls";
        } else {
            compareWithRuntimeView(c, h);
        }
    }
}

}  // namespace
