// Classification: a changed PC instruction's old bytes and the window the mod left, and the
// kind that runs (seen through the patch it leaves at a real word), nothing, or the refusal.
#include <gtest/gtest.h>

#include "modhost/bridge/translator.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;
using mh::s64;

// Both are negative, so they can't be equal to a 32-bit instruction word held in an s64.
constexpr s64 kNothing = -1, kHook = -2;

// One row serves two tests: the texts are assembled and compared with the bytes, and the bytes are
// what the translator gets. A refused row expects kNothing as well as its message.
struct Change {
    const char* name;
    const char* oldText;   // at PC 0x401000; "" when the bytes are no whole instruction
    std::vector<u8> oldBytes;
    const char* newText;
    std::vector<u8> window;   // filled up to 24 bytes with 0xCC
    u32 word;                 // at the one site
    s64 placed;               // the word left there, kHook, or kNothing
    const char* refusal = "";
    // How many bytes of the window the translator may read. The row with 1 cuts a five-byte call
    // after its opcode, which a window padded to 24 bytes could not show.
    mh::s32 size = 24;
};

// In the texts ".+N" counts from the start of its instruction, while the encoded displacement
// counts from its end. So "call .+0x100" (five bytes) holds 0xFB and "je .+18" (two bytes) holds
// 0x10. From PC 0x401000, .+0xDBFF000 reaches 0x0E000000 in mod code, .+0x1000 reaches 0x402000 in
// game code, and .+0x2BFF000 reaches 0x03000000, the first address past the image.
const std::vector<Change>& changes() {
    const std::vector<u8> call{0xE8, 0xFB, 0x00, 0x00, 0x00}, store{0x89, 0x46, 0x08}, je{0x74, 0x10};
    // The PowerPC words match the x86 side: 0x48000011 is bl, 0x48000010 is b, 0x41820010 is beq
    // and 0x42820010 the same branch taken unconditionally, all 16 bytes ahead. 0x60000000 is nop.
    // 0x907F0008 stores r3 at r31+8, and 0x807F0008 loads it from there, so the changed
    // displacement 12 must give 0x807F000C.
    static const std::vector<Change> rows{
        {"a call with its own target", "call .+0x100", call, "call .+0x100", call, 0x48000011, kNothing},
        {"a jump with its own target", "jmp .+18", {0xEB, 0x10}, "jmp .+18", {0xEB, 0x10}, 0x48000010, kNothing},
        {"a jump with its own condition and target", "je .+18", je, "je .+18", je, 0x41820010, kNothing},
        {"a jump nopped", "je .+18", je, "nop; nop", {0x90, 0x90}, 0x41820010, 0x60000000},
        {"a jump always taken", "je .+18", je, "jmp .+18", {0xEB, 0x10}, 0x41820010, 0x42820010},
        {"a jump made a jump elsewhere", "je .+18", je, "jmp .+34", {0xEB, 0x20}, 0x41820010, kNothing,
         "the instruction became a different one"},
        {"a call inserted", "mov [esi+8],eax", store, "call .+0xDBFF000; mov [esi+8],eax",
         {0xE8, 0xFB, 0xEF, 0xBF, 0x0D, 0x89, 0x46, 0x08}, 0x907F0008, kHook},
        {"a call over the instruction", "mov [esi+8],eax", store, "call .+0xDBFF000",
         {0xE8, 0xFB, 0xEF, 0xBF, 0x0D}, 0x907F0008, kNothing,
         "a call replaces the instruction (the original is not after it)"},
        {"a call of game code inserted", "mov [esi+8],eax", store, "call .+0x1000; mov [esi+8],eax",
         {0xE8, 0xFB, 0x0F, 0x00, 0x00, 0x89, 0x46, 0x08}, 0x907F0008, kNothing, "a call of game code was inserted"},
        {"a jump to the image's last byte", "mov [esi+8],eax", store, "jmp .+0x2BFEFFF",
         {0xE9, 0xFA, 0xEF, 0xBF, 0x02}, 0x48000010, kNothing, "a jump was redirected to other game code"},
        {"a jump just past the image", "mov [esi+8],eax", store, "jmp .+0x2BFF000", {0xE9, 0xFB, 0xEF, 0xBF, 0x02},
         0x48000010, kHook},
        {"a call redirected into game code", "call .+0x100", call, "call .+0x1000", {0xE8, 0xFB, 0x0F, 0x00, 0x00},
         0x48000011, kNothing, "a call was redirected to a game function the map does not describe"},
        {"a conditional jump into mod code", "je .+18", je, "je .+0xDBFF000", {0x0F, 0x84, 0xFA, 0xEF, 0xBF, 0x0D},
         0x41820010, kHook},
        {"a conditional jump into game code", "je .+18", je, "je .+0x1000", {0x0F, 0x84, 0xFA, 0x0F, 0x00, 0x00},
         0x41820010, kNothing, "a jump was redirected to other game code"},
        {"condition and target changed", "je .+18", je, "jne .+0xDBFF000", {0x0F, 0x85, 0xFA, 0xEF, 0xBF, 0x0D},
         0x41820010, kNothing, "both the condition and the target of a jump changed"},
        {"a call before a conditional jump", "je .+18", je, "call .+0xDBFF000; je .+18",
         {0xE8, 0xFB, 0xEF, 0xBF, 0x0D, 0x74, 0x10}, 0x41820010, kHook},
        {"a call before a call", "call .+0x100", call, "call .+0xDBFF000", {0xE8, 0xFB, 0xEF, 0xBF, 0x0D}, 0x48000011,
         kHook},
        {"an indirect call", "mov [esi+8],eax", store, "call eax; nop", {0xFF, 0xD0, 0x90}, 0x907F0008, kNothing,
         "the instruction became a different one"},
        {"bytes that stop inside the instruction", "", {0xE8, 0x00}, "nop; nop", {0x90, 0x90}, 0x907F0008, kNothing,
         "the original instruction does not decode"},
        {"a window that stops inside the instruction", "call .+0x100", call, "", {0xE8}, 0x48000011, kNothing,
         "the patched instruction does not decode", 1},
        {"a store removed", "mov [esi+8],eax", store, "nop; nop; nop", {0x90, 0x90, 0x90}, 0x907F0008, 0x60000000},
        {"a displacement changed", "mov eax,[esi+8]", {0x8B, 0x46, 0x08}, "mov eax,[esi+12]", {0x8B, 0x46, 0x0C},
         0x807F0008, 0x807F000C},
    };
    return rows;
}

