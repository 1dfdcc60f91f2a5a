// The write-gather pipe's two destinations: a display list recorded in guest memory at the
// PI write pointer, or the current frame's command bytes.
#include <string>

#include "cpu_guest_memory.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/translator.h"

namespace {

using rt::mmio_rd;
using rt::mmio_wr;
using rt::u32;

constexpr u32 kPipe = 0xCC008000;
constexpr u32 kPiFifoEnd = 0xCC003010;
constexpr u32 kPiWritePtr = 0xCC003014;

// Both FIFO bases and the pending bytes outlive a test, so each test starts with them cleared.
// With both bases at zero nothing is recorded, and pipe writes go to the frame until
// startRecording() sets bases that differ.
class GxFifoTest : public GuestMemoryTest {
protected:
    void SetUp() override {
        GuestMemoryTest::SetUp();
        rt::gxDropUnparsed();
        rt::gxPendingBytes().clear();
        setGpBase(0);
        setPiBase(0);
    }
    // The base is written as two 16-bit halves, low half first: 0x00100000 becomes 0x0000 at
    // offset 0x20 and 0x0010 at 0x22.
    static void setGpBase(u32 base) {
        mmio_wr(0xCC000020, base & 0xFFFF, 2);
        mmio_wr(0xCC000022, base >> 16, 2);
    }
    // Here the high half has the lower offset, the reverse of the GP base, and the halves go
    // straight into the register mirror.
    static void setPiBase(u32 base) {
        rt::hwWrite16(0x300C, static_cast<rt::u16>(base >> 16));
        rt::hwWrite16(0x300E, static_cast<rt::u16>(base));
    }
    // CPU FIFO at a display-list buffer of n bytes, GP FIFO elsewhere.
    static void startRecording(u32 list, u32 n) {
        setGpBase(0x00100000);
        setPiBase(list);
        mmio_wr(kPiWritePtr, list, 4);
        // The end is exclusive: a list at 0x00200000 with n = 6 ends at 0x00200006, the address
        // after its last byte.
        mmio_wr(kPiFifoEnd, list + n, 4);
    }
    static std::string pendingHex() {
        std::string s;
        // Two hex digits and the terminator need three of these four bytes.
        char buf[4];
        for (rt::u8 b : rt::gxPendingBytes()) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            s += buf;
        }
        return s;
    }
};

TEST_F(GxFifoTest, BytesGoToTheFrameMostSignificantFirst) {
    mmio_wr(kPipe, 0x61, 1);
    // Only the low two bytes, 12 34, are sent. The offset within the pipe does not matter: bytes
    // are queued in the order of the writes.
    mmio_wr(kPipe + 2, 0xFF1234, 2);
    mmio_wr(kPipe + 2, 0xAABB, 2);
    mmio_wr(kPipe + 4, 0x48000000, 4);
    EXPECT_EQ(pendingHex(), "611234AABB48000000");
}

TEST_F(GxFifoTest, RecordingNeedsAGpBaseThatDiffersFromTheCpuFifo) {
    struct Row {
        u32 gp, pi;
        bool recording;
    } rows[] = {
        {0, 0, false},
        {0, 0x00200000, false},                 // no GP FIFO set yet
        {0x00100000, 0x00100000, false},
        {0x00100000, 0xFC100000, false},        // only the low 26 bits of the PI base count
        {0x00100000, 0x00200000, true},
        {0x00100000, 0, true},
    };
    for (const Row& r : rows) {
        // Both bases are set for each row, so no row depends on the one before it.
        setGpBase(r.gp);
        setPiBase(r.pi);
        EXPECT_EQ(rt::gxIsRecording(), r.recording) << std::hex << r.gp << " " << r.pi;
    }
}

