// In-place edits: the condition and branch tables, and each kind's rows on real words placed in
// a fixture function, with the x86 bytes and PowerPC words checked against binutils.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "modhost/bridge/translate_inplace.h"
#include "modhost/bridge/translator.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;
using mh::PlaceKind;
using mh::s32;
using mh::s64;

// A compare's possible results form a set of four bits: 1 less, 2 greater, 4 equal, 8 unordered. A
// jump is described by the results that make it taken, so an x86 condition and a PowerPC branch
// can be compared as plain numbers. An expected -1 says that the condition has no such set.
TEST(ConditionOutcomes, IntegerAndFloatingCompares) {
    struct Row {
        // condition is the low half of the x86 jump opcode, so je (0x74) is 4. fpu is -1 after an
        // integer compare, else the mask tested on the x87 status byte. signedness is 1 where the
        // condition reads the operands as signed, 2 where as unsigned, and 0 for the rest, x87
        // rows and unknown conditions included.
        s32 condition, fpu, outcomes, signedness;
    };
    // Condition 3, jae, is taken on greater or equal: 2 + 4 = 6, unsigned. For mask 0x41, less
    // leaves 0x01, equal 0x40, unordered both bits and greater none. Condition 10, jp, is taken on
    // an even number of set bits, so on greater (none) and unordered (two): 2 + 8 = 10.
    const std::vector<Row> rows{
        {0, -1, -1, 0}, {1, -1, -1, 0}, {2, -1, 1, 2}, {3, -1, 6, 2},  {4, -1, 4, 0},  {5, -1, 3, 0},
        {6, -1, 5, 2},  {7, -1, 2, 2},  {8, -1, -1, 0}, {9, -1, -1, 0}, {10, -1, -1, 0}, {11, -1, -1, 0},
        {12, -1, 1, 1}, {13, -1, 6, 1}, {14, -1, 5, 1}, {15, -1, 2, 1},
        // After an x87 compare, by the status mask tested.
        {4, 0x45, 2, 0}, {5, 0x45, 13, 0}, {10, 0x45, 2, 0}, {11, 0x45, 13, 0},
        {4, 0x41, 2, 0}, {5, 0x41, 13, 0}, {10, 0x41, 10, 0}, {11, 0x41, 5, 0},
        {4, 0x05, 6, 0}, {5, 0x05, 9, 0}, {10, 0x05, 14, 0}, {11, 0x05, 1, 0},
        {2, 0x45, -1, 0}, {12, 0x05, -1, 0},
    };
    for (const Row& row : rows) {
        // 9 is no expected value, so a call that returns without setting signedness fails the
        // check below, also in the rows that expect -1.
        s32 signedness = 9;
        EXPECT_EQ(mh::conditionOutcomes(row.condition, row.fpu, signedness), row.outcomes)
            << row.condition << " fpu " << row.fpu;
        EXPECT_EQ(signedness, row.signedness) << row.condition << " fpu " << row.fpu;
    }
}

// The reverse view: which compare results take a given PowerPC branch, in the same four bits.
// Branches that also count down ctr, and the one that ignores the condition, have no set and give
// -1.
TEST(BranchOutcomes, OneConditionBitWithoutTheCount) {
    struct Row {
        const char* text;
        u32 word;
        // The set covers all four results, so a branch on a clear bit includes unordered: bge is
        // everything but less, 15 - 1 = 14.
        s32 outcomes;
    };
    // BO in bits 21-25, BI in 16-20.
    const auto bc = [](u32 bo, u32 bi) { return 0x40000000 | bo << 21 | bi << 16 | 0x10; };
    // bc(12, 0) is 0x41800010: BO 12 branches when the bit is set, BO 4 when it is clear. BI 30 is
    // bit 2 of cr7 (7 * 4 + 2), so it gives 4 just as bit 2 of cr0 does: the field number doesn't
    // matter to the set.
    for (const Row& row : std::vector<Row>{{"blt", bc(12, 0), 1},   {"bgt", bc(12, 1), 2},  {"beq", bc(12, 2), 4},
                                           {"bso", bc(12, 3), 8},   {"bge", bc(4, 0), 14},  {"ble", bc(4, 1), 13},
                                           {"bne", bc(4, 2), 11},   {"bns", bc(4, 3), 7},   {"beq cr7", bc(12, 30), 4},
                                           {"bc 20", bc(20, 0), -1}, {"bdnz", bc(16, 0), -1}, {"bdnzt", bc(8, 2), -1},
                                           {"bdzf", bc(2, 2), -1},  {"bdz", bc(18, 0), -1}})
        EXPECT_EQ(mh::branchOutcomes(row.word), row.outcomes) << row.text;
}

