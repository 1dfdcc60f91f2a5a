// The context header's inline operations on the runtime's side, against a host buffer
// standing in for guest memory and a recorder standing in for the hardware registers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ctx.h"
#include "host_cpu.h"
#include "runtime/core/boot.h"

namespace rt {
u8* g_mem = nullptr;
static volatile u32 s_pending = 0;
static bool s_trace = false;
volatile u32* g_irqPendingPtr = &s_pending;
bool* g_traceOnPtr = &s_trace;
static u32 s_rel[256][32];
u32 (*g_relBasePtr)[32] = s_rel;
static GxPipe s_pipe;
GxPipe* g_gxPipePtr = &s_pipe;
// The translator's way of the open pipe: this stand-in records where each burst it took ended.
static std::vector<u8*> s_reached;
static void recordReached(u8* end) { s_reached.push_back(end); }

struct MmioCall { u32 a, v, size; bool write; };
static std::vector<MmioCall> s_mmio;
u32 mmio_rd(u32 a, u32 size) { s_mmio.push_back({a, 0, size, false}); return 0xABCD1234u; }
void mmio_wr(u32 a, u32 v, u32 size) { s_mmio.push_back({a, v, size, true}); }
static int s_irqServices = 0;
void service_irq(Ctx&) { ++s_irqServices; }
// Quantized loads and stores of integer types, the runtime's: this stand-in counts them.
static int s_psqRuntime = 0;
void Ctx::psqLoad(u32 reg, u32, bool, u32) {
    ++s_psqRuntime;
    f[reg] = 2.0;
    ps1[reg] = 3.0;
}
void Ctx::psqStore(u32, u32, bool, u32) { ++s_psqRuntime; }
}  // namespace rt

