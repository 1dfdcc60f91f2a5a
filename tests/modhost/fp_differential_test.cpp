// The x87, SSE and MXCSR instructions against the processor: the floating-point case image,
// run natively and under qemu-i386 at build time, run here in mh::Cpu. Register values
// compare bit for bit inside the double range (the processor's registers keep a wider
// exponent, so a value outside it is left out), transcendentals within a few ulps, NaNs by
// class, MXCSR without its status flags, and only the status bits and flags a case defines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "case_image.h"
#include "machine.h"

namespace {

using mh::u16;
using mh::u32;
using mh::u64;
using mh::u8;
using modhost_test::CaseImage;
using modhost_test::Machine;

constexpr u32 kFlagBits = 0x8D5;   // CF PF AF ZF SF OF

template <typename T>
T get(const u8* p, size_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// The input record's fields the comparison reads.
struct Rules {
    u16 status;   // status bits compared, TOP included
    u32 flags;    // EFLAGS bits compared
    u32 lanes;    // 0 bytes, 1 floats, 2 doubles
    u32 ulps;
};

// Whether an 80-bit register value is one a double holds: zero, infinity, NaN or a normal
// double's exponent.
bool inDoubleRange(const u8* ext) {
    const unsigned e = get<u16>(ext, 8) & 0x7FFF;
    return e == 0x7FFF || (e == 0 && get<u64>(ext, 0) == 0) || (e >= 16383 - 1022 && e <= 16383 + 1023);
}

bool sameDouble(double a, double b, u32 ulps) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    const u64 x = get<u64>(reinterpret_cast<const u8*>(&a), 0), y = get<u64>(reinterpret_cast<const u8*>(&b), 0);
    if (x == y) return true;
    if (ulps == 0 || (x ^ y) >> 63) return false;
    return (x > y ? x - y : y - x) <= ulps;
}

bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return get<u32>(reinterpret_cast<const u8*>(&a), 0) == get<u32>(reinterpret_cast<const u8*>(&b), 0);
}

bool empty(u16 examined) { return (examined & 0x4500) == 0x4100; }

// Where two output records differ under the case's rules: "" when they agree.
std::string difference(const u8* a, const u8* b, const Rules& r) {
    std::ostringstream out;
    out << std::hex;
    if ((get<u16>(a, 0) ^ get<u16>(b, 0)) & r.status) out << "status " << get<u16>(a, 0) << " vs " << get<u16>(b, 0) << "; ";
    if (get<u16>(a, 2) != get<u16>(b, 2)) out << "control " << get<u16>(a, 2) << " vs " << get<u16>(b, 2) << "; ";
    for (int k = 0; k < 8; ++k) {
        const bool ea = empty(get<u16>(a, 4 + 2 * k)), eb = empty(get<u16>(b, 4 + 2 * k));
        if (ea != eb) {
            out << "st(" << k << ") empty " << ea << " vs " << eb << "; ";
            continue;
        }
        if (ea || !inDoubleRange(b + 20 + 10 * k)) continue;
        const double x = get<double>(a, 100 + 8 * k), y = get<double>(b, 100 + 8 * k);
        if (!sameDouble(x, y, r.ulps)) out << "st(" << k << ") " << x << " vs " << y << "; ";
    }
    if ((get<u32>(a, 164) ^ get<u32>(b, 164)) & ~0x3Fu) out << "mxcsr " << get<u32>(a, 164) << " vs " << get<u32>(b, 164) << "; ";
    if ((get<u32>(a, 168) ^ get<u32>(b, 168)) & r.flags & kFlagBits)
        out << "flags " << (get<u32>(a, 168) & kFlagBits) << " vs " << (get<u32>(b, 168) & kFlagBits) << "; ";
    static const char* const names[] = {"eax", "ecx", "edx"};
    for (int k = 0; k < 3; ++k)
        if (get<u32>(a, 172 + 4 * k) != get<u32>(b, 172 + 4 * k))
            out << names[k] << " " << get<u32>(a, 172 + 4 * k) << " vs " << get<u32>(b, 172 + 4 * k) << "; ";
    for (int x = 0; x < 8; ++x) {
        const size_t at = 192 + 16 * x;
        bool same = true;
        for (int k = 0; k < 4 && r.lanes == 1; ++k) same &= sameFloat(get<float>(a, at + 4 * k), get<float>(b, at + 4 * k));
        for (int k = 0; k < 2 && r.lanes == 2; ++k) same &= sameDouble(get<double>(a, at + 8 * k), get<double>(b, at + 8 * k), 0);
        if (r.lanes == 0) same = std::memcmp(a + at, b + at, 16) == 0;
        if (!same) out << "xmm" << x << " " << get<u64>(a, at + 8) << ":" << get<u64>(a, at) << " vs " << get<u64>(b, at + 8)
                       << ":" << get<u64>(b, at) << "; ";
    }
    for (int k = 0; k < 64; ++k)
        if (a[320 + k] != b[320 + k]) out << "data+" << k << " " << int(a[320 + k]) << " vs " << int(b[320 + k]) << "; ";
    return out.str();
}

TEST(ModFloatDifferential, EveryCaseMatchesTheProcessor) {
    Machine m;
    const CaseImage cases = loadCaseImage(m, MODHOST_FP_FIXTURES, "fp_cases");
    expectEveryCaseMatches(m, cases, [&](u32 k, const u8* a, const u8* b) {
        u8 in[320];
        m.memory.readBlock(cases.inStates + k * 320, in, 320);
        return difference(a, b, Rules{get<u16>(in, 2), get<u32>(in, 220), get<u32>(in, 224), get<u32>(in, 228)});
    });
}

}  // namespace