// One branch tests one condition bit, so it can express a single result or all but one. This goes
// through all sixteen sets and checks which of them can be written back into an existing branch
// word.
TEST(BranchForOutcomes, EverySetIntegerAndFloat) {
    // The branch made of beq cr3 with a hint and a displacement (0x41EE0010 with link clear).
    const u32 word = 0x40000000 | 15u << 21 | 14u << 16 | 0x0010;
    struct Row {
        s32 outcomes;
        // BO 12 with a bit means "branch if set", BO 4 "branch if clear". The bit counts within
        // its condition field, 0 to 3.
        s32 integerBo, integerBit, floatBo, floatBit;   // -1: none
    };
    // After an integer compare, bit 8 of the set makes no difference: 0x3 and 0xB both become bne,
    // and 0x0 becomes a branch on bit 3 being set. After a floating compare unordered is a real
    // result, so 0x3 (less or greater, but not unordered) would need two bits and gives none.
    const std::vector<Row> rows{
        {0x0, 12, 3, -1, -1}, {0x1, 12, 0, 12, 0}, {0x2, 12, 1, 12, 1}, {0x3, 4, 2, -1, -1},
        {0x4, 12, 2, 12, 2},  {0x5, 4, 1, -1, -1}, {0x6, 4, 0, -1, -1}, {0x7, 4, 3, 4, 3},
        {0x8, 12, 3, 12, 3},  {0x9, 12, 0, -1, -1}, {0xA, 12, 1, -1, -1}, {0xB, 4, 2, 4, 2},
        {0xC, 12, 2, -1, -1}, {0xD, 4, 1, 4, 1},   {0xE, 4, 0, 4, 0},    {0xF, 4, 3, -1, -1},
    };
    // The result is 64 bits wide so that -1 can't be mistaken for an instruction word.
    const auto made = [&](s32 bo, s32 bit) -> s64 {
        if (bo < 0) return -1;
        // Opcode, displacement and link bit are kept, and so is the condition field, cr3; the old
        // BO goes with its hint. For set 0xB: 0x40000010 | 4 << 21 | 0x000C0000 | 2 << 16 =
        // 0x408E0010, bne cr3.
        return (word & 0xFC00FFFF) | u32(bo) << 21 | (word & 0x001C0000) | u32(bit) << 16;
    };
    for (const Row& row : rows) {
        EXPECT_EQ(mh::branchForOutcomes(word, row.outcomes, true), made(row.integerBo, row.integerBit)) << row.outcomes;
        EXPECT_EQ(mh::branchForOutcomes(word, row.outcomes, false), made(row.floatBo, row.floatBit)) << row.outcomes;
    }
}

// Selects the Translator method that edited() calls for a row.
enum class Kind { never, always, removed, condition, operand };

// One edit of a PC instruction, the GameCube word at its mapped place, and what must come of it: a
// word put in place, a log text, or neither.
struct Edit {
    const char* name;
    Kind kind;
    const char* oldText;
    // Kept next to the assembly text so that the edit tests need no assembler; the binutils test
    // below holds the two together.
    std::vector<u8> oldBytes;
    const char* newText;
    std::vector<u8> newBytes;
    const char* wordText;
    u32 word;
    // The GameCube branch is taken when the PC jump is not. With it, a jump that is never taken
    // turns into a branch that is always taken.
    bool inv = false;
    s32 fpu = -1;
    // Pairs of x86 register number and GameCube register: {7, 30} is edi in r30. Floating
    // registers start at 32, so 33 is f1, which can't serve as a base.
    mh::RegisterMap regs = {};
    // plain is the instruction itself; plus and arrow are edges.
    PlaceKind site = PlaceKind::plain;
    s64 placed = -1;        // the word put in place; -1 none
    const char* log = "";   // a text of the log line, "" none
};

