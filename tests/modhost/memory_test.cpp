/*
 * Checks the guest memory that interpreted code reads and writes: mapped pages, the window onto
 * the game's big-endian memory at 0x80000000, and the PC executable's window, which is passed to a
 * Foreign object. Most tests build their own Memory, map or attach what they need, and compare
 * values with what the game's memory, the recording object or the log then holds. The game's
 * memory rt::g_mem is shared by the tests, so each one sets the bytes it reads.
 */
#include "modhost/x86/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ctx.h"
#include "runtime_standin.h"

namespace {

using mh::Memory;
using modhost_test::countLogged;

// Records what the windows hand over.
struct RecordingForeign : mh::Foreign {
    std::vector<std::pair<mh::u32, int>> reads;
    std::vector<std::tuple<mh::u32, mh::u64, int>> writes;
    // Gives the same eight bytes whatever the size asked for; the tests look at the recorded
    // address and size.
    mh::u64 read(mh::u32 a, int n) override {
        reads.push_back({a, n});
        return 0x1122334455667788ull;
    }
    void write(mh::u32 a, mh::u64 v, int n) override { writes.push_back({a, v, n}); }
    void callPc(mh::Cpu&, mh::u32) override {}
    void callGameCube(mh::Cpu&, mh::u32) override {}
    void callThunk(mh::Cpu&, mh::u32) override {}
    // The two conversions flip different bits, so a result shows which of them ran, or that
    // neither did.
    mh::u32 toGameCube(mh::u32 p) override { return p ^ 0x01000000; }
    mh::u32 toPc(mh::u32 p) override { return p ^ 0x00F00000; }
};

// The game's big-endian halfwords and words, straight from its memory.
mh::u32 gameHalf(mh::u32 a) { return rt::g_mem[a & rt::kHostMemMask] << 8 | rt::g_mem[(a + 1) & rt::kHostMemMask]; }
mh::u32 gameWord(mh::u32 a) { return gameHalf(a) << 16 | gameHalf(a + 2); }
void setGameHalf(mh::u32 a, mh::u32 v) {
    rt::g_mem[a & rt::kHostMemMask] = static_cast<mh::u8>(v >> 8);
    rt::g_mem[(a + 1) & rt::kHostMemMask] = static_cast<mh::u8>(v);
}


TEST(ModMemory, MapCoversExactlyTheTouchedPages) {
    struct Case {
        mh::u32 address, size, pages;
    };
    // The cases sit on the edges: 0x1FFF with 2 bytes touches two pages, and 0x2000 with 0x3001
    // bytes ends on 0x5000, a fourth page. A range ending exactly at 4 GB is mapped, one running
    // past it maps nothing.
    for (const Case& c : {Case{0x1000, 1, 1}, {0x1FFF, 2, 2}, {0x5000, 0, 0}, {0xFFFFF000, 0x2000, 0},
                          {0xFFFFF000, 0x1000, 1}, {0x2000, 0x3001, 4}}) {
        Memory m;
        m.map(c.address, c.size);
        EXPECT_EQ(m.mappedPages(), c.pages) << std::hex << c.address << " " << c.size;
    }
}

TEST(ModMemory, LittleEndianAcrossAPageBoundary) {
    Memory m;
    m.map(0x1000, 0x2000);
    // Puts 0x10 to 0x17 at 0x1FFC to 0x2003, four bytes on each side of the page edge at 0x2000,
    // so the reads below straddle it.
    for (mh::u32 k = 0; k < 8; ++k) m.wr8(0x1FFC + k, 0x10 + k);
    EXPECT_EQ(m.rd32(0x1FFD), 0x14131211u);
    EXPECT_EQ(m.rd16(0x1FFF), 0x1413u);
    EXPECT_EQ(m.rd64(0x1FFC), 0x1716151413121110ull);
    m.wr32(0x1FFE, 0xAABBCCDD);
    EXPECT_EQ(m.rd8(0x1FFE), 0xDDu);
    EXPECT_EQ(m.rd8(0x2001), 0xAAu);
    EXPECT_EQ(countLogged("unmapped"), 0);
}

TEST(ModMemory, UnmappedHighBytesReadAsZeroAndAreLogged) {
    Memory m;
    // One byte maps the whole page, 0x1000 to 0x1FFF, which is why the write at 0x1FFC lands.
    m.map(0x1000, 1);
    m.wr32(0x1FFC, 0x44332211);
    // Bytes 0x33 and 0x44 come from the mapped page and the two beyond it read as 0. The log names
    // the first missing address, once for the whole access.
    EXPECT_EQ(m.rd32(0x1FFE), 0x4433u);
    EXPECT_EQ(countLogged("[modhost] read of unmapped 00002000\n"), 1);
    m.wr32(0x1FFE, 0xDDCCBBAA);   // the low two bytes land, the rest are dropped
    EXPECT_EQ(m.rd16(0x1FFE), 0xBBAAu);
    EXPECT_EQ(countLogged("[modhost] write to unmapped 00002000\n"), 1);
}

// Reads and writes have separate limits of 20 lines, so a flood of one kind does not hide the
// other. The 21st read is at 0x5000 + 4 * 20 = 0x5050.
TEST(ModMemory, OnlyTheFirstTwentyUnmappedReadsAndWritesAreLogged) {
    Memory m;
    for (mh::u32 k = 0; k < 25; ++k) {
        EXPECT_EQ(m.rd32(0x5000 + 4 * k), 0u);
        m.wr8(0x9000 + k, 1);
    }
    EXPECT_EQ(countLogged("read of unmapped"), 20);
    EXPECT_EQ(countLogged("write to unmapped"), 20);
    EXPECT_EQ(countLogged("read of unmapped 00005050"), 0);   // the 21st
}

TEST(ModMemory, GameCubeWindowReadsTheGamesBigEndianMemory) {
    Memory m;
    const mh::u8 bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::memcpy(rt::g_mem, bytes, sizeof bytes);
    EXPECT_EQ(m.rd32(0x80000000), 0x12345678u);
    EXPECT_EQ(m.rd8(0x80000000), 0x12u);
    EXPECT_EQ(m.rd16(0x80000000), 0x1234u);
    EXPECT_EQ(m.rd16(0x80000001), 0x5634u);   // two single bytes, the first one low
    // A 64-bit read is two words with the lower address as the low half: each word is big-endian
    // inside, but their order is little-endian.
    EXPECT_EQ(m.rd64(0x80000000), 0x9ABCDEF012345678ull);
    EXPECT_EQ(m.rd32(0x80000002), 0x9ABC5678u);   // two halfwords
    RecordingForeign f;
    m.foreign = &f;
    EXPECT_EQ(m.rd32(0x80000000), 0x12345678u ^ 0x00F00000);   // words pass toPc
    EXPECT_EQ(m.rd16(0x80000000), 0x1234u);                    // halfwords do not
}

TEST(ModMemory, GameCubeWindowWritesConvertOnlyAlignedWords) {
    Memory m;
    RecordingForeign f;
    m.foreign = &f;
    m.wr32(0x80000004, 0x80001234);
    EXPECT_EQ(gameWord(0x80000004), 0x80001234u ^ 0x01000000);
    // This address is not a multiple of 4, so the value is stored as two halfwords and skips
    // toGameCube; converting it would have changed the high half.
    m.wr32(0x8000000A, 0xAABBCCDD);   // the low half at the address, the high half 2 above
    EXPECT_EQ(gameHalf(0x8000000A), 0xCCDDu);
    EXPECT_EQ(gameHalf(0x8000000C), 0xAABBu);
}

TEST(ModMemory, TheGameCubeWindowEndsAt0x82000000) {
    Memory m;
    setGameHalf(0x81FFFFFE, 0xCAFE);
    setGameHalf(0x80000000, 0xBEEF);   // what a wrapped access would reach
    EXPECT_EQ(m.rd32(0x81FFFFFE), 0xCAFEu);
    EXPECT_EQ(countLogged("[modhost] read of unmapped 82000000\n"), 1);
    // The low half 0x5678 still fits below the end; the high half is dropped and must not wrap
    // round to the start of the game's memory.
    m.wr32(0x81FFFFFE, 0x12345678);
    EXPECT_EQ(gameHalf(0x81FFFFFE), 0x5678u);
    EXPECT_EQ(gameHalf(0x80000000), 0xBEEFu);
    EXPECT_EQ(countLogged("[modhost] write to unmapped 82000000\n"), 1);
}

TEST(ModMemory, PcImageWindowGoesWholeToTheForeignSide) {
    Memory m;
    EXPECT_EQ(m.rd32(0x00401000), 0u);   // no foreign side yet: an unmapped read
    EXPECT_EQ(countLogged("read of unmapped 00401000"), 1);
    RecordingForeign f;
    m.foreign = &f;
    // These eight bytes cross a page edge at 0x00402000, yet they reach the foreign side as one
    // read of size 8, not split by page or byte.
    EXPECT_EQ(m.rd64(0x00401FFC), 0x1122334455667788ull);
    m.wr16(0x02FFFFFF, 0xBEEF);
    ASSERT_EQ(f.reads.size(), 1u);
    EXPECT_EQ(f.reads[0], std::make_pair(mh::u32{0x00401FFC}, 8));
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0], std::make_tuple(mh::u32{0x02FFFFFF}, mh::u64{0xBEEF}, 2));
    m.map(0x00500000, 1);   // a mapped page in a window is ordinary memory
    m.wr32(0x00500000, 7);
    EXPECT_EQ(m.rd32(0x00500000), 7u);
    EXPECT_EQ(f.writes.size(), 1u);
}