TEST(Classification, TheRowsAreWhatBinutilsMake) {
    std::vector<std::string> texts;
    // Each row adds two texts, so row k's results are at 2k and 2k + 1. Empty texts are added too,
    // to keep that numbering, and are skipped when comparing.
    for (const Change& c : changes()) texts.insert(texts.end(), {c.oldText, c.newText});
    const std::vector<std::vector<u8>> made = x86Assembled(texts);
    for (std::size_t k = 0; k < changes().size(); ++k) {
        const Change& c = changes()[k];
        if (*c.oldText) {
            EXPECT_EQ(made[2 * k], c.oldBytes) << c.name;
        }
        if (*c.newText) {
            EXPECT_EQ(made[2 * k + 1], c.window) << c.name;
        }
    }
}

class ClassifyTest : public RunTest {};

TEST_F(ClassifyTest, EachChangeRunsItsKindOrIsRefused) {
    const u32 at = sym("int_kernel");
    for (const Change& row : changes()) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new setup, because the result is read from the patch at one
        // shared address: a hook left by the row before would look like this row's own.
        SetUp();
        mh::InsnMap e = insnPlacedAt(at, row.word, row.oldBytes, mh::PlaceKind::plain);
        const std::vector<u8> bytes = window(row.window);
        mh::Translator t(e, bytes.data(), row.size);
        const std::string log = logged([&] { t.translate(); });
        u32 word = 0;
        // The top six bits are the PowerPC opcode. Hook words are 0x04000000 or-ed with an index,
        // so they have opcode 1; the index varies, so the word becomes kHook. Other words are
        // compared whole, such as 0x60000000 with opcode 24.
        const s64 placed = !rt::codePatchAt(at, word) ? kNothing : (word >> 26) == 1 ? kHook : s64{word};
        EXPECT_EQ(placed, row.placed) << std::hex << word;
        // A refusal is searched for within the log, so the text around it is free. A row without
        // one must print nothing at all.
        if (*row.refusal) EXPECT_NE(log.find(std::string("can't translate: ") + row.refusal), std::string::npos) << log;
        else EXPECT_EQ(log, "");
        mod.modChanges.clear();
    }
}

}  // namespace