// The rows are built on the first call and live until the program ends, so references to them stay
// good. Both edit tests share them, and the edge test picks rows by name. A removed compare
// changes nothing and logs nothing: the branch after it is what a mod edits. Displacements differ
// by design: "je .+18" holds 16, counted from the end of its two bytes, while the PowerPC branch
// counts its 16 from its own address.
const std::vector<Edit>& edits() {
    static const std::vector<Edit> rows{
        {"je nopped", Kind::never, "je .+18", {0x74, 0x10}, "nop; nop", {0x90, 0x90}, "beq .+16", 0x41820010,
         false, -1, {}, PlaceKind::plain, 0x60000000},
        {"je nopped, inv", Kind::never, "je .+18", {0x74, 0x10}, "nop; nop", {0x90, 0x90}, "beq .+16", 0x41820010,
         true, -1, {}, PlaceKind::plain, 0x42820010},
        {"je always", Kind::always, "je .+18", {0x74, 0x10}, "jmp .+18", {0xEB, 0x10}, "beq .+16", 0x41820010,
         false, -1, {}, PlaceKind::plain, 0x42820010},
        {"at a bcl", Kind::never, "je .+18", {0x74, 0x10}, "nop; nop", {0x90, 0x90}, "beql .+16", 0x41820011,
         false, -1, {}, PlaceKind::plain, -1, "its GameCube place is not a conditional branch"},
        {"at an edge", Kind::always, "je .+18", {0x74, 0x10}, "jmp .+18", {0xEB, 0x10}, "beq .+16", 0x41820010,
         false, -1, {}, PlaceKind::plus, -1, "its GameCube place is not a conditional branch"},
        {"jne to je", Kind::condition, "jne .+18", {0x75, 0x10}, "je .+18", {0x74, 0x10}, "bne .+16", 0x40820010,
         false, -1, {}, PlaceKind::plain, 0x41820010},
        {"jne to je at bgt", Kind::condition, "jne .+18", {0x75, 0x10}, "je .+18", {0x74, 0x10}, "bgt .+16", 0x41810010,
         false, -1, {}, PlaceKind::plain, -1, "tests 2, pcmap.txt says 3 - entry wrong?"},
        {"jl to jb", Kind::condition, "jl .+18", {0x7C, 0x10}, "jb .+18", {0x72, 0x10}, "blt .+16", 0x41800010,
         false, -1, {}, PlaceKind::plain, -1, "a signed compare became unsigned (or back)"},
        {"je to jb", Kind::condition, "je .+18", {0x74, 0x10}, "jb .+18", {0x72, 0x10}, "beq .+16", 0x41820010,
         false, -1, {}, PlaceKind::plain, 0x41800010},
        {"jo", Kind::condition, "jo .+18", {0x70, 0x10}, "je .+18", {0x74, 0x10}, "beq .+16", 0x41820010,
         false, -1, {}, PlaceKind::plain, -1, "a jump condition this does not know"},
        {"jp after an integer compare", Kind::condition, "je .+18", {0x74, 0x10}, "jp .+18", {0x7A, 0x10}, "beq .+16",
         0x41820010, false, -1, {}, PlaceKind::plain, -1, "a jump condition this does not know"},
        {"js after an integer compare", Kind::condition, "je .+18", {0x74, 0x10}, "js .+18", {0x78, 0x10}, "beq .+16",
         0x41820010, false, -1, {}, PlaceKind::plain, -1, "a jump condition this does not know"},
        {"fpu 45, je to jne", Kind::condition, "je .+18", {0x74, 0x10}, "jne .+18", {0x75, 0x10}, "bgt .+16",
         0x41810010, false, 0x45, {}, PlaceKind::plain, 0x40810010},
        {"fpu 5, jp to je", Kind::condition, "jp .+18", {0x7A, 0x10}, "je .+18", {0x74, 0x10}, "bge .+16", 0x40800010,
         false, 0x05, {}, PlaceKind::plain, -1, "the new condition needs more than one condition bit"},
        {"jb to jae", Kind::condition, "jb .+18", {0x72, 0x10}, "jae .+18", {0x73, 0x10}, "blt .+16", 0x41800010,
         false, -1, {}, PlaceKind::plain, 0x40800010},
        {"jne to je, inv", Kind::condition, "jne .+18", {0x75, 0x10}, "je .+18", {0x74, 0x10}, "beq .+16", 0x41820010,
         true, -1, {}, PlaceKind::plain, 0x40820010},
        {"at a bdnz", Kind::condition, "jne .+18", {0x75, 0x10}, "je .+18", {0x74, 0x10}, "bdnz .+16", 0x42000010,
         false, -1, {}, PlaceKind::plain, -1, "its GameCube place is not a conditional branch"},
        {"cmp removed", Kind::removed, "cmp eax,5", {0x83, 0xF8, 0x05}, "nop; nop; nop", {0x90, 0x90, 0x90},
         "bne .+16", 0x40820010},
        {"call removed", Kind::removed, "call .+0x100", {0xE8, 0xFB, 0x00, 0x00, 0x00}, "nop; nop; nop; nop; nop",
         {0x90, 0x90, 0x90, 0x90, 0x90}, "bl .+16", 0x48000011, false, -1, {}, PlaceKind::plain, 0x60000000},
        {"call removed at a b", Kind::removed, "call .+0x100", {0xE8, 0xFB, 0x00, 0x00, 0x00}, "nop; nop; nop; nop; nop",
         {0x90, 0x90, 0x90, 0x90, 0x90}, "b .+16", 0x48000010, false, -1, {}, PlaceKind::plain, -1,
         "its GameCube place is not a bl"},
        {"store removed", Kind::removed, "mov [esi+8],eax", {0x89, 0x46, 0x08}, "nop; nop; nop", {0x90, 0x90, 0x90},
         "stw 3,8(31)", 0x907F0008, false, -1, {}, PlaceKind::plain, 0x60000000},
        {"store removed at stwu", Kind::removed, "mov [esi+8],eax", {0x89, 0x46, 0x08}, "nop; nop; nop",
         {0x90, 0x90, 0x90}, "stwu 1,-16(1)", 0x9421FFF0, false, -1, {}, PlaceKind::plain, -1,
         "its GameCube place is not a plain store"},
        {"add removed", Kind::removed, "add eax,ebx", {0x01, 0xD8}, "nop; nop", {0x90, 0x90}, "add 3,3,4", 0x7C632214,
         false, -1, {}, PlaceKind::plain, -1, "an instruction other than a store, call or compare was removed"},
        {"mov ecx,5 to 300", Kind::operand, "mov ecx,5", {0xB9, 0x05, 0x00, 0x00, 0x00}, "mov ecx,300",
         {0xB9, 0x2C, 0x01, 0x00, 0x00}, "li 4,5", 0x38800005, false, -1, {}, PlaceKind::plain, 0x3880012C},
        {"mov ecx,5 to 40000", Kind::operand, "mov ecx,5", {0xB9, 0x05, 0x00, 0x00, 0x00}, "mov ecx,40000",
         {0xB9, 0x40, 0x9C, 0x00, 0x00}, "li 4,5", 0x38800005, false, -1, {}, PlaceKind::plain, -1,
         "the new immediate does not fit the GameCube instruction"},
        {"mov ecx,5 at li 4,6", Kind::operand, "mov ecx,5", {0xB9, 0x05, 0x00, 0x00, 0x00}, "mov ecx,300",
         {0xB9, 0x2C, 0x01, 0x00, 0x00}, "li 4,6", 0x38800006, false, -1, {}, PlaceKind::plain, -1,
         "has immediate 6, the PC instruction 5 - entry wrong?"},
        {"or ecx,5 to -1 at ori", Kind::operand, "or ecx,5", {0x83, 0xC9, 0x05}, "or ecx,-1", {0x83, 0xC9, 0xFF},
         "ori 3,3,5", 0x60630005, false, -1, {}, PlaceKind::plain, -1, "the new immediate does not fit the GameCube instruction"},
        {"or ecx,5 to 0xffff at ori", Kind::operand, "or ecx,5", {0x83, 0xC9, 0x05}, "or ecx,0xffff",
         {0x81, 0xC9, 0xFF, 0xFF, 0x00, 0x00}, "ori 3,3,5", 0x60630005, false, -1, {}, PlaceKind::plain, 0x6063FFFF},
        {"an immediate at a load", Kind::operand, "mov ecx,5", {0xB9, 0x05, 0x00, 0x00, 0x00}, "mov ecx,300",
         {0xB9, 0x2C, 0x01, 0x00, 0x00}, "lwz 3,8(31)", 0x807F0008, false, -1, {}, PlaceKind::plain, -1,
         "its GameCube place has no immediate"},
        {"an operand at an edge", Kind::operand, "mov ecx,5", {0xB9, 0x05, 0x00, 0x00, 0x00}, "mov ecx,300",
         {0xB9, 0x2C, 0x01, 0x00, 0x00}, "li 4,5", 0x38800005, false, -1, {}, PlaceKind::arrow, -1,
         "an operand change needs a GameCube instruction, not an edge"},
        {"displacement 8 to 12", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+12]",
         {0x8B, 0x46, 0x0C}, "lwz 3,8(31)", 0x807F0008, false, -1, {}, PlaceKind::plain, 0x807F000C},
        {"displacement at lwz 3,12(31)", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+12]",
         {0x8B, 0x46, 0x0C}, "lwz 3,12(31)", 0x807F000C, false, -1, {}, PlaceKind::plain, -1,
         "has displacement 12, the PC instruction 8 - entry wrong?"},
        {"base esi to edi, edi:r30", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[edi+8]",
         {0x8B, 0x47, 0x08}, "lwz 3,8(31)", 0x807F0008, false, -1, {{7, 30}}, PlaceKind::plain, 0x807E0008},
        {"base esi to edi, no pair", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[edi+8]",
         {0x8B, 0x47, 0x08}, "lwz 3,8(31)", 0x807F0008, false, -1, {}, PlaceKind::plain, -1,
         "the new memory operand's base register has no GameCube register (regs= in pcmap.txt)"},
        {"base esi to edi, edi:f1", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[edi+8]",
         {0x8B, 0x47, 0x08}, "lwz 3,8(31)", 0x807F0008, false, -1, {{7, 33}}, PlaceKind::plain, -1,
         "the new memory operand's base register has no GameCube register (regs= in pcmap.txt)"},
        {"an index register", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+ebx*4+8]",
         {0x8B, 0x44, 0x9E, 0x08}, "lwz 3,8(31)", 0x807F0008, false, -1, {}, PlaceKind::plain, -1,
         "the new memory operand has an index register"},
        {"a displacement too far", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+0x10000]",
         {0x8B, 0x86, 0x00, 0x00, 0x01, 0x00}, "lwz 3,8(31)", 0x807F0008, false, -1, {}, PlaceKind::plain, -1,
         "the new displacement does not fit the GameCube instruction"},
        {"a displacement at li", Kind::operand, "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+12]",
         {0x8B, 0x46, 0x0C}, "li 4,5", 0x38800005, false, -1, {}, PlaceKind::plain, -1,
         "its GameCube place is not a load or store"},
        {"both changed", Kind::operand, "mov dword ptr [esi+8],5", {0xC7, 0x46, 0x08, 0x05, 0x00, 0x00, 0x00},
         "mov dword ptr [esi+12],6", {0xC7, 0x46, 0x0C, 0x06, 0x00, 0x00, 0x00}, "stw 3,8(31)", 0x907F0008, false, -1,
         {}, PlaceKind::plain, -1, "both its immediate and its memory operand changed"},
        {"a register changed", Kind::operand, "mov eax,ecx", {0x89, 0xC8}, "mov ebx,ecx", {0x89, 0xCB}, "add 3,3,4",
         0x7C632214, false, -1, {}, PlaceKind::plain, -1, "a register operand changed"},
    };
    return rows;
}

