// Compiled float and double code, built by mingw for the x87 and for SSE2, runs in mh::Cpu
// with the results it gives natively and under qemu-i386: arithmetic, conversions,
// classification, comparisons, array loops and the fprem loop of fmod.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "fp_calls.h"
#include "fixture_files.h"
#include "machine.h"

namespace {

using mh::u32;
using mh::u64;
using mh::u8;
using modhost_test::Machine;
using modhost_test::bytesOf;

constexpr u32 kImageBase = 0x10001000;   // the flat image's first section
constexpr u32 kArrays = 0x20000000;

std::string fixture(const std::string& name) { return std::string(MODHOST_FP_FIXTURES) + "/" + name; }

// Result bits by call number, from a runner's output ("n name bits").
std::vector<u64> resultsOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<u64> results;
    std::string name;
    for (u64 n, bits; in >> std::dec >> n >> name >> std::hex >> bits;) results.push_back(bits);
    return results;
}

std::map<std::string, u32> symbolsOf(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, u32> symbols;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        u32 address;
        char kind;
        std::string name;
        if (words >> std::hex >> address >> kind >> name && name.size() > 1 && name[0] == '_') symbols[name.substr(1)] = address;
    }
    return symbols;
}

// Results agree bit for bit; a NaN matches any NaN of its width.
bool same(u64 a, u64 b, FpResult kind) {
    if (kind == kFpDouble) {
        double x, y;
        std::memcpy(&x, &a, 8);
        std::memcpy(&y, &b, 8);
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    } else if (kind == kFpFloat) {
        const auto nan = [](u64 v) { return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF); };
        if (nan(a) || nan(b)) return nan(a) && nan(b);
    }
    return a == b;
}

// Runs call n in the interpreter and gives its result bits; a float or double result is
// taken from st(0), which the call pushed, and popped as the caller would.
u64 run(Machine& m, u32 target, const FpCall& call) {
    m.cpu.call(target, {call.words[0], call.words[1], call.words[2], call.words[3], call.words[4], call.words[5]});
    if (call.result == kFpInt32) return m.cpu.eax;
    if (call.result == kFpInt64) return u64{m.cpu.edx} << 32 | m.cpu.eax;
    const double d = m.cpu.st[m.cpu.fpuTop];
    m.cpu.fpuEmpty |= static_cast<u8>(1u << m.cpu.fpuTop);
    m.cpu.fpuTop = (m.cpu.fpuTop + 1) & 7;
    u64 bits = 0;
    if (call.result == kFpDouble) {
        std::memcpy(&bits, &d, 8);
    } else {
        const float f = static_cast<float>(d);
        std::memcpy(&bits, &f, 4);
    }
    return bits;
}

class CompiledFloatCode : public testing::TestWithParam<const char*> {};

TEST_P(CompiledFloatCode, GivesTheNativeAndQemuResults) {
    const std::string build = GetParam();
    const std::vector<u8> image = bytesOf(fixture("fp_" + build + ".bin"));
    const auto symbols = symbolsOf(fixture("fp_" + build + ".syms"));
    const std::vector<u64> native = resultsOf(fixture("fp_" + build + ".native"));
    const std::vector<u64> qemu = resultsOf(fixture("fp_" + build + ".qemu"));
    // The x87 build's registers keep a wider exponent than a double: where its native result
    // differs from the SSE2 build's, it depends on that, and the interpreter's doubles are
    // not asked to give it.
    const std::vector<u64> doubles = resultsOf(fixture("fp_sse2.native"));
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(qemu.size(), native.size());
    ASSERT_EQ(doubles.size(), native.size());

    Machine m;
    m.memory.map(kImageBase, 0x10000);
    m.memory.writeBlock(kImageBase, image.data(), static_cast<u32>(image.size()));
    m.memory.map(kArrays, 0x1000);
    m.memory.writeBlock(kArrays, &kFpArrays, sizeof kFpArrays);
    FpCall call;
    size_t compared = 0, leftOut = 0;
    for (int n = 0; fp_call(n, kArrays, &call); ++n) {
        ASSERT_LT(size_t(n), native.size());
        SCOPED_TRACE(::testing::Message() << "call " << n << " " << call.function);
        ASSERT_TRUE(symbols.count(call.function));
        const u64 mine = run(m, symbols.at(call.function), call);
        EXPECT_TRUE(same(native[n], qemu[n], call.result)) << std::hex << native[n] << " vs qemu " << qemu[n];
        if (build == "x87" && !same(native[n], doubles[n], call.result)) {
            ++leftOut;
            continue;
        }
        EXPECT_TRUE(same(mine, native[n], call.result)) << std::hex << mine << " vs native " << native[n];
        ++compared;
    }
    EXPECT_EQ(m.cpu.fpuEmpty, 0xFF);
    EXPECT_GT(compared, 1900u);
    EXPECT_LT(leftOut, 20u);
}

INSTANTIATE_TEST_SUITE_P(Builds, CompiledFloatCode, testing::Values("x87", "sse2"));

// A compiled fmod is an fprem loop that tests C2 through fnstsw, sahf and jp: it ends with
// the native result even when C2 was set before it ran.
TEST(CompiledFloatCode, FmodEndsWhenC2WasSet) {
    const std::vector<u8> image = bytesOf(fixture("fp_x87.bin"));
    const auto symbols = symbolsOf(fixture("fp_x87.syms"));
    Machine m;
    m.memory.map(kImageBase, 0x10000);
    m.memory.writeBlock(kImageBase, image.data(), static_cast<u32>(image.size()));
    m.cpu.fpuStatus = 0x4700;
    const double x = 1e10 + 0.75, y = 3.0;
    u32 words[4];
    std::memcpy(words, &x, 8);
    std::memcpy(words + 2, &y, 8);
    m.cpu.call(symbols.at("dfmod"), {words[0], words[1], words[2], words[3]});
    EXPECT_EQ(m.cpu.st[m.cpu.fpuTop], std::fmod(x, y));
    EXPECT_EQ(m.cpu.fpuStatus & 0x0400, 0);
}

}  // namespace