TEST_F(GxFifoTest, RecordingWritesGuestMemoryAndAdvancesThePointer) {
    startRecording(0x00200000, 0x100);
    mmio_wr(kPipe, 0x40, 1);
    mmio_wr(kPipe, 0x1234, 2);
    mmio_wr(kPipe, 0xDEADBEEF, 4);
    EXPECT_EQ(pendingHex(), "");
    // The writes of 1, 2 and 4 bytes move the pointer by 7.
    EXPECT_EQ(mmio_rd(kPiWritePtr, 4), 0x00200007u);
    const rt::u8 expect[] = {0x40, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    // The list at physical 0x00200000 is read back through 0x80200000. The eighth byte must still
    // be zero, as nothing was written there.
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(byteAt(0x80200000 + k), expect[k]) << "byte " << k;
}

TEST_F(GxFifoTest, ReachingTheEndSetsTheWrapFlagWithoutWrapping) {
    startRecording(0x00200000, 6);
    mmio_wr(kPipe, 0x01020304, 4);
    EXPECT_EQ(mmio_rd(kPiWritePtr, 4), 0x00200004u);
    mmio_wr(kPipe, 0x0506, 2);
    // Bit 0x04000000 is set on the write that brings the pointer to the end, not on the next one.
    EXPECT_EQ(mmio_rd(kPiWritePtr, 4), 0x04200006u);  // at the end
    mmio_wr(kPipe, 0x0708, 2);
    EXPECT_EQ(mmio_rd(kPiWritePtr, 4), 0x04200008u);  // the pointer itself runs on
    // The last two bytes landed just past the end of the buffer, not back at its start.
    EXPECT_EQ(rt::rd32(0x80200004), 0x05060708u);
}

TEST_F(GxFifoTest, RecordedBytesStayInsideTheGuestBuffer) {
    startRecording(0x03FFFFFE, 0x100);
    mmio_wr(kPipe, 0xA1B2C3D4, 4);
    // The address is masked to the size of guest memory: 0x03FFFFFE becomes 0x01FFFFFE. After two
    // bytes the next ones fall at offset 0.
    EXPECT_EQ(rt::g_mem[0x01FFFFFE], 0xA1);
    EXPECT_EQ(rt::g_mem[0x01FFFFFF], 0xB2);
    EXPECT_EQ(rt::g_mem[0x00000000], 0xC3);
    EXPECT_EQ(rt::g_mem[0x00000001], 0xD4);
}

TEST_F(GxFifoTest, PointingTheCpuFifoBackEndsTheRecording) {
    startRecording(0x00200000, 0x100);
    mmio_wr(kPipe, 0x61000000, 4);
    // Equal bases switch recording off at once. The four bytes already recorded do not reach the
    // frame, and the write pointer keeps its last value.
    setPiBase(0x00100000);
    mmio_wr(kPipe, 0x61, 1);
    mmio_wr(kPipe, 0x00000001, 4);
    EXPECT_EQ(pendingHex(), "6100000001");
    EXPECT_EQ(mmio_rd(kPiWritePtr, 4), 0x00200004u);
}

TEST(GxCpFifoBase, HalvesAndIgnoredOffsets) {
    rt::gxSetCpFifoBase(0x20, 0);
    rt::gxSetCpFifoBase(0x22, 0);
    // The high half keeps 10 bits, so 0xFFFF is stored as 0x03FF and the base stays within 26
    // bits.
    rt::gxSetCpFifoBase(0x22, 0xFFFF);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x03FF0000u);
    rt::gxSetCpFifoBase(0x20, 0xFFFF);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x03FFFFFFu);
    // Only the exact offsets 0x20 and 0x22 change the base; 0x24 and the odd 0x21 leave it alone.
    rt::gxSetCpFifoBase(0x24, 0);
    rt::gxSetCpFifoBase(0x21, 0);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x03FFFFFFu);
    rt::gxSetCpFifoBase(0x20, 0x0010);
    EXPECT_EQ(rt::gxCpFifoBase(), 0x03FF0010u);
}

}  // namespace
