// The DSP mail protocol as the sound library speaks it, through the hardware-register
// window in 32- and 16-bit accesses: the reset mail, the microcode start, list mails and
// their replies, the stop mails, and the control register's write rule. Each reply raises
// one DSP interrupt.
#include <gtest/gtest.h>

#include <string>

#include "ctx.h"
#include "device_fixture.h"
#include "runtime/core/mmio.h"

namespace {

using namespace device_fixture;
using rt::mmio_rd;
using rt::mmio_wr;

constexpr u32 kMailIn = 0xCC005000, kMailOut = 0xCC005004, kControl = 0xCC00500A;
constexpr u32 kDspIrq = 7;

template <typename Fn>
std::string printed(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// The library writes the high half first, then the low half.
void mail16(u32 m) {
    mmio_wr(kMailIn, m >> 16, 2);
    mmio_wr(kMailIn + 2, m & 0xFFFF, 2);
}

struct DspMail : DeviceTest {
    void SetUp() override {
        DeviceTest::SetUp();
        mmio_wr(kControl, 0x0001, 2);   // reset: the mail state starts empty
        mmio_wr(kControl, 0x00A8, 2);   // and no interrupt bit is left over
        takeInterrupts();
    }
    // Starts the microcode as the library does after taking the reset mail.
    void startMicrocode() {
        ASSERT_EQ(mmio_rd(kMailOut, 4), 0x8071FEEDu);
        for (u32 m : {0x80F3A001u, 0x01000000u, 0x80F3C002u, 0x00000400u}) mmio_wr(kMailIn, m, 4);
        EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
        EXPECT_EQ(printed([] {
                      mmio_wr(kMailIn, 0x80F3D001, 4);
                      mmio_wr(kMailIn, 0x00000010, 4);
                  }),
                  "[dsp] microcode started (entry 0010)\n");
        EXPECT_EQ(takeInterrupts(), std::vector<u32>{kDspIrq});
        EXPECT_EQ(mmio_rd(kMailOut, 4), 0xDCD10000u);
    }
};

TEST_F(DspMail, ResetMailIsGivenOnceWithoutAnInterrupt) {
    EXPECT_EQ(mmio_rd(kMailOut, 2), 0x8071u);
    EXPECT_EQ(mmio_rd(kMailOut, 2), 0x8071u);   // still waiting until the low half is read
    EXPECT_EQ(mmio_rd(kMailOut + 2, 2), 0xFEEDu);
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0u);
    EXPECT_EQ(mmio_rd(kMailOut + 2, 2), 0u);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
    mmio_wr(kControl, 0x0001, 2);
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0x8071FEEDu);
}

TEST_F(DspMail, FullHandshakeRepliesToEveryMail) {
    startMicrocode();
    EXPECT_EQ(rt::hwRead16(0x500A) & 0x80, 0x80u);   // the interrupt's host part ran
    mmio_wr(kControl, 0x0080, 2);
    EXPECT_EQ(mmio_rd(kControl, 2) & 0x80, 0u);

    // The CPU-to-DSP mailbox always reads as taken; a pending high half shows bit 15 in the mirror only.
    mmio_wr(kMailIn, 0xCDD1, 2);
    EXPECT_EQ(rt::hwRead16(0x5000), 0xCDD1u);
    EXPECT_EQ(mmio_rd(kMailIn, 2), 0x4DD1u);
    mmio_wr(kMailIn + 2, 0x0000, 2);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{kDspIrq});
    EXPECT_EQ(mmio_rd(kMailOut, 2), 0xDCD1u);
    EXPECT_EQ(mmio_rd(kMailOut + 2, 2), 0x0001u);

    // Frames: a list of only the end command still gets its reply.
    put16(0x80010000, 15);
    for (int frame = 0; frame < 3; ++frame) {
        mail16(0xBABE0001);
        EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
        mmio_wr(kMailIn, 0x00010000, 4);
        EXPECT_EQ(takeInterrupts(), std::vector<u32>{kDspIrq});
        EXPECT_EQ(mmio_rd(kMailOut, 4), 0xDCD10002u);
    }
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0u);

    // Replies queue in order until read.
    mail16(0xCDD10000);
    mail16(0xBABE0001);
    mail16(0x00010000);
    EXPECT_EQ(takeInterrupts(), (std::vector<u32>{kDspIrq, kDspIrq}));
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0xDCD10001u);
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0xDCD10002u);
    EXPECT_EQ(printed([] { mail16(0xCDD10003); }), "");
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
}

