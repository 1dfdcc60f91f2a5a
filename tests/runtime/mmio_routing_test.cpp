// The hardware-register window: the mirror, its 64 KiB fold, the first-access log and the
// blocks that go elsewhere (write-gather pipe, CP FIFO base, PI cause, DSP, EXI).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ctx.h"
#include "platform/platform.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"
#include "runtime/hw/exi.h"

namespace {

using rt::mmio_rd;
using rt::mmio_wr;
using rt::u32;

// These tests route accesses only: without a memory card no card file is made, and the EXI
// status reads back as written.
[[maybe_unused]] const bool kNoCard = [] {
    // This runs during static initialization, before main starts any test, so the setting is in
    // place before the first EXI access. Only the side effect matters; nothing reads the constant.
    platform::setEnv("ZPR_NO_CARD", "1");
    return true;
}();

// Standard output of one access: the log lines it printed.
template <typename Fn>
std::string printed(Fn fn) {
    // googletest allows one stdout capture at a time, so fn must not start its own and calls to
    // printed() cannot be nested.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST(MmioMirror, ReadsAndWritesEachSizeBigEndian) {
    mmio_wr(0xCC002200, 0x11223344, 4);
    EXPECT_EQ(mmio_rd(0xCC002200, 4), 0x11223344u);
    EXPECT_EQ(mmio_rd(0xCC002200, 2), 0x1122u);
    EXPECT_EQ(mmio_rd(0xCC002202, 2), 0x3344u);
    EXPECT_EQ(mmio_rd(0xCC002201, 1), 0x22u);
    EXPECT_EQ(mmio_rd(0xCC002203, 1), 0x44u);
    mmio_wr(0xCC002202, 0xABCDEF, 2);  // only the low two bytes
    EXPECT_EQ(mmio_rd(0xCC002200, 4), 0x1122CDEFu);
    // Only the low byte of 0x1FF is stored, and it goes to the lowest address, the top byte of the
    // word: 0x1122CDEF becomes 0xFF22CDEF.
    mmio_wr(0xCC002200, 0x1FF, 1);
    EXPECT_EQ(mmio_rd(0xCC002200, 4), 0xFF22CDEFu);
    EXPECT_EQ(rt::hwRead32(0x2200), 0xFF22CDEFu);
    EXPECT_EQ(rt::hwRead16(0x2202), 0xCDEFu);
}

TEST(MmioMirror, OtherSizesActAsFour) {
    for (u32 size : {0u, 3u, 8u}) {
        // Adding the size makes the value differ on each pass, so one left over from the pass
        // before cannot satisfy the checks.
        mmio_wr(0xCC002210, 0xA1B2C3D4 + size, size);
        EXPECT_EQ(mmio_rd(0xCC002210, 4), 0xA1B2C3D4 + size);
        EXPECT_EQ(mmio_rd(0xCC002210, size), 0xA1B2C3D4 + size);
    }
}

TEST(MmioMirror, WindowFoldsOntoSixtyFourKilobytes) {
    mmio_wr(0xCC00206C, 0x0BADF00D, 4);
    // Only the low 16 bits of the address select the register: 0xCC01206C and 0xCCFF206C both
    // reach offset 0x206C.
    EXPECT_EQ(mmio_rd(0xCC01206C, 4), 0x0BADF00Du);
    EXPECT_EQ(mmio_rd(0xCCFF206C, 2), 0x0BADu);
    mmio_wr(0xCC7F2070, 0x600D, 2);
    EXPECT_EQ(rt::hwRead16(0x2070), 0x600Du);
}

TEST(MmioMirror, MultiByteAccessWrapsAtTheTop) {
    // Bytes 11 22 go to offsets 0xFFFE and 0xFFFF, and 33 44 continue at 0x0000. Reads wrap in the
    // same way.
    mmio_wr(0xCC00FFFE, 0x11223344, 4);
    EXPECT_EQ(rt::hwRead16(0xFFFE), 0x1122u);
    EXPECT_EQ(rt::hwRead16(0x0000), 0x3344u);
    EXPECT_EQ(mmio_rd(0xCC00FFFE, 4), 0x11223344u);
    EXPECT_EQ(rt::hwRead32(0xFFFE), 0x11223344u);
}

TEST(MmioMirror, HwWritesReachGuestReads) {
    rt::hwWrite16(0x2020, 0x8001);
    rt::hwWrite16(0x12022, 0x0203);  // offsets fold as well
    EXPECT_EQ(mmio_rd(0xCC002020, 4), 0x80010203u);
}

TEST(MmioFirstAccess, EachWordIsLoggedOnceForReadsAndOnceForWrites) {
    // A word's first access is logged once per process, so a test that expects a log line needs a
    // word that no other test has touched in the same direction.
    EXPECT_EQ(printed([] { mmio_rd(0xCC002300, 4); }), "[mmio] first read  CC002300\n");
    EXPECT_EQ(printed([] { mmio_rd(0xCC002302, 2); }), "");   // same word
    EXPECT_EQ(printed([] { mmio_rd(0xCC012303, 1); }), "");   // same word, folded address
    // Writes are tracked apart from reads, so this word is logged again. The line gives the
    // address rounded down to the word, but the value as passed in, not the merged word.
    EXPECT_EQ(printed([] { mmio_wr(0xCC002301, 0x5A, 1); }), "[mmio] first write CC002300 = 0000005A\n");
    EXPECT_EQ(printed([] { mmio_wr(0xCC002300, 1, 4); }), "");
    EXPECT_EQ(printed([] { mmio_rd(0xCC002304, 4); }), "[mmio] first read  CC002304\n");
}

TEST(MmioFirstAccess, ConcurrentFirstReadsLogOnce) {
    // Capturing starts before the first thread and ends after the last join, so a second line from
    // any of the eight racing reads would show up in the text.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { mmio_rd(0xCC002400, 4); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[mmio] first read  CC002400\n");
}

TEST(MmioPipe, WritesGoToTheFifoAndNotTheMirror) {
    // With the GP base at zero nothing is recorded to guest memory, so the pipe's bytes arrive in
    // the pending list.
    rt::gxSetCpFifoBase(0x20, 0);
    rt::gxSetCpFifoBase(0x22, 0);
    auto& pending = rt::gxPendingBytes();
    // Earlier tests may have left bytes pending, so positions are counted from here. pending is a
    // reference and shows the new size after the writes.
    size_t before = pending.size();
    std::string log = printed([] {
        mmio_wr(0xCC008000, 0x61123456, 4);
        // Offset 0x8007 is the last byte of the pipe. This write adds one byte to the four before
        // it, which makes five.
        mmio_wr(0xCC008007, 0xAB, 1);
    });
    EXPECT_EQ(log, "");
    ASSERT_EQ(pending.size(), before + 5);
    EXPECT_EQ(pending[before], 0x61);
    EXPECT_EQ(pending[before + 3], 0x56);
    EXPECT_EQ(pending[before + 4], 0xAB);
    EXPECT_EQ(rt::hwRead32(0x8000), 0u);
    EXPECT_EQ(rt::hwRead32(0x8004), 0u);
}

TEST(MmioPipe, NextWordIsAnOrdinaryRegister) {
    size_t before = rt::gxPendingBytes().size();
    // 0x8008 is the first address after the pipe: the write is logged, lands in the mirror and
    // adds no pending bytes.
    EXPECT_EQ(printed([] { mmio_wr(0xCC008008, 0x01020304, 4); }), "[mmio] first write CC008008 = 01020304\n");
    EXPECT_EQ(rt::gxPendingBytes().size(), before);
    EXPECT_EQ(rt::hwRead32(0x8008), 0x01020304u);
}

TEST(MmioCpFifoBase, HalvesAreStoredAndPassedOn) {
    rt::gxSetCpFifoBase(0x20, 0);
    rt::gxSetCpFifoBase(0x22, 0);
    // The mirror keeps all of 0x1234, while the base takes only its low 10 bits, 0x234.
    mmio_wr(0xCC000022, 0x1234, 2);
    EXPECT_EQ(rt::hwRead16(0x22), 0x1234u);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x02340000u);  // bits 16-25 from the low 10 bits
    mmio_wr(0xCC000020, 0x5678, 2);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x02345678u);
    // The registers on either side of the two halves, 0x24 and 0x1E, must not disturb the base.
    mmio_wr(0xCC000024, 0xFFFF, 2);
    mmio_wr(0xCC00001E, 0xFFFF, 2);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x02345678u);
    EXPECT_EQ(rt::hwRead16(0x24), 0xFFFFu);
}

