// A translated function's registers as locals: what the context sees and when, the condition
// fields as booleans against the context's bytes, and guest memory through the local base.
#include "cpu_guest_memory.h"

namespace {

using namespace rt;

// cr0 and cr2 as locals; the other condition fields stay the context's.
struct Locals : LocalRegs {
    explicit Locals(Ctx& c) : LocalRegs(c, 0x05u) { load(); }
    // What a translated function's text loads at its entry and writes back when it returns:
    // r3 to r6, f1, ps1 slot 2, the local condition fields, lr, ctr, ca and so.
    void load() {
        for (u32 i = 3; i <= 6; ++i) r[i] = ctx.r[i];
        f[1] = ctx.f[1];
        ps1[2] = ctx.ps1[2];
        loadCr(0);
        loadCr(2);
        lr = ctx.lr, ctr = ctx.ctr, ca = ctx.ca, so = ctx.so;
    }
    void store() {
        for (u32 i = 3; i <= 6; ++i) ctx.r[i] = r[i];
        ctx.f[1] = f[1];
        ctx.ps1[2] = ps1[2];
        storeCr(0);
        storeCr(2);
        ctx.lr = lr, ctx.ctr = ctr, ctx.ca = ca, ctx.so = so;
    }
};

using LocalRegsTest = GuestMemoryTest;

TEST_F(LocalRegsTest, LocalsReachTheContextWhenWrittenBackAndOtherRegistersStayAsTheyAre) {
    c.r[3] = 1;
    c.f[1] = 1.5;
    c.lr = 0x80003000;
    {
        Locals l(c);
        EXPECT_EQ(l.r[3], 1u);
        EXPECT_EQ(l.f[1], 1.5);
        l.r[3] = 7;
        l.f[1] = 2.5;
        l.ps1[2] = 3.5;
        l.lr = 0x80004000;
        c.r[7] = 9;      // not a local: the runtime may change it meanwhile
        c.ps1[3] = 4.5;  // not a local
        EXPECT_EQ(c.r[3], 1u);
        EXPECT_EQ(c.f[1], 1.5);
        EXPECT_EQ(c.ps1[2], 0.0);
        EXPECT_EQ(c.lr, 0x80003000u);
        c.r[3] = l.r[3];  // a write-back of r3 and lr only, as before a call
        c.lr = l.lr;
        l.load();
        EXPECT_EQ(c.r[3], 7u);
        EXPECT_EQ(c.f[1], 1.5);
        EXPECT_EQ(c.lr, 0x80004000u);
        EXPECT_EQ(l.r[3], 7u);  // loaded again after the write-back
        l.f[1] = 2.5;
        l.ps1[2] = 3.5;
        l.store();
    }
    EXPECT_EQ(c.r[7], 9u);
    EXPECT_EQ(c.ps1[3], 4.5);
    EXPECT_EQ(c.r[3], 7u);
    EXPECT_EQ(c.f[1], 2.5);
    EXPECT_EQ(c.ps1[2], 3.5);
    EXPECT_EQ(c.lr, 0x80004000u);
}

// A guest function called with the locals: it sees what the caller wrote, and the caller
// sees what it wrote.
void guestAddsAndCompares(Ctx& g) {
    g.r[3] = g.r[3] + g.r[4];
    g.ctr = g.crbit(2);
    g.cmpu(0, g.r[3], 10);
}

TEST_F(LocalRegsTest, GuestCallsSeeTheLocalsAndTheCallerSeesTheirResults) {
    Locals l(c);
    l.r[3] = 4;
    l.r[4] = 6;
    l.cmps(0, 1, 1);  // cr0 EQ
    l.store();
    guestAddsAndCompares(c);
    l.load();
    EXPECT_EQ(l.r[3], 10u);
    EXPECT_EQ(l.ctr, 1u);
    EXPECT_EQ(l.crbit(2), 1u);
    EXPECT_EQ(l.crbit(0), 0u);
    EXPECT_EQ(c.r[3], 10u);
}

// The same condition-register work on the context and on locals (with fields on both sides of
// the mask) leaves the same context.
// Each case runs on the context and on the locals (whose cr0 and cr2 keep a compare's
// operands until a bit of them changes alone) and must leave the same fields.
TEST_F(LocalRegsTest, ConditionFieldsAsBooleansMatchTheContextBytes) {
    int i = 0;
    auto expectSame = [&](auto steps) {
        Ctx expected;
        steps(expected);
        c = Ctx{};
        {
            Locals l(c);
            steps(l);
            EXPECT_EQ(l.getCr(), expected.getCr()) << i;
            l.store();
        }
        EXPECT_EQ(c.getCr(), expected.getCr()) << i;
        EXPECT_EQ(c.getXer(), expected.getXer()) << i;
        EXPECT_EQ(c.fpscr, expected.fpscr) << i;
        EXPECT_EQ(c.r[5], expected.r[5]) << i;
        EXPECT_EQ(c.r[6], expected.r[6]) << i;
        ++i;
    };
    expectSame([](auto& x) { x.cmps(0, -5, 3); x.cmpu(1, 0xFFFFFFFBu, 3); x.cmps(2, 7, 7); });
    expectSame([](auto& x) { x.so = 1; x.rc0(0); x.cmpu(3, 1, 2); });
    expectSame([](auto& x) { x.mtcrf(0xFF, 0x9ABC1234u); x.setCrbit(1, 0); x.setCrbit(9, 1); x.r[5] = x.getCr(); });
    expectSame([](auto& x) { x.fpscr = 0xA0000000u; x.rc1(); x.fcmp(2, 1.0, __builtin_nan("")); x.fcmp(0, 2.0, 1.0); });
    expectSame([](auto& x) { x.mtcrf(0xFF, 0x12345678u); x.cr[0] = x.cr[1]; x.cr[1] = x.cr[2]; x.cr[2] = x.cr[3]; });
    expectSame([](auto& x) { x.setXer(0xE0000000u); x.cmps(2, 1, 2); x.r[6] = x.addCarry(0xFFFFFFFFu, 1, x.ca); });
    // The sign bit as the two compares read it, then one bit of each compared field changed
    // alone: the others keep the compare's values.
    expectSame([](auto& x) {
        x.cmpu(0, 0x80000000u, 1);
        x.cmps(2, static_cast<s32>(0x80000000u), 1);
        x.r[5] = x.crbit(0) << 3 | x.crbit(1) << 2 | x.crbit(8) << 1 | x.crbit(9);
        x.setCrbit(1, 0);
        x.setCrbit(10, 1);
        x.r[6] = x.crField(0) << 4 | x.crField(2);
    });
    // A compared field copied whole, its SO changed alone, and a compare overwriting a field
    // whose bits were set one by one.
    expectSame([](auto& x) {
        x.so = 1;
        x.cmps(2, 4, 4);
        x.cr[0] = x.cr[2];
        x.setCrbit(11, 0);
        x.mtcrf(0x20, 0x00F00000u);
        x.cmpu(2, 3, 9);
        x.r[5] = x.crField(0) << 4 | x.crField(2);
    });
}

// The same in a function where nothing changes so after its entry (fixSo): the compared
// fields take their SO from the entry's so, with so clear and set, through every way a field
// is read (a bit, the whole field, a copy, the bits set alone after it, the write-back).
// Unsigned compares straddle the sign bit, where they order otherwise than signed ones.
TEST_F(LocalRegsTest, ComparedFieldsTakeAFixedSoAsTheContextsCompareCopiesIt) {
    const struct {
        u32 a, b;
    } pairs[] = {{0x80000000u, 0x7FFFFFFFu}, {0xFFFFFFFFu, 0u}, {0u, 0xFFFFFFFFu}, {5u, 5u}, {0x80000000u, 0x80000000u},
                 {0x7FFFFFFFu, 0x80000001u}, {1u, 2u}};
    int i = 0;
    for (const u32 so : {0u, 1u})
        for (const auto& p : pairs) {
            auto steps = [&](auto& x) {
                x.cmpu(0, p.a, p.b);
                x.cmps(2, static_cast<s32>(p.a), static_cast<s32>(p.b));
                x.cmpu(3, p.b, p.a);
                x.r[5] = x.crbit(0) << 3 | x.crbit(1) << 2 | x.crbit(2) << 1 | x.crbit(3);
                x.r[5] = x.r[5] << 4 | x.crbit(8) << 3 | x.crbit(9) << 2 | x.crbit(10) << 1 | x.crbit(11);
                x.r[5] = x.r[5] << 8 | x.crField(0) << 4 | x.crField(2);
                x.cr[2] = x.cr[0];
                x.setCrbit(3, 0);  // SO alone
                x.setCrbit(9, 1);
                x.r[6] = x.crField(0) << 4 | x.crField(2);
                x.rc0(p.a - p.b);
                x.r[6] = x.r[6] << 8 | x.crField(0) << 4 | x.crField(3);
            };
            Ctx expected;
            expected.so = so;
            steps(expected);
            c = Ctx{};
            c.so = so;
            {
                Locals l(c);
                l.fixSo();
                steps(l);
                EXPECT_EQ(l.getCr(), expected.getCr()) << i;
                l.store();
            }
            EXPECT_EQ(c.getCr(), expected.getCr()) << i;
            EXPECT_EQ(c.r[5], expected.r[5]) << i;
            EXPECT_EQ(c.r[6], expected.r[6]) << i;
            ++i;
        }
}

// Main memory at its cached, uncached and physical addresses, the locked cache, and the rest
// of the address space above the hardware registers, through the locals' base and without.
TEST_F(LocalRegsTest, MemoryThroughTheLocalBaseLandsWhereTheContextsDoes) {
    const u32 addresses[] = {0x80001000u, 0xC0001002u, 0x00000ACu, 0x817FFFFCu, 0xE0000010u, 0xE0003FFCu, 0xD0000040u,
                             0xFFFFFFF0u};
    Locals l(c);
    for (u32 a : addresses) {
        l.wr32(a, 0x11223344u);
        EXPECT_EQ(byteAt(a), 0x11) << std::hex << a;
        EXPECT_EQ(byteAt(a + 3), 0x44) << std::hex << a;
        EXPECT_EQ(rd32(a), 0x11223344u) << std::hex << a;
        EXPECT_EQ(l.rd16(a + 2), 0x3344u) << std::hex << a;
        wr16(a, 0xABCD);
        EXPECT_EQ(l.rd8(a), 0xABu) << std::hex << a;
        l.wrf64(a, 1.25);
        EXPECT_EQ(rdf64(a), 1.25) << std::hex << a;
        wrf32(a, -3.5);
        EXPECT_EQ(l.rdf32(a), -3.5) << std::hex << a;
    }
}

// An access at a base register plus a displacement reaches the guest address their 32-bit sum
// names, also where the sum wraps past 2^32 or below 0, onto the locked cache, and where a
// double's second word wraps to address 0.
TEST_F(LocalRegsTest, BaseAndDisplacementReachTheWrappedGuestAddress) {
    const struct {
        u32 base, displacement;
    } cases[] = {{0x80001000u, 0x8u},        {0x80001000u, 0xFFFFFFF8u}, {0xFFFFFFF8u, 0x10u},
                 {0x00000008u, 0xFFFFFFE8u}, {0xE0000000u, 0x10u},       {0xCBFFFFF0u, 0xCu},
                 {0x7FFFFFF0u, 0x7FFCu},     {0x00000010u, 0xFFFF8000u}};
    Locals l(c);
    for (const auto& k : cases) {
        const u32 a = k.base + k.displacement;
        l.wr32(k.base, k.displacement, 0x11223344u);
        EXPECT_EQ(rd32(a), 0x11223344u) << std::hex << a;
        EXPECT_EQ(l.rd32(k.base, k.displacement), 0x11223344u) << std::hex << a;
        EXPECT_EQ(l.rd32Slot(k.base, k.displacement), 0x11223344u) << std::hex << a;
        l.wr16(k.base, k.displacement, 0xABCDu);
        l.wr8(k.base, k.displacement + 2, 0xEFu);
        EXPECT_EQ(rd32(a), 0xABCDEF44u) << std::hex << a;
        EXPECT_EQ(l.rd16(k.base, k.displacement + 1), 0xCDEFu) << std::hex << a;
        EXPECT_EQ(l.rd8(k.base, k.displacement + 3), 0x44u) << std::hex << a;
        l.wrf32(k.base, k.displacement, -3.5);
        EXPECT_EQ(rdf32(a), -3.5) << std::hex << a;
        EXPECT_EQ(l.rdf32(k.base, k.displacement), -3.5) << std::hex << a;
    }
    // A double whose words lie on both sides of the wrap, and one in main memory.
    for (const u32 base : {0xFFFFFFF0u, 0x80002000u}) {
        l.wrf64(base, 0xCu, 1.25);
        EXPECT_EQ(rd32(base + 0xCu), 0x3FF40000u) << std::hex << base;
        EXPECT_EQ(rd32(base + 0x10u), 0u) << std::hex << base;
        EXPECT_EQ(l.rdf64(base, 0xCu), 1.25) << std::hex << base;
        EXPECT_EQ(l.rdf64OfWords(base, 0xCu), 1.25) << std::hex << base;
    }
}

// Bytes that a frame test lets through hold no access a run may hold (a word, half, byte or
// double) that its own test would send the rare way; bytes reaching the rare regions, or a
// frame wrapping below 0, are rare. frameIsRare takes the frame a stwu makes and its caller's
// two words above it, spanIsRare the bytes from r1 on that a run in a function's body touches.
TEST_F(LocalRegsTest, AFrameTestedOnceHoldsNoAccessItsOwnTestWouldSendTheRareWay) {
    const struct {
        bool frame;      // a prologue's frame, else a run's bytes from r
        u32 r, length;   // for a frame, length is the stwu's displacement
        bool rare;
    } cases[] = {{true, 0x80400000u, 0xFFFFFFE0u, false}, {true, 0xCBFFFFF8u, 0xFFFFFFE0u, false},
                 {true, 0xCBFFFFF9u, 0xFFFFFFE0u, true},  {true, 0xCC000100u, 0xFFFFFF00u, true},
                 {true, 0x00000020u, 0xFFFFFFE0u, false}, {true, 0x0000001Fu, 0xFFFFFFE0u, true},
                 {true, 0x81000000u, 0xFFFF8000u, false}, {true, 0xE0001000u, 0xFFFFFFF0u, true},
                 {false, 0x80400000u, 0x48u, false},      {false, 0xCBFFFFB8u, 0x48u, false},
                 {false, 0xCBFFFFB9u, 0x48u, true},       {false, 0xCBFFFFFFu, 0x1u, false},
                 {false, 0xCC000000u, 0x1u, true},        {false, 0xFFFFFFF0u, 0x20u, true},
                 {false, 0x00000000u, 0x8008u, false},    {false, 0xCBFF7FF8u, 0x8008u, false},
                 {false, 0xCBFF7FF9u, 0x8008u, true}};
    for (const auto& k : cases) {
        const bool rare = k.frame ? GuestMemory::frameIsRare(k.r, k.length) : GuestMemory::spanIsRare(k.r, k.length);
        EXPECT_EQ(rare, k.rare) << std::hex << k.r << " " << k.length;
        if (k.rare) continue;
        const u32 from = k.frame ? k.r + k.length : k.r, extent = k.frame ? 0u - k.length + 8 : k.length;
        for (u32 d = 0; d + 1 <= extent; ++d) {
            EXPECT_FALSE(is_rare(displaced(from, d))) << std::hex << k.r << " +" << d;
            if (d + 8 <= extent) {
                EXPECT_TRUE(is_main8(displaced(from, d))) << std::hex << k.r << " +" << d;
            }
        }
    }
}

// A stack pointer that stackIsPlain lets through has every address within kStackReach of it, as
// the guest forms it (wrapping at 2^32), below the rare regions and reached without a wrap, as
// each access's own test would find; one near 0 or the rare regions, or in them, is not plain.
TEST_F(LocalRegsTest, APlainStackPointerReachesNoRareRegionWithinItsReach) {
    constexpr u32 kReach = GuestMemory::kStackReach;
    const struct {
        u32 r1;
        bool plain;
    } cases[] = {{0x80400000u, true},        {kReach, true},       {kReach - 1, false}, {0u, false},
                 {0xCC000000u - kReach - 1, true}, {0xCC000000u - kReach, false}, {0xCC000000u, false},
                 {0xE0001000u, false},       {0xFFFFFFF0u, false}, {0x017FFFF0u, true}};
    for (const auto& k : cases) {
        EXPECT_EQ(GuestMemory::stackIsPlain(k.r1), k.plain) << std::hex << k.r1;
        if (!k.plain) continue;
        for (const u32 d : {0u - kReach, 0xFFFF8000u, 0xFFFFFFFCu, 0u, 4u, 0x7FFCu, kReach - 8}) {
            const u32 guest = k.r1 + d;
            EXPECT_FALSE(is_rare(guest)) << std::hex << k.r1 << " " << d;
            EXPECT_FALSE(is_rare(displaced(k.r1, d))) << std::hex << k.r1 << " " << d;
            EXPECT_EQ(displaced(k.r1, d), u64{guest}) << std::hex << k.r1 << " " << d;
        }
    }
}

// The straight way of a run tested once stores what the tested way stores, and loads what the
// tested way loads.
TEST_F(LocalRegsTest, FrameAccessesOfTheStraightWayMatchTestedOnes) {
    Locals l(c);
    const u32 r1 = 0x80400000u;
    l.wr32Main(r1, 0x0u, 0x11223344u);
    l.wr16Main(r1, 0x6u, 0xABCDu);
    l.wr8Main(r1, 0x5u, 0xEFu);
    l.wrf64Main(r1, 0x8u, 1.25);
    l.wrf32Main(r1, 0x10u, -3.5);
    l.wr32Main(r1 + 0x20u, 0xFFFFFFF4u, 0x55667788u);
    const std::vector<u8> straight(hostp(r1), hostp(r1 + 0x18u));
    EXPECT_EQ(l.rd32Main(r1, 0x0u), l.rd32(r1, 0x0u));
    EXPECT_EQ(l.rd16Main(r1, 0x6u), l.rd16(r1, 0x6u));
    EXPECT_EQ(l.rd8Main(r1, 0x5u), l.rd8(r1, 0x5u));
    EXPECT_EQ(l.rdf64Main(r1, 0x8u), 1.25);
    EXPECT_EQ(l.rdf64OfWordsMain(r1, 0x8u), 1.25);
    EXPECT_EQ(l.rdf32Main(r1, 0x10u), -3.5);
    EXPECT_EQ(l.rd32Main(r1 + 0x20u, 0xFFFFFFF4u), 0x55667788u);
    std::memset(hostp(r1), 0, 0x18);
    l.wr32(r1, 0x0u, 0x11223344u);
    l.wr16(r1, 0x6u, 0xABCDu);
    l.wr8(r1, 0x5u, 0xEFu);
    l.wrf64(r1, 0x8u, 1.25);
    l.wrf32(r1, 0x10u, -3.5);
    l.wr32(r1 + 0x20u, 0xFFFFFFF4u, 0x55667788u);
    EXPECT_EQ(std::vector<u8>(hostp(r1), hostp(r1 + 0x18u)), straight);
    EXPECT_EQ(rd32(r1), 0x11223344u);
    EXPECT_EQ(rd32(r1 + 4), 0x00EFABCDu);
    EXPECT_EQ(rdf64(r1 + 8), 1.25);
}

// Quantized loads and stores on locals, inline for floats and through the runtime for the
// integer types, move the same values as on the context.
TEST_F(LocalRegsTest, QuantizedLoadsAndStoresOnLocalsMatchTheContexts) {
    putBytes(0x80002000u, {0x40, 0x20, 0x00, 0x00, 0xC0, 0x80, 0x00, 0x00, 0x05, 0xFB});
    c.gqr[1] = 0x00000000u;  // floats both ways
    c.gqr[2] = 0x01060107u;  // load: s8 scaled by 2^-1; store: s16 scaled by 2^1
    Ctx expected = c;
    expected.psqLoad(1, 0x80002000u, false, 1);
    expected.psqLoad(2, 0x80002008u, false, 2);
    expected.psqStore(2, 0x80003000u, false, 2);
    expected.psqStore(1, 0x80003010u, true, 1);
    const std::vector<u8> expectedBytes(hostp(0x80003000u), hostp(0x80003018u));
    std::memset(hostp(0x80003000u), 0, 0x18);

    Locals l(c);
    l.psqLoad(1, 0x80002000u, false, 1);
    l.psqLoad(2, 0x80002008u, false, 2);
    l.psqStore(2, 0x80003000u, false, 2);
    l.psqStore(1, 0x80003010u, true, 1);
    EXPECT_EQ(l.f[1], expected.f[1]);
    EXPECT_EQ(l.ps1[1], expected.ps1[1]);
    EXPECT_EQ(l.f[2], expected.f[2]);
    EXPECT_EQ(l.ps1[2], expected.ps1[2]);
    EXPECT_EQ(std::vector<u8>(hostp(0x80003000u), hostp(0x80003018u)), expectedBytes);
    EXPECT_EQ(l.f[2], 2.5);  // 5 scaled by 2^-1
}

}  // namespace
