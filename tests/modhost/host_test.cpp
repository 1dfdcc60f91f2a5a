/*
 * Checks the heap, the page ownership, the redirected PC globals and the handling of PC and game
 * addresses of the emulated Windows host. A freed block goes to freeBlocks, where a later alloc
 * looks for room before it moves heapTop up, and the page owners decide where heapTop may go.
 * Apart from the last test, each builds its own Host, so heap addresses can be predicted from
 * kHeapStart. Problems are reported by a zero result or a log line, which the tests look up by its
 * text.
 */
#include "modhost/x86/host.h"

#include <gtest/gtest.h>

#include "runtime_standin.h"

namespace {

using mh::Host;
using mh::u32;
using modhost_test::countLogged;

TEST(ModHost, AllocationsArePaddedToSixteenBytes) {
    struct Case {
        u32 size, padded;
    };
    // Sizes round up to a multiple of 16, so 17 becomes 32 and 100 becomes 112. A request for 0
    // bytes still takes 16 and so gets an address of its own.
    for (const Case& c : {Case{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 112}}) {
        Host h;
        const u32 a = h.alloc(c.size);
        EXPECT_EQ(a, mh::kHeapStart);
        EXPECT_EQ(h.blockSize(a), c.padded) << c.size;
        EXPECT_EQ(h.heapTop, mh::kHeapStart + c.padded);
    }
}

TEST(ModHost, FreedNeighboursMergeInAnyOrderAndAreReused) {
    // The six orders cover joining with the block below, the block above and, when the middle one
    // goes last, both at once.
    for (const auto& order : {std::array{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}}) {
        Host h;
        const u32 blocks[] = {h.alloc(16), h.alloc(32), h.alloc(48)};
        // The guard keeps the freed blocks away from heapTop, so the 16 + 32 + 48 = 96 bytes can
        // only come back through the free list.
        const u32 guard = h.alloc(16);
        for (int k : order) h.free(blocks[k]);
        ASSERT_EQ(h.freeBlocks.size(), 1u);
        EXPECT_EQ(h.freeBlocks.begin()->first, blocks[0]);
        EXPECT_EQ(h.freeBlocks.begin()->second, 96u);
        EXPECT_EQ(h.alloc(96), blocks[0]);
        EXPECT_TRUE(h.freeBlocks.empty());
        EXPECT_EQ(h.blockSize(guard), 16u);
    }
}

TEST(ModHost, FirstFitSplitsAFreeBlock) {
    Host h;
    const u32 a = h.alloc(64);
    h.alloc(16);
    h.free(a);
    EXPECT_EQ(h.alloc(16), a);
    EXPECT_EQ(h.alloc(16), a + 16);
    ASSERT_EQ(h.freeBlocks.size(), 1u);
    // Two pieces of 16 were cut from the front of the 64 bytes, which leaves 32 at a + 32.
    EXPECT_EQ(h.freeBlocks.at(a + 32), 32u);
}

TEST(ModHost, ExhaustionLeavesTheHeapAsItWas) {
    // The last two sizes both round up to 2^32. In 32 bits that sum would wrap to 0 and look like
    // a tiny request.
    for (u32 size : {0x50000000u, 0xFFFFFFFFu, 0xFFFFFFF1u}) {
        Host h;
        h.alloc(16);
        EXPECT_EQ(h.alloc(size), 0u) << std::hex << size;
        EXPECT_EQ(h.heapTop, mh::kHeapStart + 16);
        EXPECT_EQ(h.alloc(16), mh::kHeapStart + 16);
    }
    EXPECT_EQ(countLogged("[modhost] heap exhausted (1342177280 bytes asked)\n"), 1);
    EXPECT_EQ(countLogged("[modhost] heap exhausted (4294967296 bytes asked)\n"), 2);
}

TEST(ModHost, FreeOfAnInteriorAddressIsLoggedAndKeepsTheBlock) {
    Host h;
    const u32 a = h.alloc(64);
    h.free(a + 16);
    h.free(0);
    EXPECT_EQ(countLogged("[modhost] free of 20000010, which is not a heap block\n"), 1);
    // Only the interior address is logged; freeing 0 does nothing, silently.
    EXPECT_EQ(modhost_test::loggedLines().size(), 1u);
    EXPECT_EQ(h.blockSize(a), 64u);
}

TEST(ModHost, FreshHeapPagesReadAsZero) {
    Host h;
    const u32 a = h.alloc(0x3000);
    EXPECT_EQ(h.memory.rd32(a + 0x2FFC), 0u);
    EXPECT_EQ(countLogged("unmapped"), 0);
    EXPECT_EQ(h.ownerOf(a + 0x2FFC), mh::PageOwner::Heap);
}

TEST(ModHost, TheBumpStepsOverPagesOthersOwn) {
    Host h;
    // A DLL placed where the heap would grow next, and the VirtualAlloc and stack areas.
    ASSERT_TRUE(h.claimPages(0x20001000, 0x2000, mh::PageOwner::Dll));
    EXPECT_EQ(h.alloc(0x800), mh::kHeapStart);
    // The top is at 0x20000800, so 0x1000 more bytes would end at 0x20001800, inside the DLL's two
    // pages.
    EXPECT_EQ(h.alloc(0x1000), 0x20003000u);   // would have reached the DLL's first page
    EXPECT_FALSE(h.claimPages(0x20003000, 1, mh::PageOwner::Dll));
    h.heapTop = mh::kVirtualStart - 0x10;
    EXPECT_EQ(h.alloc(0x20), mh::kVirtualEnd);
    h.heapTop = mh::kStacksStart - 0x1000;
    // A block may end exactly where the stack area begins. The next one has to jump past it.
    EXPECT_EQ(h.alloc(0x1000), mh::kStacksStart - 0x1000);
    EXPECT_EQ(h.alloc(16), mh::kStacksEnd);
    EXPECT_EQ(h.findUnowned(0x20000000, 0x1000, 0x30000000), 0x20004000u);
}

TEST(ModHost, PcGlobalKeepsItsFirstBlock) {
    Host h;
    const u32 block = h.pcGlobal(0x00812340, 8);
    EXPECT_NE(block, 0u);
    // The larger size of the second call is ignored, so addresses already handed out stay valid.
    EXPECT_EQ(h.pcGlobal(0x00812340, 64), block);
    EXPECT_EQ(h.pcGlobals.at(0x00812340).size, 8u);
    // Reads and writes of the PC global go to its block.
    h.memory.wr32(0x00812344, 0xDEADBEEF);
    EXPECT_EQ(h.memory.rd32(block + 4), 0xDEADBEEFu);
    EXPECT_EQ(h.memory.rd16(0x00812346), 0xDEADu);
    // Writes to a redirected global are not recorded as changes to the PC image.
    EXPECT_TRUE(h.writtenBytes.empty());
}

TEST(ModHost, NewStringHoldsTheBytesAndTheTerminator) {
    Host h;
    const u32 s = h.newString("mods");
    EXPECT_EQ(h.memory.readString(s, 100), "mods");
    EXPECT_EQ(h.memory.rd8(s + 4), 0u);
}

TEST(ModHost, TheMainTebIsReadThroughFs) {
    Host h;
    // mov eax, fs:[n] for each word, then back to the return marker.
    const u32 code = h.alloc(64);
    // In the Windows thread block, 0x04 and 0x08 hold the stack's upper and lower ends and 0x18
    // the block's own address.
    struct Case {
        mh::u8 offset;
        u32 value;
    };
    for (const Case& c : {Case{0x00, 0xFFFFFFFF}, {0x04, 0x7FF00000}, {0x08, 0x7FE00000}, {0x18, 0x7FFDE000},
                          {0x20, 4096}, {0x24, 4100}, {0x2C, 0x7FFDF800}, {0x30, 0x7FFD0000}}) {
        const mh::u8 bytes[] = {0x64, 0xA1, c.offset, 0, 0, 0, 0xC3};
        h.memory.writeBlock(code, bytes, sizeof bytes);
        EXPECT_EQ(h.cpu.call(code), c.value) << int(c.offset);
    }
    EXPECT_EQ(h.cpu.esp, mh::kMainStackTop);
}

TEST(ModHost, WritesOfThePcImageAreRecordedInRuns) {
    Host h;
    h.modName = "first";
    h.memory.wr32(0x00401000, 0x04030201);
    h.memory.wr8(0x00401004, 5);
    h.modName = "second";
    h.memory.wr8(0x00401005, 6);
    h.memory.wr8(0x00401000, 9);
    EXPECT_EQ(h.memory.rd32(0x00401000), 0x04030209u);
    EXPECT_EQ(h.pendingWrites, (std::vector<u32>{0x401000, 0x401001, 0x401002, 0x401003, 0x401004, 0x401005, 0x401000}));
    // A run grows only while the same mod writes the next byte. 0x401005 follows directly but
    // comes from another mod, and 0x401000 does not follow it, so each starts a new run.
    ASSERT_EQ(h.patchRuns.size(), 3u);
    EXPECT_EQ(h.patchRuns[0].bytes, (std::vector<mh::u8>{1, 2, 3, 4, 5}));
    EXPECT_EQ(h.patchRuns[0].modName, "first");
    EXPECT_EQ(h.patchRuns[1].start, 0x401005u);
    EXPECT_EQ(h.patchRuns[2].modName, "second");
    EXPECT_EQ(h.memory.rd8(0x00402000), 0u);
    EXPECT_EQ(countLogged("[modhost] second read PC address 00402000, which has no translation yet\n"), 1);
}

TEST(ModHost, CallsIntoThePcImageAndTheGameReturnZero) {
    Host h;
    h.modName = "m";
    const u32 code = h.alloc(64);
    // mov eax, 5; call 0x00401000 (through eax+ebx); ret
    for (u32 target : {0x00401000u, 0x80003100u}) {
        const mh::u8 bytes[] = {0xB8, 5, 0, 0, 0, 0xBB, 0, 0, 0, 0, 0xFF, 0xD3, 0xC3};
        h.memory.writeBlock(code, bytes, sizeof bytes);
        // The target goes into the operand of mov ebx, one byte after the 0xBB at offset 5. EAX
        // holds 5 before the call, so a result of 0 must come from the call.
        h.memory.wr32(code + 6, target);
        EXPECT_EQ(h.cpu.call(code), 0u);
    }
    EXPECT_EQ(countLogged("[modhost] m called PC function 00401000, which pcmap.txt does not describe (returned 0)\n"), 1);
    // The game's functions are the one host's, named by its current mod.
    EXPECT_EQ(countLogged("called game function 80003100 outside of the game's code (at load); returned 0\n"), 1);
}

TEST(ModHost, TheHostIsOne) {
    EXPECT_EQ(&mh::host(), &mh::host());
    EXPECT_EQ(&mh::currentCpu(), &mh::host().cpu);
    EXPECT_EQ(mh::host().cpu.memory, &mh::host().memory);
}

}  // namespace