TEST(MmioCpFifoBase, WordAndByteWritesPassTheHalvesTheyReach) {
    rt::gxSetCpFifoBase(0x20, 0);
    rt::gxSetCpFifoBase(0x22, 0);
    // The word covers both registers. Its upper 16 bits, 0x00AB, belong to offset 0x20 and become
    // the low half of the base; 0x0012 goes to 0x22 and becomes the high half.
    mmio_wr(0xCC000020, 0x00AB0012, 4);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x001200ABu);
    // A byte write keeps the other byte of its half: 0x00AB becomes 0x00CD.
    mmio_wr(0xCC000021, 0xCD, 1);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x001200CDu);
    mmio_wr(0xCC000022, 0x01, 1);  // the high byte of the high half
    EXPECT_EQ(rt::gxCpFifoBase(), 0x011200CDu);
}

TEST(MmioPiCause, ResetSwitchReadsReleased) {
    mmio_wr(0xCC003000, 0, 4);
    // Bit 0x00010000 is added when the register is read, whatever was written, and narrower reads
    // are cut from that same value. The byte at 0x3001 therefore reads 0x01.
    EXPECT_EQ(mmio_rd(0xCC003000, 4), 0x00010000u);
    EXPECT_EQ(mmio_rd(0xCC003000, 2), 0x0001u);
    EXPECT_EQ(mmio_rd(0xCC003002, 2), 0x0000u);
    EXPECT_EQ(mmio_rd(0xCC003001, 1), 0x01u);
    mmio_wr(0xCC003000, 0x00004080, 4);
    EXPECT_EQ(mmio_rd(0xCC003000, 4), 0x00014080u);
    EXPECT_EQ(mmio_rd(0xCC003003, 1), 0x80u);
    EXPECT_EQ(rt::hwRead32(0x3000), 0x00004080u);  // the mirror keeps what was written
    EXPECT_EQ(mmio_rd(0xCC003004, 4), 0u);         // the next word is an ordinary register
}

