// Quantized paired-single loads and stores: types, scales, clamps and the one-value form.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "cpu_guest_memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/quantize.h"

namespace {

using rt::u32;
using rt::u8;

// Runs psqLoad and psqStore on the fixture's guest context and compares slot values and memory
// bytes exactly. A test puts a type and scale into one half of a GQR word, places the operand in
// guest memory or in c.f and c.ps1, then makes the access with that GQR's index. The flag before
// the index picks the one-value form, which leaves the second element out. The later tests decode
// GQR words directly and replay a table of recorded rows through the same two calls.
constexpr u32 kAddr = 0x80001000;

// GQR words with one half set: load type/scale in bits 16-18/24-29, store in 0-2/8-13.
u32 loadGqr(u32 type, u32 scale) { return type << 16 | (scale & 0x3F) << 24; }
// The scale is a six-bit two's-complement number, so callers pass a negative one as its low six
// bits: storeGqr(7, 0x3F) gives 0x3F07, type 7 with scale -1.
u32 storeGqr(u32 type, u32 scale) { return type | (scale & 0x3F) << 8; }

class PsqTest : public GuestMemoryTest {};

// The bytes hold both elements, big-endian and back to back: two bytes for types 4 and 6, four for
// types 5 and 7. The first element is expected in c.f, the second in c.ps1.
struct LoadCase {
    u32 type, scale;
    std::vector<u8> bytes;
    double slot0, slot1;
};

TEST_F(PsqTest, LoadsEveryIntegerTypeWithItsScale) {
    const LoadCase cases[] = {
        {4, 0, {0x80, 0x01}, 128.0, 1.0},
        {6, 0, {0x80, 0x01}, -128.0, 1.0},
        {7, 8, {0xFF, 0x00, 0x01, 0x00}, -1.0, 1.0},
        {4, 0x3F, {0x03, 0xFF}, 6.0, 510.0},               // scale -1 multiplies by 2
        {5, 0, {0xFF, 0xFF, 0x00, 0x02}, 65535.0, 2.0},     // zero-extended
        {5, 3, {0x00, 0x0C, 0x80, 0x00}, 1.5, 4096.0},      // scale 3 divides by 8
        {6, 0x3E, {0xFF, 0x7F}, -4.0, 508.0},               // scale -2 multiplies by 4
        {7, 0, {0x80, 0x00, 0x7F, 0xFF}, -32768.0, 32767.0},
        {7, 0x20, {0x00, 0x01, 0xFF, 0xFF}, std::ldexp(1.0, 32), -std::ldexp(1.0, 32)},  // -32
        {4, 31, {0x01, 0x80}, std::ldexp(1.0, -31), std::ldexp(128.0, -31)},
    };
    for (const LoadCase& t : cases) {
        SCOPED_TRACE(testing::Message() << "type " << t.type << " scale " << t.scale);
        for (size_t k = 0; k < t.bytes.size(); ++k) *rt::hostp(kAddr + static_cast<u32>(k)) = t.bytes[k];
        c.gqr[3] = loadGqr(t.type, t.scale);
        c.psqLoad(5, kAddr, false, 3);
        // Exact comparison works because each expected value is a small integer times a power of
        // two, which a double holds without rounding.
        EXPECT_EQ(c.f[5], t.slot0);
        EXPECT_EQ(c.ps1[5], t.slot1);
    }
}

TEST_F(PsqTest, FloatLoadIgnoresTheScale) {
    for (u32 type = 0; type < 4; ++type) {
        putBytes(kAddr, {0x3F, 0xC0, 0x00, 0x00, 0xC1, 0x20, 0x00, 0x00});  // 1.5, -10.0
        // If the scale were applied, 5 would divide by 32 and turn 1.5 into 0.046875.
        c.gqr[0] = loadGqr(type, 5);
        c.psqLoad(1, kAddr, false, 0);
        EXPECT_EQ(c.f[1], 1.5) << "type " << type;
        EXPECT_EQ(c.ps1[1], -10.0) << "type " << type;
    }
}

TEST_F(PsqTest, OneValueLoadSetsSlotOneToOne) {
    for (u32 type : {0u, 4u, 5u, 6u, 7u}) {
        putBytes(kAddr, {0x40, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
        // A stale 99.0 keeps a round from passing on the 1.0 that the round before it left behind.
        c.ps1[2] = 99.0;
        c.gqr[7] = loadGqr(type, 0);
        c.psqLoad(2, kAddr, true, 7);
        EXPECT_EQ(c.ps1[2], 1.0) << "type " << type;
    }
    EXPECT_EQ(c.f[2], 16384.0);  // s16 0x4000 of the last round
}

struct StoreCase {
    u32 type, scale;
    double value;
    std::vector<u8> bytes;  // the first element in memory
};

// The scale multiplies by 2 to its power before the clamp: 1.0 with scale 8 becomes 256, then 255
// for type 4. Fractions are cut toward zero, and NaN stores 0 in each integer type instead of a
// range limit.
TEST_F(PsqTest, StoresClampAndTruncate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const StoreCase cases[] = {
        {4, 0, 300.0, {0xFF}},
        {4, 0, -1.5, {0x00}},
        {6, 0, -1.5, {0xFF}},
        {7, 0, 2.99, {0x00, 0x02}},
        {6, 0, 200.0, {0x7F}},
        {6, 0, -200.0, {0x80}},
        {5, 0, 70000.0, {0xFF, 0xFF}},
        {5, 0, -3.0, {0x00, 0x00}},
        {7, 0, 40000.0, {0x7F, 0xFF}},
        {7, 0, -40000.0, {0x80, 0x00}},
        {7, 0, -2.99, {0xFF, 0xFE}},
        {4, 0, nan, {0x00}},
        {5, 0, nan, {0x00, 0x00}},
        {6, 0, nan, {0x00}},
        {7, 0, nan, {0x00, 0x00}},
        {4, 4, 0.75, {0x0C}},            // times 16
        {7, 0x3F, -7.0, {0xFF, 0xFD}},   // times 1/2: -3.5 truncates to -3
        {6, 0x3E, 10.0, {0x02}},         // times 1/4: 2.5 truncates to 2
        {4, 8, 1.0, {0xFF}},             // 256 clamps to 255
        {7, 0, std::numeric_limits<double>::infinity(), {0x7F, 0xFF}},
        {4, 0, -std::numeric_limits<double>::infinity(), {0x00}},
    };
    for (const StoreCase& t : cases) {
        SCOPED_TRACE(testing::Message() << "type " << t.type << " scale " << t.scale << " value " << t.value);
        c.f[9] = t.value;
        c.ps1[9] = 0.0;
        c.gqr[1] = storeGqr(t.type, t.scale);
        c.psqStore(9, kAddr, true, 1);
        for (size_t k = 0; k < t.bytes.size(); ++k) EXPECT_EQ(byteAt(kAddr + static_cast<u32>(k)), t.bytes[k]);
    }
}

TEST_F(PsqTest, FloatStoreRoundsToSingleWithoutScale) {
    // One third has no exact single form, so the stored word 0x3EAAAAAB shows the rounding.
    const double third = 1.0 / 3.0;
    for (u32 type = 0; type < 4; ++type) {
        c.f[4] = third;
        c.ps1[4] = -1e300;  // out of single range: rounds to -infinity
        c.gqr[2] = storeGqr(type, 7);
        c.psqStore(4, kAddr, false, 2);
        EXPECT_EQ(rt::rd32(kAddr), rt::bits32(static_cast<float>(third))) << "type " << type;
        EXPECT_EQ(rt::rd32(kAddr + 4), 0xFF800000u) << "type " << type;
    }
}

TEST_F(PsqTest, OneValueStoreLeavesTheNextElement) {
    for (u32 type : {0u, 4u, 5u, 6u, 7u}) {
        u32 size = rt::quantElementSize(type);
        putBytes(kAddr, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
        c.f[0] = 1.0;
        // As a second element 2.0 would be 40000000, 02 or 0002, none of which contains 0xAA, so a
        // stray write would show in the filler.
        c.ps1[0] = 2.0;
        c.gqr[0] = storeGqr(type, 0);
        c.psqStore(0, kAddr, true, 0);
        // The last byte of a stored 1.0 is 00 or 01, so filler still there would mean the element
        // was cut short.
        EXPECT_NE(byteAt(kAddr + size - 1), 0xAA) << "type " << type;
        for (u32 k = size; k < 8; ++k) EXPECT_EQ(byteAt(kAddr + k), 0xAA) << "type " << type << " byte " << k;
    }
}

TEST_F(PsqTest, PairStoreWritesBothElementsBackToBack) {
    c.f[3] = 1.0;
    c.ps1[3] = -1.0;
    c.gqr[0] = storeGqr(7, 0);
    c.psqStore(3, kAddr, false, 0);
    // A big-endian word read covers both s16 elements: 1 is 0001 and -1 is FFFF.
    EXPECT_EQ(rt::rd32(kAddr), 0x0001FFFFu);
    c.gqr[0] = storeGqr(6, 0);
    c.psqStore(3, kAddr + 8, false, 0);
    EXPECT_EQ(rt::rd16(kAddr + 8), 0x01FFu);
}

TEST_F(PsqTest, ElementsInTheRegisterWindowGoThroughTheRegisters) {
    c.f[6] = 0x1234;
    c.ps1[6] = 0x5678;
    c.gqr[0] = storeGqr(5, 0);
    c.psqStore(6, 0xCC002040, false, 0);
    EXPECT_EQ(rt::hwRead16(0x2040), 0x1234);
    EXPECT_EQ(rt::hwRead16(0x2042), 0x5678);
    // The store word left the load half at type 0, which would read the registers as floats, so
    // the load needs its own word.
    c.gqr[0] = loadGqr(5, 0);
    c.psqLoad(7, 0xCC002040, false, 0);
    EXPECT_EQ(c.f[7], 0x1234);
    EXPECT_EQ(c.ps1[7], 0x5678);
}

TEST(QuantTest, GqrHalvesAndScaleSign) {
    rt::Quant ld = rt::gqrLoadQuant(0x3F070000);
    EXPECT_EQ(ld.type, 7u);
    EXPECT_EQ(ld.scale, -1);
    rt::Quant st = rt::gqrStoreQuant(0x00002004);
    EXPECT_EQ(st.type, 4u);
    EXPECT_EQ(st.scale, -32);
    EXPECT_EQ(rt::gqrStoreQuant(0x00001F05).scale, 31);
    EXPECT_EQ(rt::gqrLoadQuant(0xC0000000).scale, 0);  // bits 30-31 are not part of the scale
}

// Rows recorded from the console processor's behaviour (see the file's header).
std::vector<u8> hexBytes(const std::string& hex) {
    std::vector<u8> out;
    // Each pair of digits makes one byte, and a lone last digit is dropped: "0A1" gives only 0x0A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(PsqTest, MatchesRecordedConsoleResults) {
    std::ifstream in(PSQ_TABLE);
    ASSERT_TRUE(in) << PSQ_TABLE;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("psq_", 0) != 0) continue;  // quantized rows only
        std::istringstream fields(line);
        std::string op, gqrText;
        fields >> op >> gqrText;
        // The GQR field carries a four-character prefix before its hex digits. The whole word goes
        // into the context, and each operation uses its own half.
        u32 gqr = static_cast<u32>(std::stoul(gqrText.substr(4), nullptr, 16));
        SCOPED_TRACE(line);
        c.gqr[5] = gqr;
        if (op == "psq_st") {
            std::string x0, x1, bytes;
            // A store row lists two single-precision bit patterns, then the eight memory bytes
            // expected afterwards.
            fields >> x0 >> x1 >> bytes;
            c.f[8] = rt::flt(static_cast<u32>(std::stoul(x0, nullptr, 16)));
            c.ps1[8] = rt::flt(static_cast<u32>(std::stoul(x1, nullptr, 16)));
            // Integer pairs fill only two or four bytes, yet all eight are compared, so the rest
            // must start from a known zero.
            std::memset(rt::hostp(kAddr), 0, 8);
            c.psqStore(8, kAddr, false, 5);
            std::vector<u8> expect = hexBytes(bytes);
            for (u32 k = 0; k < 8; ++k) EXPECT_EQ(byteAt(kAddr + k), expect[k]) << "byte " << k;
        } else {
            ASSERT_EQ(op, "psq_l");
            std::string bytes, d0, d1;
            // A load row has the reverse order: eight source bytes, then the two expected results
            // as single-precision bits.
            fields >> bytes >> d0 >> d1;
            std::vector<u8> src = hexBytes(bytes);
            for (u32 k = 0; k < 8; ++k) *rt::hostp(kAddr + k) = src[k];
            c.psqLoad(8, kAddr, false, 5);
            // Comparing bits tells -0 from +0 and lets a NaN match itself, which comparing the
            // values would not.
            EXPECT_EQ(rt::bits32(static_cast<float>(c.f[8])), std::stoul(d0, nullptr, 16));
            EXPECT_EQ(rt::bits32(static_cast<float>(c.ps1[8])), std::stoul(d1, nullptr, 16));
        }
        ++rows;
    }
    // Without the count, a truncated table or a filter that skipped rows would still pass.
    EXPECT_EQ(rows, 480);
}

}  // namespace