TEST(InPlaceEdits, TheRowsAreWhatBinutilsMake) {
    std::vector<std::string> x86, words;
    for (const Edit& e : edits()) {
        // Two x86 texts go in for each row and one PowerPC text, hence the indexes 2 * k, 2 * k +
        // 1 and k below.
        x86.insert(x86.end(), {e.oldText, e.newText});
        words.push_back(e.wordText);
    }
    // Everything is assembled in one batch per processor instead of once per row.
    const std::vector<std::vector<u8>> code = x86Assembled(x86), made = ppcAssembled(words);
    for (std::size_t k = 0; k < edits().size(); ++k) {
        const Edit& e = edits()[k];
        EXPECT_EQ(code[2 * k], e.oldBytes) << e.name;
        EXPECT_EQ(code[2 * k + 1], e.newBytes) << e.name;
        // An assertion, since the next line reads four bytes whatever the size.
        ASSERT_EQ(made[k].size(), 4u) << e.name;
        EXPECT_EQ(u32{made[k][0]} << 24 | u32{made[k][1]} << 16 | u32{made[k][2]} << 8 | made[k][3], e.word) << e.name;
    }
}

// Calls the Translator's methods for one kind of edit directly, so a row doesn't depend on how
// translate() would have classified its bytes.
class InPlaceTest : public RunTest {
protected:
    // Runs the row's kind over the entry and the row's new bytes, decoded as translate() decodes
    // them; what it logged. The translation stays in t.
    std::string edited(const Edit& row, const mh::InsnMap& e) {
        // Held in a member because the translator is given a pointer into it and is still examined
        // after edited() returns.
        bytes = window(row.newBytes);
        t.emplace(e, bytes.data(), 24);
        // The old instruction comes from the map entry and the new one from the window, both
        // decoded at the same PC address, so relative targets are comparable.
        EXPECT_TRUE(mh::x86Decode(e.bytes.data(), static_cast<s32>(e.bytes.size()), e.pc, t->oldInsn));
        EXPECT_TRUE(mh::x86Decode(bytes.data(), 24, e.pc, t->newInsn));
        return logged([&] {
            switch (row.kind) {
            case Kind::never: t->jumpForced(false); break;
            case Kind::always: t->jumpForced(true); break;
            case Kind::removed: t->instructionRemoved(); break;
            case Kind::condition: t->conditionChanged(); break;
            case Kind::operand: t->operandChanged(); break;
            }
        });
    }
    // The name has to match a row exactly: the search result is dereferenced as it is.
    static const Edit& row(std::string_view name) {
        return *std::find_if(edits().begin(), edits().end(), [&](const Edit& e) { return e.name == name; });
    }
    // The patch word at a game address, or -1 for none, in the same form as Edit::placed so that
    // the two compare directly.
    s64 patchAt(u32 a) {
        u32 word = 0;
        return rt::codePatchAt(a, word) ? s64{word} : -1;
    }