TEST(ModMemory, BlocksMatchByteAccesses) {
    Memory m;
    m.map(0x3000, 0x1000);   // 0x2000 and 0x4000 stay unmapped
    std::vector<mh::u8> in(0x1800);
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<mh::u8>(k * 7 + 1);
    // Covers 0x2800 to 0x3FFF: the first 0x800 bytes fall on the unmapped page and are dropped,
    // the rest are stored.
    m.writeBlock(0x2800, in.data(), static_cast<mh::u32>(in.size()));
    // Filled with 0xEE so that unmapped bytes must be actively set to 0, not just left alone.
    std::vector<mh::u8> out(in.size(), 0xEE);
    m.readBlock(0x2800, out.data(), static_cast<mh::u32>(out.size()));
    for (size_t k = 0; k < in.size(); ++k) {
        const mh::u32 a = 0x2800 + static_cast<mh::u32>(k);
        EXPECT_EQ(out[k], a >= 0x3000 && a < 0x4000 ? in[k] : 0) << std::hex << a;
    }
    EXPECT_EQ(countLogged("write to unmapped"), 20);
    EXPECT_EQ(countLogged("write to unmapped 00002800"), 1);
    // Each dropped byte counts as its own write, so the 20 lines cover 0x2800 to 0x2813.
    EXPECT_EQ(countLogged("write to unmapped 00002813"), 1);
}

TEST(ModMemory, StringsStopAtTheTerminatorOrTheMaximum) {
    Memory m;
    m.map(0x1000, 0x1000);
    // Eight bytes take in the text after the inner zero and the literal's own final zero.
    m.writeBlock(0x1000, "abc\0def", 8);
    EXPECT_EQ(m.readString(0x1000, 100), "abc");
    EXPECT_EQ(m.readString(0x1000, 2), "ab");
    EXPECT_EQ(m.readString(0x5000, 0), "");   // reads nothing, logs nothing
    EXPECT_EQ(countLogged("unmapped"), 0);
    const mh::u16 wide[] = {0x41, 0x20AC, 0xD800, 0, 0x42};
    m.writeBlock(0x1100, wide, sizeof wide);
    // Each 16-bit unit becomes one wide character, even the lone surrogate 0xD800; the maximum
    // counts units, not bytes.
    EXPECT_EQ(m.readWideString(0x1100, 10), (std::wstring{0x41, 0x20AC, 0xD800}));
    EXPECT_EQ(m.readWideString(0x1100, 2), (std::wstring{0x41, 0x20AC}));
}

}  // namespace
