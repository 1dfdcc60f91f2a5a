// String loads and stores: byte positions, byte counts and the wrap from r31 to r0.
#include "cpu_guest_memory.h"

namespace {

using rt::u32;

// Checks lswi and stswi, which move a byte count between guest memory and consecutive registers,
// four bytes each from the top down. SetUp gives memory rising bytes and each register a marker
// with its own number, so loaded, zeroed and untouched registers look different. The chained tests
// store from c and load into a second context, d, so the data can only pass through the guest
// address.
constexpr u32 kAddr = 0x80002000;

class StringTest : public GuestMemoryTest {
protected:
    void SetUp() override {
        GuestMemoryTest::SetUp();
        for (u32 k = 0; k < 40; ++k) *rt::hostp(kAddr + k) = static_cast<rt::u8>(0x11 + k);
        for (u32 i = 0; i < 32; ++i) c.r[i] = 0xDEAD0000u | i;
    }
};

struct LoadRow {
    u32 first, count;
    std::vector<std::pair<u32, u32>> regs;  // register, value after
    u32 untouched;                          // a register the run must not reach
};

// A partly filled last register gets zeros below its bytes: seven bytes into r5 give 0x11121314,
// then 0x15161700 in r6.
TEST_F(StringTest, LoadFillsRegistersFromTheTop) {
    const LoadRow rows[] = {
        {31, 6, {{31, 0x11121314}, {0, 0x15160000}}, 1},
        {5, 4, {{5, 0x11121314}}, 6},
        {5, 1, {{5, 0x11000000}}, 6},
        {5, 7, {{5, 0x11121314}, {6, 0x15161700}}, 7},
        {30, 9, {{30, 0x11121314}, {31, 0x15161718}, {0, 0x19000000}}, 1},
        {0, 32, {{0, 0x11121314}, {7, 0x2D2E2F30}}, 8},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "lswi r" << row.first << ", " << row.count);
        // Restores the markers, since rows reuse registers that earlier rows loaded.
        SetUp();
        c.lswi(row.first, kAddr, row.count);
        for (auto [reg, value] : row.regs) EXPECT_EQ(c.r[reg], value) << "r" << reg;
        EXPECT_EQ(c.r[row.untouched], 0xDEAD0000u | row.untouched);
    }
}

TEST_F(StringTest, LoadOfZeroBytesDoesNothing) {
    rt::Ctx before = c;
    c.lswi(3, kAddr, 0);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

TEST_F(StringTest, StoreWritesExactlyTheByteCount) {
    std::memset(rt::hostp(kAddr), 0xEE, 16);
    c.r[31] = 0x41424344;
    c.r[0] = 0x45464748;
    c.stswi(31, kAddr, 6);
    const rt::u8 expect[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0xEE, 0xEE};
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(byteAt(kAddr + k), expect[k]) << "byte " << k;
}

TEST_F(StringTest, StoreThenLoadRoundTrips) {
    for (u32 i = 10; i < 14; ++i) c.r[i] = 0x01020304u * i;
    c.stswi(10, kAddr + 1, 15);
    rt::Ctx d;
    d.lswi(20, kAddr + 1, 15);
    EXPECT_EQ(d.r[20], c.r[10]);
    EXPECT_EQ(d.r[21], c.r[11]);
    EXPECT_EQ(d.r[22], c.r[12]);
    // Fifteen bytes are three full registers and three bytes, so r13's 0x0D1A2734 comes back as
    // 0x0D1A2700.
    EXPECT_EQ(d.r[23], c.r[13] & 0xFFFFFF00u);
}

TEST_F(StringTest, BytesInTheRegisterWindowGoThroughTheRegisters) {
    c.r[4] = 0xCAFEBABE;
    c.stswi(4, 0xCC002100, 4);
    rt::Ctx d;
    d.lswi(9, 0xCC002100, 3);
    EXPECT_EQ(d.r[9], 0xCAFEBA00u);
}

}  // namespace
