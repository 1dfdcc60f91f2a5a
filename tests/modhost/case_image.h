// The case images of the differential tests: guest code that runs case k of a table on a call
// with k, beside the output records the processor and qemu-i386 gave at build time.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "machine.h"

namespace modhost_test {

inline constexpr mh::u32 kCaseBase = 0x30000000;

struct CaseImage {
    std::vector<mh::u8> native, qemu;   // one output record per case
    std::vector<std::string> listing;   // one line per case
    // The image's header: the entry, the number of cases, where the output records and the
    // input records lie, and an output record's size.
    mh::u32 entry = 0, count = 0, outStates = 0, size = 0, inStates = 0;
};

// Reads dir/stem.bin, .native, .qemu and .txt and places the image at kCaseBase in m.
inline CaseImage loadCaseImage(Machine& m, const std::string& dir, const std::string& stem) {
    const std::vector<mh::u8> image = bytesOf(dir + "/" + stem + ".bin");
    CaseImage c{bytesOf(dir + "/" + stem + ".native"), bytesOf(dir + "/" + stem + ".qemu"), linesOf(dir + "/" + stem + ".txt")};
    if (image.size() < 20) {
        ADD_FAILURE() << stem << ".bin has no header";
        return c;
    }
    mh::u32* const header[] = {&c.entry, &c.count, &c.outStates, &c.size, &c.inStates};
    for (int k = 0; k < 5; ++k) std::memcpy(header[k], image.data() + 4 * k, 4);
    EXPECT_EQ(c.native.size(), size_t{c.count} * c.size);
    EXPECT_EQ(c.qemu.size(), c.native.size());
    EXPECT_EQ(c.listing.size(), c.count);
    if (c.native.size() != size_t{c.count} * c.size || c.qemu.size() != c.native.size() || c.listing.size() != c.count)
        c.count = 0;
    m.memory.map(kCaseBase, c.outStates - kCaseBase + c.count * c.size);
    m.memory.writeBlock(kCaseBase, image.data(), static_cast<mh::u32>(image.size()));
    return c;
}

// Runs every case and compares its output record with the processor's; qemu is a second
// reference, and where it departs from the processor the processor holds. difference(k, a, b)
// tells how records a and b of case k differ, "" when they agree.
template <class Difference>
void expectEveryCaseMatches(Machine& m, const CaseImage& c, Difference difference) {
    int failures = 0, qemuDeviations = 0;
    std::vector<mh::u8> mine(c.size);
    for (mh::u32 k = 0; k < c.count; ++k) {
        m.cpu.call(c.entry, {k});
        m.memory.readBlock(c.outStates + k * c.size, mine.data(), c.size);
        const mh::u8* native = c.native.data() + size_t{k} * c.size;
        const mh::u8* qemu = c.qemu.data() + size_t{k} * c.size;
        const std::string vsNative = difference(k, mine.data(), native);
        if (!vsNative.empty() && ++failures <= 40) ADD_FAILURE() << "case " << k << " (" << c.listing[k] << "): " << vsNative;
        if (const std::string vsQemu = difference(k, mine.data(), qemu); !vsQemu.empty()) {
            EXPECT_FALSE(difference(k, native, qemu).empty()) << "case " << k << " (" << c.listing[k] << "): " << vsQemu;
            ++qemuDeviations;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << c.count << " cases";
    testing::Test::RecordProperty("cases", static_cast<int>(c.count));
    testing::Test::RecordProperty("qemuDeviations", qemuDeviations);
}

}  // namespace modhost_test