TEST_F(DspMail, MailAfterListLengthIsTheAddressWhateverItsValue) {
    startMicrocode();
    mmio_wr(kMailIn, 0xBABE0003, 4);
    // Another 0xBABE mail is taken as the address: guest memory there is zero, so the list
    // is command 0 (bus set-up from a table of zeros) and the reply still comes.
    mmio_wr(kMailIn, 0xBABE0003, 4);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{kDspIrq});
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0xDCD10002u);
}

TEST_F(DspMail, StopMailsEndTheMicrocodeAndTheResetMailComesAgain) {
    for (u32 stop : {0xCDD10001u, 0xCDD10002u}) {
        startMicrocode();
        mmio_wr(kMailIn, stop, 4);
        EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
        // Stopped, so start-up pairs count again.
    }
    startMicrocode();
}

TEST_F(DspMail, UnknownMailsAreLoggedEachTime) {
    startMicrocode();
    // A start-up mail while the microcode runs is an unknown mail.
    EXPECT_EQ(printed([] {
                  mmio_wr(kMailIn, 0x80F3D001, 4);
                  mmio_wr(kMailIn, 0x12345678, 4);
              }),
              "[dsp] unknown mail 80F3D001\n[dsp] unknown mail 12345678\n");
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0u);
}

TEST_F(DspMail, MailsBeforeTheMicrocodeOutsidePairsAreIgnored) {
    EXPECT_EQ(printed([] {
                  for (u32 m : {0xCDD10000u, 0xBABE0001u, 0x00010000u, 0x80F3D001u}) mmio_wr(kMailIn, m, 4);
              }),
              "");
    // 0x80F3D001 opened a pair; its second mail starts the microcode.
    EXPECT_EQ(printed([] { mmio_wr(kMailIn, 0x0000ABCD, 4); }), "[dsp] microcode started (entry ABCD)\n");
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{kDspIrq});
}

TEST_F(DspMail, ControlWriteRule) {
    rt::hwWrite16(0x500A, 0x0008);   // an audio DMA interrupt is pending
    mmio_wr(kControl, 0x0000, 2);
    EXPECT_EQ(mmio_rd(kControl, 2), 0x0008u);   // writing 0 leaves it
    mmio_wr(kControl, 0x0008, 2);
    EXPECT_EQ(mmio_rd(kControl, 2), 0x0000u);   // writing 1 clears it
    // Writable bits take the value; bit 0x800 is stored but reads as 0; reset is never stored.
    mmio_wr(kControl, 0xFF57, 2);
    EXPECT_EQ(rt::hwRead16(0x500A), 0xFF56u);
    EXPECT_EQ(mmio_rd(kControl, 2), 0xF756u);
    rt::hwWrite16(0x500A, 0x00A8);
    mmio_wr(kControl, 0x0020, 2);   // clears only the ARAM bit
    EXPECT_EQ(mmio_rd(kControl, 2), 0x00A8u & ~0x20u);
}

TEST_F(DspMail, ResetForgetsQueuedMailsAndAHalfOpenPair) {
    startMicrocode();
    mail16(0xCDD10000);
    takeInterrupts();
    mmio_wr(kControl, 0x0001, 2);
    EXPECT_EQ(mmio_rd(kMailOut, 4), 0x8071FEEDu);   // the queued 0xDCD10001 is gone
    mmio_wr(kMailIn, 0x80F3D001, 4);
    mmio_wr(kControl, 0x0001, 2);
    EXPECT_EQ(printed([] { mmio_wr(kMailIn, 0x00000010, 4); }), "");   // the pair was forgotten
}

}  // namespace