namespace {

using namespace rt;

struct GuestMemory : ::testing::Test {
    u8* const buf = [] {
        static u8* const mem = mapGuestMemory();
        return mem;
    }();
    void SetUp() override {
        ASSERT_NE(buf, nullptr);
        std::memset(buf, 0, kHostMemSize);
        g_mem = buf;
        s_mmio.clear();
        s_reached.clear();
        s_pipe = {};
    }
};

TEST_F(GuestMemory, HostPointerMapping) {
    struct { u32 guest; u32 offset; } cases[] = {
        {0x80001234, 0x1234}, {0xC0001234, 0x1234}, {0x00001234, 0x1234},
        {0xE0004010, kLockedCache + 0x10}, {0xE0000010, kLockedCache + 0x10},
        {0x81FFFFFF, 0x01FFFFFF}, {0x82000000, 0},
        {0x81800000, kLockedCache}, {0x81803FFF, kLockedCache + 0x3FFF},
    };
    for (auto& k : cases) EXPECT_EQ(hostp(k.guest) - g_mem, k.offset) << std::hex << k.guest;
}

TEST_F(GuestMemory, BigEndianAccessAndHardwareRouting) {
    wr32(0x80000010, 0x11223344);
    EXPECT_EQ(buf[0x10], 0x11);
    EXPECT_EQ(buf[0x13], 0x44);
    EXPECT_EQ(rd16(0x80000011), 0x2233u);
    EXPECT_EQ(rd8(0x80000013), 0x44u);
    wr32(0x80000101, 0xCAFEBABE);  // unaligned
    EXPECT_EQ(rd32(0x80000101), 0xCAFEBABEu);
    wrf64(0x80000200, 1.5);
    EXPECT_EQ(rd32(0x80000200), 0x3FF80000u);
    EXPECT_EQ(rdf64(0x80000200), 1.5);
    wrf32(0x80000300, 0.1);
    EXPECT_EQ(rdf32(0x80000300), static_cast<double>(0.1f));
    EXPECT_TRUE(s_mmio.empty());

    wr16(0xCC003024, 0x12345678);
    wr8(0xCC008000, 0x1FF);
    wr32(0xCC006000, 7);
    EXPECT_EQ(rd32(0xCC00200C), 0xABCD1234u);
    ASSERT_EQ(s_mmio.size(), 4u);
    EXPECT_TRUE(s_mmio[0].write && s_mmio[0].v == 0x5678 && s_mmio[0].size == 2);
    EXPECT_TRUE(s_mmio[1].write && s_mmio[1].v == 0xFF && s_mmio[1].size == 1);
    EXPECT_TRUE(s_mmio[2].write && s_mmio[2].v == 7 && s_mmio[2].size == 4);
    EXPECT_TRUE(!s_mmio[3].write && s_mmio[3].a == 0xCC00200C && s_mmio[3].size == 4);
    EXPECT_FALSE(is_mmio(0xCD000000));
    EXPECT_TRUE(is_mmio(0xCCFFFFFF));
}

// An open pipe takes stores of every size at each of its eight addresses and their mirrors
// every 64 KiB, most significant byte first; the store that reaches `wake` appends too and
// hands the bytes up to its end to the translator; every store while the pipe is closed goes
// to mmio_wr.
TEST_F(GuestMemory, PipeStoresAppendUntilTheWake) {
    u8 input[16] = {};
    s_pipe = {input, input + 12, nullptr, nullptr, recordReached};
    wr8(0xCC008000, 0x1FF);
    wr16(0xCC008002, 0x12345678);
    wr32(0xCC018004, 0x9ABCDEF0);   // the window repeats every 64 KiB
    wrf32(0xCC008007, 1.0);
    EXPECT_TRUE(s_mmio.empty());
    EXPECT_TRUE(s_reached.empty());
    EXPECT_EQ(s_pipe.at, input + 11);
    const u8 bytes[] = {0xFF, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::vector<u8>(input, input + 11), std::vector<u8>(bytes, bytes + 11));

    s_pipe = {input, input + 4, nullptr, nullptr, recordReached};
    wr16(0xCC008000, 0xAABB);
    wr16(0xCC008006, 0xCCDD);   // ends at the wake
    wr8(0xCC008008, 0x11);      // past the pipe: an ordinary register
    EXPECT_EQ(s_reached, std::vector<u8*>{input + 4});
    EXPECT_EQ(input[2], 0xCC);
    EXPECT_EQ(input[3], 0xDD);
    EXPECT_EQ(s_pipe.at, input + 2);   // the translator's to move
    ASSERT_EQ(s_mmio.size(), 1u);
    EXPECT_TRUE(s_mmio[0].a == 0xCC008008 && s_mmio[0].v == 0x11 && s_mmio[0].size == 1);

    s_pipe.wake = nullptr;   // closed
    wr32(0xCC008000, 0x01020304);
    wr16(0xCC008004, 0xFFFF5566);   // the value's low bytes alone
    ASSERT_EQ(s_mmio.size(), 3u);
    EXPECT_TRUE(s_mmio[1].a == 0xCC008000 && s_mmio[1].v == 0x01020304 && s_mmio[1].size == 4);
    EXPECT_TRUE(s_mmio[2].a == 0xCC008004 && s_mmio[2].v == 0x5566 && s_mmio[2].size == 2);
    EXPECT_EQ(s_reached.size(), 1u);
    EXPECT_EQ(s_pipe.at, input + 2);
}

// With no command waiting, a store that begins a command it cannot complete appends and the
// pipe waits for the command's end (no nearer than its limit); a store that may complete one
// appends and goes to the translator.
TEST_F(GuestMemory, APipeStoreThatBeginsACommandSetsTheWakeAtItsEnd) {
    struct Row {
        const char* what;
        u32 size, value;
        int wake;   // from the command's start; -1: the store goes to the translator
    } rows[] = {
        {"CP load", 4, 0x08500000, 6},
        {"CP load's opcode", 1, 0x08, 6},
        {"BP load", 2, 0x6149, 5},
        {"indexed XF load D", 4, 0x38000100, 5},
        {"display-list call", 4, 0x40800010, 9},
        {"XF load of 12 words", 4, 0x10000B00, 53},
        {"XF load of 65536 words", 4, 0x10FFFF00, 5 + 4 * 65536},
        {"XF load without its count", 2, 0x1000, 9},
        {"draw's opcode", 1, 0x98, 3},
        {"draw's opcode and half its count", 2, 0x9800, 3},
        {"draw's header and a vertex byte", 4, 0x98000100, -1},
        {"no-op", 4, 0x00000000, -1},
        {"vertex-cache invalidation", 1, 0x48, -1},
        {"unknown command", 4, 0x70000000, -1},
    };
    static u8 input[5 + 4 * 65536 + 16];
    for (const Row& r : rows) {
        s_reached.clear();
        s_pipe = {input, input + 1, input, input + sizeof input - 3, recordReached};
        if (r.size == 1) wr8(0xCC008000, r.value);
        else if (r.size == 2) wr16(0xCC008000, r.value);
        else wr32(0xCC008000, r.value);
        EXPECT_TRUE(s_mmio.empty()) << r.what;
        EXPECT_EQ(input[0], r.value >> 8 * (r.size - 1)) << r.what;
        if (r.wake < 0) {
            EXPECT_EQ(s_reached, std::vector<u8*>{input + r.size}) << r.what;
            EXPECT_EQ(s_pipe.at, input) << r.what;
            continue;
        }
        EXPECT_TRUE(s_reached.empty()) << r.what;
        EXPECT_EQ(s_pipe.at, input + r.size) << r.what;
        EXPECT_EQ(s_pipe.wake, input + r.wake) << r.what;
        EXPECT_EQ(s_pipe.command, nullptr) << r.what;
    }

    // Near the buffer's end the wake stops at the limit; past the command's start the store is
    // the translator's.
    s_reached.clear();
    s_pipe = {input, input + 1, input, input + 20, recordReached};
    wr32(0xCC008000, 0x10000B00);
    EXPECT_EQ(s_pipe.wake, input + 20);
    s_pipe = {input + 1, input + 2, input, input + 20, recordReached};
    wr32(0xCC008000, 0x08500000);
    EXPECT_EQ(s_reached, std::vector<u8*>{input + 5});
    EXPECT_TRUE(s_mmio.empty());
}

// Every address below the hardware registers shows main memory's byte at its offset modulo
// 32 MiB, also for the bytes of a word that runs past a 32 MiB step: each is the byte a byte
// access at its address gives. A word that runs up to the registers wraps the same way and
// stays in memory.
TEST_F(GuestMemory, AddressesWrapEvery32MiBBelowTheHardwareRegisters) {
    struct { u32 guest; u32 offset; } cases[] = {
        {0x00001234, 0x1234}, {0x80001234, 0x1234}, {0xC0001234, 0x1234}, {0x82001234, 0x1234},
        {0xCA001234, 0x1234}, {0x7FFFFFF0, 0x1FFFFF0}, {0xCBFFFFF0, 0x1FFFFF0},
    };
    for (auto& k : cases) {
        std::memset(buf + k.offset, 0, 4);
        wr32(k.guest, 0x11223344);
        EXPECT_EQ(guestWord(buf + k.offset), 0x11223344u) << std::hex << k.guest;
        EXPECT_EQ(rd32(k.offset | 0x80000000), 0x11223344u) << std::hex << k.guest;
    }
    for (u32 guest : {0x81FFFFFEu, 0x01FFFFFDu}) {
        wr32(guest, 0xA1B2C3D4);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd8(guest + i), (0xA1B2C3D4u >> (24 - 8 * i)) & 0xFF) << std::hex << guest;
    }
    EXPECT_EQ(buf[0], 0xD4);
    wr32(0xCBFFFFFE, 0x55667788);
    EXPECT_EQ(rd32(0xCBFFFFFE), 0x55667788u);
    EXPECT_EQ(rd16(0x80000000), 0x7788u);
    EXPECT_EQ(rd16(0x81FFFFFE), 0x5566u);
    EXPECT_TRUE(s_mmio.empty());
}