    std::vector<u8> bytes;
    std::optional<mh::Translator> t;
};

// Each row's word stands in int_kernel's first word, a place inside a function.
TEST_F(InPlaceTest, EachKindAtItsWord) {
    // All rows use this one address, so each needs a fresh start.
    const u32 at = sym("int_kernel");
    for (const Edit& row : edits()) {
        SCOPED_TRACE(row.name);
        // Run again for each row, on top of the framework's own call, so that a row doesn't meet
        // the patch of the row before it.
        SetUp();
        mh::InsnMap e = insnPlacedAt(at, row.word, row.oldBytes, row.site);
        e.inv = row.inv;
        e.fpu = row.fpu;
        e.regs = row.regs;
        const std::string log = edited(row, e);
        EXPECT_EQ(patchAt(at), row.placed);
        // An accepted edit is recorded in the translator as well as placed; a refused one, or one
        // that needs no change, must leave no record.
        EXPECT_EQ(t->edits.size(), row.placed >= 0 ? 1u : 0u);
        // A row without a log text demands silence, not just the absence of a known message.
        if (*row.log) EXPECT_NE(log.find(row.log), std::string::npos) << log;
        else EXPECT_EQ(log, "");
        // The refusal list and the log must agree in both directions: an edit is listed as refused
        // exactly when the log says it can't be translated.
        EXPECT_EQ(mod.modChanges[""].refused.contains(0x401000), log.find("can't translate") != std::string::npos);
        // Each row is looked up under the same mod name and PC address, so a refusal left here
        // could be taken for the next row's.
        mod.modChanges.clear();
    }
}