TEST(MmioExi, ReadsCutTheRegisterWord) {
    std::string log = printed([] { mmio_wr(0xCC006800, 0xA5C30060, 4); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(rt::exiRead(0x6800), 0xA5C30060u);
    EXPECT_EQ(rt::hwRead32(0x6800), 0u);  // the device holds it, not the mirror
    EXPECT_EQ(mmio_rd(0xCC006800, 4), 0xA5C30060u);
    // Narrow reads pick their bytes in big-endian order from A5 C3 00 60: offset 0x6801 gives C3
    // and 0x6803 gives 60.
    EXPECT_EQ(mmio_rd(0xCC006800, 2), 0xA5C3u);
    EXPECT_EQ(mmio_rd(0xCC006802, 2), 0x0060u);
    EXPECT_EQ(mmio_rd(0xCC006801, 1), 0xC3u);
    EXPECT_EQ(mmio_rd(0xCC006803, 1), 0x60u);
}

TEST(MmioExi, NarrowWritesAreRefused) {
    // A known full-word value is stored first, so that the check after the narrow writes can show
    // they changed nothing.
    mmio_wr(0xCC006818, 0x11111111, 4);  // channel 0 data
    EXPECT_EQ(printed([] { mmio_wr(0xCC00681A, 0x1234, 2); }), "[exi] unexpected 2-byte write CC00681A = 1234\n");
    EXPECT_EQ(printed([] { mmio_wr(0xCC006818, 0x7, 1); }), "[exi] unexpected 1-byte write CC006818 = 7\n");
    EXPECT_EQ(rt::exiRead(0x6818), 0x11111111u);
    EXPECT_EQ(rt::hwRead32(0x6818), 0u);
}

TEST(MmioExi, BlockEndsAt683B) {
    mmio_wr(0xCC006838, 0x00C0FFEE, 4);  // channel 2 data: the block's last word
    EXPECT_EQ(rt::exiRead(0x6838), 0x00C0FFEEu);
    // The next word no longer goes to the device: it gets a first-access line and is kept in the
    // mirror.
    EXPECT_EQ(printed([] { mmio_wr(0xCC00683C, 0x12, 4); }), "[mmio] first write CC00683C = 00000012\n");
    EXPECT_EQ(rt::hwRead32(0x683C), 0x12u);
}

TEST(MmioDsp, AccessesSplitIntoSixteenBitRegisters) {
    // A 4-byte write becomes two 16-bit ones, 0xBEEF at 0x5008 and 0x0004 at 0x500A, with no
    // first-access line.
    EXPECT_EQ(printed([] { mmio_wr(0xCC005008, 0xBEEF0004, 4); }), "");
    EXPECT_EQ(rt::hwRead16(0x5008), 0xBEEFu);
    EXPECT_EQ(rt::hwRead16(0x500A), 0x0004u);
    EXPECT_EQ(mmio_rd(0xCC005008, 4), 0xBEEF0004u);
    EXPECT_EQ(mmio_rd(0xCC00500A, 2), 0x0004u);
    // A byte read takes the high half of its register at the even address and the low half at the
    // odd one.
    EXPECT_EQ(mmio_rd(0xCC005008, 1), 0xBEu);
    EXPECT_EQ(mmio_rd(0xCC005009, 1), 0xEFu);
    // A byte write reaches the whole 16-bit register that holds the address.
    mmio_wr(0xCC005009, 0x7F, 1);
    // The byte replaces all 16 bits: 0xBEEF becomes 0x007F, not 0xBE7F.
    EXPECT_EQ(rt::hwRead16(0x5008), 0x007Fu);
    // An odd address is rounded down to its register, so this write lands at 0x5008.
    mmio_wr(0xCC005009, 0x1234, 2);
    EXPECT_EQ(rt::hwRead16(0x5008), 0x1234u);
}

TEST(MmioDsp, BlockEndsAt500B) {
    // The log line shows that 0x500C is handled as an ordinary register, since accesses inside the
    // DSP block print none.
    EXPECT_EQ(printed([] { mmio_rd(0xCC00500C, 2); }), "[mmio] first read  CC00500C\n");
}

}  // namespace