// Eight bytes are one host access wherever all of them lie below the hardware registers, and
// give what two words in address order give, also where they wrap at the end of the buffer;
// eight bytes that reach the hardware are two words.
TEST_F(GuestMemory, EightByteAccessesSplitWhereTwoWordsDiffer) {
    const u64 v = 0x0102030405060708ull;
    struct { u32 guest; u32 firstOffset, secondOffset; } cases[] = {
        {0x80000208, 0x208, 0x20C}, {0x80000304, 0x304, 0x308}, {0x00000400, 0x400, 0x404},
        {0x81FFFFF8, 0x1FFFFF8, 0x1FFFFFC}, {0x81FFFFFC, 0x1FFFFFC, 0},  // the second word wraps
        {0x83FFFFFA, 0x1FFFFFA, 0x1FFFFFE},                             // unaligned, across a view
        {0xCBFFFFF8, 0x1FFFFF8, 0x1FFFFFC},                             // the last eight below the registers
    };
    for (auto& k : cases) {
        rt::GuestMemory mem{g_mem};
        mem.wrf64(k.guest, dbl(v));
        u32 first, second;
        __builtin_memcpy(&first, &buf[k.firstOffset], 4);
        __builtin_memcpy(&second, &buf[k.secondOffset], 4);
        EXPECT_EQ(bswap32(first), 0x01020304u) << std::hex << k.guest;
        EXPECT_EQ(bswap32(second), 0x05060708u) << std::hex << k.guest;
        EXPECT_EQ(bits64(mem.rdf64(k.guest)), v) << std::hex << k.guest;
        EXPECT_EQ(bits64(mem.rdf64OfWords(k.guest)), v) << std::hex << k.guest;
    }
    EXPECT_TRUE(s_mmio.empty());
    rt::GuestMemory{g_mem}.wr64(0xCBFFFFFC, v);  // the second word is a hardware register's
    EXPECT_EQ(rd32(0xCBFFFFFC), 0x01020304u);
    EXPECT_EQ(rt::GuestMemory{g_mem}.rd64(0xCBFFFFFC), 0x01020304ABCD1234ull);
    ASSERT_EQ(s_mmio.size(), 2u);
    EXPECT_TRUE(s_mmio[0].write && s_mmio[0].a == 0xCC000000 && s_mmio[0].v == 0x05060708u);
    EXPECT_TRUE(!s_mmio[1].write && s_mmio[1].a == 0xCC000000);
}

