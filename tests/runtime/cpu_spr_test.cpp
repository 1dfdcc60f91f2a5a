// Special registers, the locked-cache transfer, the machine state register, fused
// multiply-add and the system call.
#include <cmath>

#include "cpu_guest_memory.h"
#include "runtime/core/cpu.h"

namespace {

using rt::u32;
using rt::u8;

class SprTest : public GuestMemoryTest {};

TEST_F(SprTest, DecrementerAndProcessorVersionReadFixedValues) {
    EXPECT_EQ(c.mfspr(22), 0xFFFFFFFFu);
    c.mtspr(22, 5);
    EXPECT_EQ(c.mfspr(22), 0xFFFFFFFFu);
    EXPECT_EQ(c.spr[22], 5u);  // the write is kept, it just has no effect
    EXPECT_EQ(c.mfspr(287), 0x00083214u);
    c.mtspr(287, 1);
    EXPECT_EQ(c.mfspr(287), 0x00083214u);
}

TEST_F(SprTest, OtherRegistersArePlainStorage) {
    // SRR0/1, SPRG0, the time-base write numbers, GQR0, HID2, WPAR, DMA_U, HID0, L2CR.
    for (u32 n : {26u, 27u, 272u, 284u, 285u, 912u, 920u, 921u, 922u, 1008u, 1017u}) {
        u32 v = 0x9E000000u | n;
        c.mtspr(n, v);
        EXPECT_EQ(c.mfspr(n), v) << "spr " << n;
        EXPECT_EQ(c.spr[n], v) << "spr " << n;
    }
}

TEST_F(SprTest, RegisterNumbersUseTheirLowTenBits) {
    c.mtspr(1024 + 272, 0x1234);
    EXPECT_EQ(c.spr[272], 0x1234u);
    EXPECT_EQ(c.mfspr(2048 + 272), 0x1234u);
}

TEST_F(SprTest, TimeBaseWritesDoNotMoveTheTimeBase) {
    rt::u64 before = rt::timebaseNow();
    c.mtspr(284, 0);
    c.mtspr(285, 0);
    EXPECT_GE(rt::timebaseNow(), before);
    c.mtspr(285, 0xFFFFFFFF);
    EXPECT_LT(c.timebaseHi(), 0xFFFFFFFFu);
}

TEST_F(SprTest, GqrRegisterNumbersDoNotTouchTheContextGqrs) {
    c.mtspr(912, 0x00040004);
    EXPECT_EQ(c.gqr[0], 0u);  // translated code moves GQRs on the context field itself
}

void fillPattern(u32 hostOffset, u32 n, u8 seed) {
    for (u32 k = 0; k < n; ++k) rt::g_mem[hostOffset + k] = static_cast<u8>(seed + k * 7);
}
bool samePattern(u32 hostOffset, u32 n, u8 seed) {
    for (u32 k = 0; k < n; ++k)
        if (rt::g_mem[hostOffset + k] != static_cast<u8>(seed + k * 7)) return false;
    return true;
}

TEST_F(SprTest, LockedCacheLoadOfZeroLengthCopies4096Bytes) {
    fillPattern(0x00100000, 4096 + 32, 3);
    c.mtspr(922, 0x80100000);  // DMA_U: memory address, length bits 0
    c.mtspr(923, 0xE0000000 | 0x10 | 0x2);  // DMA_L: cache address, load, trigger, length bits 0
    EXPECT_TRUE(samePattern(rt::kLockedCache, 4096, 3));
    EXPECT_EQ(rt::g_mem[rt::kLockedCache + 4096], 0);
    EXPECT_EQ(c.mfspr(923), 0xE0000010u);  // trigger cleared: finished
}

TEST_F(SprTest, LockedCacheStoreUsesBothLengthFields) {
    fillPattern(rt::kLockedCache + 0x200, 0x400, 9);
    // lines = (DMA_U & 0x1F) << 2 | (DMA_L >> 2) & 3 = 1 << 2 | 2 = 6
    c.mtspr(922, 0x80200000 | 1);
    c.mtspr(923, 0xE0000200 | (2 << 2) | 0x2 | 0x1);
    EXPECT_TRUE(samePattern(0x00200000, 6 * 32, 9));
    EXPECT_EQ(rt::g_mem[0x00200000 + 6 * 32], 0);
    EXPECT_EQ(c.mfspr(923) & 0x2, 0u);
}

TEST_F(SprTest, LockedCacheTransferWithoutTriggerDoesNothing) {
    fillPattern(0x00100000, 64, 5);
    c.mtspr(922, 0x80100000);
    c.mtspr(923, 0xE0000000 | 0x10 | (1 << 2));
    EXPECT_EQ(rt::g_mem[rt::kLockedCache], 0);
    EXPECT_EQ(c.mfspr(923), 0xE0000014u);
}

TEST_F(SprTest, LockedCacheTransferWrapsInsideTheCacheAndTheBuffer) {
    // Two lines from the last line of main memory's host buffer into the cache's last line:
    // each side wraps to its start instead of running past it.
    fillPattern(0x01FFFFE0, 32, 1);
    fillPattern(0, 32, 2);
    c.mtspr(922, 0x81FFFFE0);
    c.mtspr(923, 0xE0003FE0 | 0x10 | (2 << 2) | 0x2);
    EXPECT_TRUE(samePattern(rt::kLockedCache + 0x3FE0, 32, 1));
    EXPECT_TRUE(samePattern(rt::kLockedCache, 32, 2));
}

TEST(LockedCacheLine, MapsBothSidesToAlignedHostOffsets) {
    struct Row {
        u32 addr, offset;
    } rows[] = {
        {0xE0000000, rt::kLockedCache},
        {0xE0003FFF, rt::kLockedCache | 0x3FE0},
        {0xE0004020, rt::kLockedCache | 0x0020},  // wraps within the 16 KiB
        {0x80001234, 0x00001220},
        {0x00001234, 0x00001220},
        {0xC1FFFFFF, 0x01FFFFE0},
        {0x82000000, 0x00000000},
    };
    for (const Row& r : rows) EXPECT_EQ(rt::lockedCacheLineOffset(r.addr), r.offset) << std::hex << r.addr;
}

class MsrTest : public GuestMemoryTest {
protected:
    void TearDown() override { *rt::g_irqPendingPtr = 0; }
};

// Interrupt service with nothing queued clears the pending word, which shows that it ran.
TEST_F(MsrTest, EnablingExternalInterruptsServicesPendingOnes) {
    c.msr = 0;
    *rt::g_irqPendingPtr = 1;
    c.mtmsr(0x8000 | 0x2000);
    EXPECT_EQ(c.msr, 0xA000u);
    EXPECT_EQ(*rt::g_irqPendingPtr, 0u);
}

TEST_F(MsrTest, NoServiceWhenInterruptsWereAlreadyOnOrStayOff) {
    struct Row {
        u32 before, after;
    } rows[] = {{0x8000, 0x8000}, {0x8000, 0x8030}, {0, 0x2000}, {0x8000, 0}};
    for (const Row& r : rows) {
        c.msr = r.before;
        *rt::g_irqPendingPtr = 1;
        c.mtmsr(r.after);
        EXPECT_EQ(c.msr, r.after);
        EXPECT_EQ(*rt::g_irqPendingPtr, 1u) << std::hex << r.before << " -> " << r.after;
    }
}

TEST_F(MsrTest, EnablingWithNothingPendingOnlySetsTheRegister) {
    c.msr = 0;
    c.mtmsr(0x8000);
    EXPECT_EQ(c.msr, 0x8000u);
    EXPECT_EQ(*rt::g_irqPendingPtr, 0u);
}

TEST_F(MsrTest, SafePointEntryServicesOnlyWithInterruptsOn) {
    *rt::g_irqPendingPtr = 1;
    c.msr = 0;
    rt::service_irq(c);
    EXPECT_EQ(*rt::g_irqPendingPtr, 1u);
    c.msr = 0x8000;
    rt::service_irq(c);
    EXPECT_EQ(*rt::g_irqPendingPtr, 0u);
}

TEST(HostFma, RoundsOnce) {
    double a = 1.0 + std::ldexp(1.0, -30);
    double b = 1.0 - std::ldexp(1.0, -30);
    // a * b = 1 - 2^-60 exactly; a separate rounding of the product gives 1 and a sum of 0.
    EXPECT_EQ(rt::hostFma(a, b, -1.0), -std::ldexp(1.0, -60));
    EXPECT_EQ(rt::hostFma(2.0, 3.0, 4.0), 10.0);
}

TEST_F(SprTest, SystemCallChangesNothing) {
    c.r[0] = 0x12;
    c.r[3] = 0x34;
    c.lr = 0x80001000;
    rt::Ctx before = c;
    c.syscall();
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

}  // namespace
