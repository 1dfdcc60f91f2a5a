// The interpreter against the processor: the same case image and compiled kernels, run
// natively and under qemu-i386 at build time, run here in mh::Cpu.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "case_image.h"
#include "fixture_files.h"
#include "machine.h"

namespace {

using mh::u32;
using mh::u8;
using modhost_test::CaseImage;
using modhost_test::Machine;
using modhost_test::bytesOf;
using modhost_test::linesOf;

constexpr u32 kFlagBits = 0xED5;   // CF PF AF ZF SF DF OF

std::string fixture(const std::string& name) { return std::string(MODHOST_X86_FIXTURES) + "/" + name; }

// Where two output records differ under the case's flag mask: "" when they agree.
std::string difference(const u8* a, const u8* b, u32 mask) {
    // In the order of the record's first eight words. The flags follow at byte 32 and the 32 data
    // bytes at 64.
    static const char* const names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    std::ostringstream out;
    out << std::hex;
    for (int r = 0; r < 8; ++r) {
        u32 x, y;
        std::memcpy(&x, a + 4 * r, 4);
        std::memcpy(&y, b + 4 * r, 4);
        if (x != y) out << names[r] << " " << x << " vs " << y << "; ";
    }
    u32 fx, fy;
    std::memcpy(&fx, a + 32, 4);
    std::memcpy(&fy, b + 32, 4);
    // The XOR leaves only differing bits, and the case's mask then drops the flags that are not to
    // be compared.
    if ((fx ^ fy) & mask & kFlagBits) out << "flags " << (fx & kFlagBits) << " vs " << (fy & kFlagBits) << " (mask " << mask << "); ";
    for (int k = 0; k < 32; ++k)
        if (a[64 + k] != b[64 + k]) out << "data+" << k << " " << int(a[64 + k]) << " vs " << int(b[64 + k]) << "; ";
    return out.str();
}

TEST(ModDifferential, EveryCaseMatchesTheProcessor) {
    Machine m;
    const CaseImage cases = loadCaseImage(m, MODHOST_X86_FIXTURES, "cases");
    expectEveryCaseMatches(m, cases, [&](u32 k, const u8* a, const u8* b) {
        // Input states lie cases.size bytes apart, and the flag mask of case k is the word at
        // offset 36 of its state.
        return difference(a, b, m.memory.rd32(cases.inStates + k * cases.size + 36));
    });
}

class CompiledKernel : public testing::TestWithParam<const char*> {};

TEST_P(CompiledKernel, GivesTheNativeAndQemuDigests) {
    const std::string name = std::string("kernel_") + GetParam();
    const std::vector<u8> image = bytesOf(fixture(name + ".bin"));
    // Both start at 0, so a line that does not parse leaves entry at 0 and the assertion stops the
    // test before anything runs.
    u32 load = 0, entry = 0;
    std::istringstream(linesOf(fixture(name + ".entry")).at(0)) >> std::hex >> load >> entry;
    ASSERT_NE(entry, 0u);
    Machine m;
    // Maps 8 MiB from the load address, and the image is then copied to its start.
    m.memory.map(load, 8u << 20);
    m.memory.writeBlock(load, image.data(), static_cast<u32>(image.size()));
    char digest[32];
    // Must match the fixture lines letter for letter: the kernel's return value as eight
    // upper-case hexadecimal digits.
    std::snprintf(digest, sizeof digest, "result %08X", m.cpu.call(entry));
    EXPECT_EQ(linesOf(fixture(name + ".native")).at(0), digest);
    EXPECT_EQ(linesOf(fixture(name + ".qemu")).at(0), digest);
    // Guards against a kernel that returns early: the interpreter must really have executed a long
    // run.
    EXPECT_GT(m.cpu.steps, 100000u);
}

// Each name needs its .bin, .entry, .native and .qemu fixtures.
INSTANTIATE_TEST_SUITE_P(Kernels, CompiledKernel, testing::Values("integer", "tables", "sort", "matrix"));

}  // namespace