// Quantized pairs of plain floats in the locals: one 8-byte access when aligned, two words
// otherwise, slot 0 at the lower address; a single load sets slot 1 to 1.0; other types are
// the runtime's.
TEST_F(GuestMemory, PairedSingleLoadsAndStoresOfFloats) {
    Ctx ctx;
    LocalRegs c(ctx, 0);
    for (const u32 a : {0x80000500u, 0x80000604u}) {
        wrf32(a, 1.25);
        wrf32(a + 4, -3.5);
        c.psqLoad(2, a, false, 0);
        EXPECT_EQ(c.f[2], 1.25) << std::hex << a;
        EXPECT_EQ(c.ps1[2], -3.5) << std::hex << a;
        c.f[2] = 0.1;
        c.ps1[2] = 7.0;
        c.psqStore(2, a + 0x40, false, 0);
        EXPECT_EQ(rdf32(a + 0x40), static_cast<double>(0.1f)) << std::hex << a;
        EXPECT_EQ(rdf32(a + 0x44), 7.0) << std::hex << a;
    }
    c.psqLoad(3, 0x80000500u, true, 0);
    EXPECT_EQ(c.f[3], 1.25);
    EXPECT_EQ(c.ps1[3], 1.0);
    c.psqStore(3, 0x80000700u, true, 0);
    EXPECT_EQ(rdf32(0x80000700u), 1.25);
    EXPECT_EQ(rd32(0x80000704u), 0u);
    EXPECT_TRUE(s_mmio.empty());

    ctx.gqr[5] = 0x00040004;  // unsigned bytes: the runtime's
    c.psqLoad(4, 0x80000500u, false, 5);
    EXPECT_EQ(c.f[4], 2.0);
    EXPECT_EQ(c.ps1[4], 3.0);
    c.psqStore(4, 0x80000800u, false, 5);
    EXPECT_EQ(s_psqRuntime, 2);
    EXPECT_EQ(rd32(0x80000800u), 0u);
}

TEST_F(GuestMemory, DcbzClearsTheAlignedBlockButNotHardware) {
    for (int i = 0; i < 96; ++i) buf[0x1000 + i] = 0xFF;
    Ctx c;
    c.dcbz(0x8000103F);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(buf[0x1000 + i], (i >= 32 && i < 64) ? 0 : 0xFF) << i;
    c.dcbz(0xCC008000);
    EXPECT_TRUE(s_mmio.empty());
}