// An edge (the point after a GameCube instruction, or where its branch leads) holds no
// instruction to rewrite: each kind refuses it where its place resolves. Where the place lies in
// a module not linked, an operand change refuses it all the same; the others wait for the link.
TEST_F(InPlaceTest, EveryKindRefusesAnEdge) {
    const u32 at = sym("int_kernel");
    // One row of each Kind, all of which would be accepted at a plain place, so a refusal here can
    // only come from the edge.
    for (const char* name : {"je nopped", "je always", "call removed", "jne to je", "mov ecx,5 to 300"})
        for (const mh::PlaceKind edge : {PlaceKind::plus, PlaceKind::arrow})
            for (const bool linked : {true, false}) {
                SCOPED_TRACE(std::string(name) + (edge == PlaceKind::plus ? " +" : " >") + (linked ? "" : " unlinked"));
                SetUp();
                mh::InsnMap e = insnPlacedAt(at, row(name).word, row(name).oldBytes, edge);
                // Moves the place from the game's main program into a module, which leaves it
                // without an address for now.
                if (!linked) e.sites[0].place = {interp_fixture::kRelId, 1, 0};
                const bool refused = edited(row(name), e).find("can't translate") != std::string::npos;
                // Linked, all five kinds refuse. Unlinked, only the operand change does, as it
                // needs no address to see that an edge is no instruction.
                EXPECT_EQ(refused, linked || row(name).kind == Kind::operand);
                // The other four must be marked as waiting rather than dropped, so that they are
                // tried again once the module is linked.
                EXPECT_EQ(t->unresolved, !refused);
                // Whether refused or waiting, nothing may have been written yet.
                EXPECT_TRUE(t->edits.empty());
                EXPECT_EQ(patchAt(at), -1);
                mod.modChanges.clear();
            }
}

}  // namespace