TEST(Ctx, IntegerDivision) {
    struct { u32 a, b, q, qu; } cases[] = {
        {0x80000000u, 0xFFFFFFFFu, 0, 0},
        {static_cast<u32>(-5), 0, 0xFFFFFFFFu, 0},
        {5, 0, 0, 0},
        {7, 2, 3, 3},
        {static_cast<u32>(-7), 2, static_cast<u32>(-3), 0x7FFFFFFCu},
    };
    for (auto& k : cases) {
        EXPECT_EQ(Ctx::divw(k.a, k.b), k.q) << k.a << "/" << k.b;
        EXPECT_EQ(Ctx::divwu(k.a, k.b), k.qu) << k.a << "/" << k.b;
    }
    EXPECT_EQ(Ctx::mulhw(0x80000000u, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Ctx::mulhwu(0x80000000u, 2), 1u);
}

TEST(Ctx, ShiftsRotatesAndCarry) {
    Ctx c;
    struct { u32 s, sh, r, ca; } sraw[] = {
        {0x80000001u, 1, 0xC0000000u, 1}, {0x80000000u, 40, 0xFFFFFFFFu, 1}, {0x40000000u, 40, 0, 0},
        {0x80000000u, 0, 0x80000000u, 0}, {0x80000000u, 4, 0xF8000000u, 0}, {0x7, 1, 0x3, 0},
        {0x80000000u, 64, 0x80000000u, 0},  // only the low six bits of the shift count
    };
    for (auto& k : sraw) {
        c.ca = 7;
        EXPECT_EQ(c.sraw(k.s, k.sh), k.r) << std::hex << k.s << " " << k.sh;
        EXPECT_EQ(c.ca, k.ca) << std::hex << k.s << " " << k.sh;
    }
    EXPECT_EQ(Ctx::slw(1, 31), 0x80000000u);
    EXPECT_EQ(Ctx::slw(1, 32), 0u);
    EXPECT_EQ(Ctx::slw(1, 63), 0u);
    EXPECT_EQ(Ctx::srw(0x80000000u, 31), 1u);
    EXPECT_EQ(Ctx::srw(0x80000000u, 32), 0u);
    EXPECT_EQ(Ctx::rotl(0x80000001u, 1), 3u);
    EXPECT_EQ(Ctx::rotl(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(Ctx::rotl(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(Ctx::cntlzw(0), 32u);
    EXPECT_EQ(Ctx::cntlzw(1), 31u);
    EXPECT_EQ(c.addCarry(0xFFFFFFFFu, 1, 0), 0u);
    EXPECT_EQ(c.ca, 1u);
    EXPECT_EQ(c.addCarry(0xFFFFFFFFu, 0, 1), 0u);
    EXPECT_EQ(c.ca, 1u);
    EXPECT_EQ(c.addCarry(1, 2, 1), 4u);
    EXPECT_EQ(c.ca, 0u);
}

TEST(Ctx, FloatToIntegerConversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct { double v; bool trunc; u32 r; } cases[] = {
        {2.5, false, 2}, {3.5, false, 4}, {-2.5, false, 0xFFFFFFFEu}, {2.7, true, 2}, {-2.7, true, 0xFFFFFFFEu},
        {nan, false, 0x80000000u}, {-3e9, false, 0x80000000u}, {-2147483648.0, false, 0x80000000u},
        {3e9, false, 0x7FFFFFFFu}, {2147483647.0, true, 0x7FFFFFFFu}, {0.49999999999999994, false, 0},
    };
    for (auto& k : cases) EXPECT_EQ(Ctx::fctiw(k.v, k.trunc), k.r) << k.v;
    EXPECT_EQ(Ctx::rs(0.1), static_cast<double>(0.1f));
    EXPECT_EQ(Ctx::fres(4.0), 0.25);
    EXPECT_EQ(Ctx::frsqrte(4.0), 0.5);
    EXPECT_EQ(Ctx::fsel(0.0, 1.0, 2.0), 1.0);
    EXPECT_EQ(Ctx::fsel(-0.0, 1.0, 2.0), 1.0);
    EXPECT_EQ(Ctx::fsel(-1.0, 1.0, 2.0), 2.0);
    EXPECT_EQ(Ctx::fsel(nan, 1.0, 2.0), 2.0);
}

// The runtime's build has no fused multiply-add instruction: this is the path of a host
// without one, which must round once as the library does, for single and double operands.
TEST(Ctx, FusedMulAddRoundsOnce) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double e = std::ldexp(1.0, -30);
    struct { double a, b, c; } cases[] = {
        {1.5, 2.25, -3.0}, {0.1f, 3.0f, 0.2f},           // single operands: the plain sum
        {1 + e, 1 - e, -1.0},                           // exact -2^-60; unfused gives 0
        {1.0 / 3.0, 3.0, -1.0}, {0.1, 10.0, -1.0},      // the product's low bits decide
        {1e300, 1e10, -inf}, {inf, 0.0, 1.0}, {nan, 1.0, 2.0}, {-0.0, 1e-300, 0.0},
        {4.9406564584124654e-324, 0.5, 0.0},            // a denormal product
    };
    for (auto& k : cases) {
        const double want = std::fma(k.a, k.b, k.c), got = fusedMulAdd(k.a, k.b, k.c);
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << k.a << " " << k.b << " " << k.c;
        else EXPECT_EQ(bits64(got), bits64(want)) << k.a << " " << k.b << " " << k.c;
    }
}

// The single-precision fused forms round the exact a * b + c once to single. Here the way of
// a host without the instruction (the module test runs the instruction's): 4097 * 16773121 is
// 2^36 + 1, so the products below are 2^-24 + 2^-60, whose low bit a double sum loses; the
// sum then lies on a single's midpoint and rounding it again goes to the even neighbour.
TEST(Ctx, FusedMulAddSingleRoundsOnceToSingle) {
    const float a = std::ldexp(4097.0f, -30), b = std::ldexp(16773121.0f, -30), ulp = std::ldexp(1.0f, -23);
    const struct { float a, b, c, want; } midpoints[] = {
        {a, b, 1.0f, 1.0f + ulp},                            // just above: up, not to the even 1
        {-a, b, -1.0f, -1.0f - ulp},                         // the same below zero
        {-a, b, 1.0f + 2 * ulp, 1.0f + ulp},                 // just below: down, not to the even 1 + 2 ulp
        {a, b, -1.0f, std::nextafter(-1.0f, 0.0f)},          // no midpoint: both ways agree
    };
    for (const auto& k : midpoints) {
        EXPECT_EQ(bits32(static_cast<float>(fusedMulAddSingle(k.a, k.b, k.c))), bits32(k.want)) << k.c;
        EXPECT_EQ(bits32(fusedMulAddFloat(k.a, k.b, k.c)), bits32(k.want)) << k.c;
    }
    // Spread singles, denormals and infinities against the library's single fused multiply-add.
    u32 state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    const float specials[] = {0.0f, -0.0f, 1.0f, 1.4e-45f, -3.4e38f, std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 20000; ++i) {
        float v[3];
        for (float& x : v) {
            const u32 r = next();
            x = r % 16 == 0 ? specials[r / 16 % 6] : flt((r & 0x807FFFFFu) | (0x58u + (next() & 0x3Fu)) << 23);
        }
        v[2] = next() & 1 ? v[2] : -v[0] * v[1] * (1.0f + std::ldexp(static_cast<float>(next() % 8), -24));
        const float want = std::fma(v[0], v[1], v[2]), got = fusedMulAddFloat(v[0], v[1], v[2]);
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
        else ASSERT_EQ(bits32(got), bits32(want)) << v[0] << " " << v[1] << " " << v[2];
    }
    // Other operands: the double fused result rounded to single.
    EXPECT_EQ(fusedMulAddSingle(0.1, 10.0, -1.0), static_cast<double>(static_cast<float>(std::fma(0.1, 10.0, -1.0))));
    EXPECT_TRUE(std::isnan(fusedMulAddSingle(std::numeric_limits<double>::infinity(), 0.0, 1.0)));
}

// A sum, difference, product or quotient computed on singles is the double result rounded to
// single, bit for bit: spread singles with denormals, zeros, infinities and NaNs, and double
// operands, which take the double way.
TEST(Ctx, SingleOperationsRoundAsTheDoubleOperationRoundedToSingle) {
    u32 state = 777;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    const float specials[] = {0.0f, -0.0f, 1.0f, 1.4e-45f, -1.1754942e-38f, 3.4028235e38f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    auto operand = [&]() -> double {
        const u32 r = next();
        if (r % 16 == 0) return specials[r / 16 % 8];
        if (r % 16 == 1) return 0.1 * static_cast<double>(next());  // not a single
        if (r % 16 == 2) return flt(next());                         // any bits: NaNs with payloads
        return flt((r & 0x807FFFFFu) | (0x40u + (next() & 0x7Fu)) << 23);
    };
    for (int i = 0; i < 40000; ++i) {
        const double a = operand(), b = operand();
        ASSERT_EQ(bits64(Ctx::addSingle(a, b)), bits64(Ctx::rs(a + b))) << a << " " << b;
        ASSERT_EQ(bits64(Ctx::subSingle(a, b)), bits64(Ctx::rs(a - b))) << a << " " << b;
        ASSERT_EQ(bits64(Ctx::mulSingle(a, b)), bits64(Ctx::rs(a * b))) << a << " " << b;
        ASSERT_EQ(bits64(Ctx::divSingle(a, b)), bits64(Ctx::rs(a / b))) << a << " " << b;
    }
}

// The processor checks of the launcher and the module's entry agree with the compiler's own.
TEST(HostCpu, AgreesWithTheCompilersProcessorCheck) {
    EXPECT_EQ(hostHasFma(), __builtin_cpu_supports("fma") != 0);
    EXPECT_EQ(hostRunsX86_64v3(), __builtin_cpu_supports("x86-64-v3") != 0);
    if (hostRunsX86_64v3()) {
        EXPECT_TRUE(hostHasFma() && hostKeepsAvx());
    }
}

TEST(Ctx, ConditionRegisterAndXer) {
    Ctx c;
    c.cmps(3, -1, 1);
    EXPECT_EQ(c.cr[3], 8);
    c.cmpu(3, 0xFFFFFFFFu, 1);
    EXPECT_EQ(c.cr[3], 4);
    c.so = 1;
    c.cmps(2, 5, 5);
    EXPECT_EQ(c.cr[2], 3);  // EQ with SO or-ed in
    c.rc0(0x80000000u);
    EXPECT_EQ(c.cr[0], 9);

    c.fpscr = 0xFFFF0FFFu;
    c.fcmp(4, std::numeric_limits<double>::quiet_NaN(), 1.0);
    EXPECT_EQ(c.cr[4], 1);  // SO is not or-ed into float compares
    EXPECT_EQ(c.fpscr, 0xFFFF1FFFu);
    c.fcmp(4, 1.0, 2.0);
    EXPECT_EQ(c.cr[4], 8);
    EXPECT_EQ(c.fpscr & 0xF000, 0x8000u);
    c.fpscr = 0xA0000000u;
    c.rc1();
    EXPECT_EQ(c.cr[1], 0xA);

    Ctx d;
    d.mtcrf(0xFF, 0x12345678u);
    EXPECT_EQ(d.getCr(), 0x12345678u);
    d.mtcrf(0x01, 0xFFFFFFFFu);
    EXPECT_EQ(d.getCr(), 0x1234567Fu);
    EXPECT_EQ(d.crbit(31), 1u);
    EXPECT_EQ(d.crbit(0), 0u);
    EXPECT_EQ(d.crbit(3), 1u);  // field 0 is 0x1: SO
    d.setCrbit(0, 1);
    EXPECT_EQ(d.cr[0], 0x9);
    d.setCrbit(3, 0);
    EXPECT_EQ(d.cr[0], 0x8);

    d.spr[1] = 0xFF;
    EXPECT_EQ(d.getXer(), 0x7Fu);
    d.setXer(0xE0000085u);
    EXPECT_EQ(d.so + d.ov + d.ca, 3u);
    EXPECT_EQ(d.spr[1], 5u);
    EXPECT_EQ(d.getXer(), 0xE0000005u);
}

TEST(Ctx, RelocationHalves) {
    EXPECT_EQ(ha16(0x12348000u), 0x12350000u);
    EXPECT_EQ(lo16s(0x12348000u), 0xFFFF8000u);
    for (u32 v : {0u, 0x7FFFu, 0x8000u, 0xFFFFFFFFu, 0x80001234u, 0x8000FFFFu, 0x12347FFFu})
        EXPECT_EQ(ha16(v) + lo16s(v), v) << std::hex << v;
}

TEST(Ctx, PollTestsItsWord) {
    Ctx c;
    EXPECT_EQ(c.msr, 0x8000u);
    s_irqServices = 0;
    c.poll();
    EXPECT_EQ(s_irqServices, 0);
    s_pending = 1;
    c.poll();
    EXPECT_EQ(s_irqServices, 1);
    s_pending = 0;
}

}  // namespace
