// Reading and loading the main program, and the boot block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "boot_fixture.h"
#include "common/temp_folder.h"
#include "runtime/core/boot.h"
#include "runtime/core/dol.h"

namespace {

using namespace rt;
namespace fs = std::filesystem;

void put32(std::vector<u8>& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}

// A DOL with one text section (4 bytes 11 22 33 44) and one data section.
std::vector<u8> makeDol(u32 textAddr = 0x80003100, u32 dataAddr = 0x80004000) {
    std::vector<u8> d(0x108, 0);
    put32(d, 0x00, 0x100);
    put32(d, 0x48, textAddr);
    put32(d, 0x90, 4);
    put32(d, 0x1C, 0x104);   // data 0
    put32(d, 0x48 + 0x1C, dataAddr);
    put32(d, 0x90 + 0x1C, 4);
    put32(d, 0xD8, 0x80005000);
    put32(d, 0xDC, 0x20);
    put32(d, 0xE0, 0x80003100);
    const u8 bytes[] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
    std::memcpy(d.data() + 0x100, bytes, 8);
    return d;
}

// Each test's files live in a folder of its own, removed with everything in it afterwards.
struct Dol : ::testing::Test {
    void SetUp() override {
        boot_fixture::install();
        std::memset(g_mem, 0, kHostMemSize);
    }

    std::string tempFile(const std::string& name, const std::vector<u8>& bytes) const {
        const std::string p = (folder / name).string();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }

    const zprxtest::TemporaryFolder folder{"zprx-boot"};
    const std::string dir = folder.path().string();
};

TEST_F(Dol, LoadsSectionsZeroesBssAndGivesTheEntry) {
    std::memset(hostp(0x80005000), 0x5A, 0x40);
    u32 entry = 0;
    ASSERT_TRUE(loadDol(makeDol(), entry));
    EXPECT_EQ(entry, 0x80003100u);
    EXPECT_EQ(rd32(0x80003100), 0x11223344u);
    EXPECT_EQ(rd32(0x80004000), 0xAABBCCDDu);
    EXPECT_EQ(rd32(0x8000501C), 0u);
    EXPECT_EQ(rd32(0x80005020), 0x5A5A5A5Au);   // past the BSS
}

TEST_F(Dol, SectionInTheLockedCache) {
    u32 entry;
    ASSERT_TRUE(loadDol(makeDol(0xE0000010), entry));
    EXPECT_EQ(rd32(0xE0000010), 0x11223344u);
    EXPECT_EQ(std::memcmp(g_mem + kLockedCache + 0x10, "\x11\x22\x33\x44", 4), 0);
    EXPECT_FALSE(loadDol(makeDol(0xE0003FFE), entry));   // must fit the 16 KiB cache
}

TEST_F(Dol, Refused) {
    u32 entry = 0x1234;
    EXPECT_FALSE(loadDol(std::vector<u8>(255, 0), entry));
    std::vector<u8> past = makeDol();
    put32(past, 0x90, 9);   // text 0 runs past the file's end
    EXPECT_FALSE(loadDol(past, entry));
    EXPECT_FALSE(loadDol(makeDol(0x817FFFFD), entry));   // ends above main memory
    // The recompiler's loader refuses the same: a section that wraps past 0xFFFFFFFF, one
    // between main memory and its next mirror.
    EXPECT_FALSE(loadDol(makeDol(0xFFFFFFFE), entry));
    EXPECT_FALSE(loadDol(makeDol(0x81800000), entry));
    std::vector<u8> bss = makeDol();
    put32(bss, 0xD8, 0x817FFFF0);   // BSS runs past main memory
    EXPECT_FALSE(loadDol(bss, entry));
    EXPECT_EQ(rd32(0x80004000), 0u);   // a refused DOL leaves guest memory alone
    EXPECT_EQ(entry, 0x1234u);
    EXPECT_TRUE(loadDol(makeDol(0x817FFFFC), entry));    // ends exactly at main memory's end
    EXPECT_EQ(rd32(0x817FFFFC), 0x11223344u);
}

TEST_F(Dol, EmptySectionIsSkippedWhateverItsOffset) {
    std::vector<u8> d = makeDol();
    put32(d, 0x04, 0xFFFFFF00);   // text 1: size 0, offset far out
    put32(d, 0x4C, 0x90000000);
    u32 entry;
    EXPECT_TRUE(loadDol(d, entry));
}

TEST_F(Dol, ReadFromDiscImage) {
    std::vector<u8> disc(0x800, 0);
    put32(disc, 0x420, 0x600);
    std::vector<u8> dol = makeDol();
    std::memcpy(disc.data() + 0x600, dol.data(), dol.size());
    disc.resize(0x600 + dol.size() + 0x40);
    std::string p = tempFile("disc.iso", disc);
    std::vector<u8> out;
    ASSERT_TRUE(readDolFromDisc(p, out));
    EXPECT_EQ(out, dol);   // the length is the largest section end

    disc.resize(0x600 + dol.size() - 1);   // the last section's bytes are cut off
    p = tempFile("short.iso", disc);
    EXPECT_FALSE(readDolFromDisc(p, out));

    std::vector<u8> huge(0x800, 0);
    put32(huge, 0x420, 0x400);
    put32(huge, 0x400, 0xFFFFFFF0);   // offset + size past 4 GiB
    put32(huge, 0x400 + 0x90, 0x100);
    p = tempFile("huge.iso", huge);
    EXPECT_FALSE(readDolFromDisc(p, out));
    EXPECT_FALSE(readDolFromDisc("/nonexistent/disc.iso", out));
}

TEST_F(Dol, ReadFile) {
    std::string p = tempFile("file.bin", {1, 2, 3});
    std::vector<u8> out{9};
    ASSERT_TRUE(readFile(p, out));
    EXPECT_EQ(out, (std::vector<u8>{1, 2, 3}));
    EXPECT_FALSE(readFile("/nonexistent/file", out));
}

// What cannot be a DOL is refused before it is read: a folder, a device without end, a file
// larger than main memory, and a disc image whose program claims more than that.
TEST_F(Dol, ReadsAreBounded) {
    std::vector<u8> out;
    EXPECT_FALSE(readFile(dir, out));
    EXPECT_FALSE(readFile("/dev/zero", out));
    std::string big = tempFile("big.dol", {0});
    fs::resize_file(big, kMaxDolSize + 1);
    EXPECT_FALSE(readFile(big, out));
    fs::resize_file(big, kMaxDolSize);
    EXPECT_TRUE(readFile(big, out));
    EXPECT_EQ(out.size(), kMaxDolSize);

    // A sparse image of 5 GiB whose DOL has a 4 GiB section inside it.
    std::vector<u8> disc(0x800, 0);
    put32(disc, 0x420, 0x400);
    put32(disc, 0x400, 0x800);
    put32(disc, 0x400 + 0x90, 0xFFFFF000);
    std::string image = tempFile("sparse.iso", disc);
    fs::resize_file(image, 5ull << 30);
    EXPECT_FALSE(readDolFromDisc(image, out));
    EXPECT_FALSE(readDolFromDisc(dir, out));
}

TEST_F(Dol, BootBlockFromTheDiscOrTheGameId) {
    BootBlock none = bootBlockFor("");
    EXPECT_EQ(std::memcmp(none.data(), "GZRE4Q", 6), 0);
    EXPECT_TRUE(std::all_of(none.begin() + 6, none.end(), [](u8 b) { return b == 0; }));

    std::vector<u8> image(64);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i + 1);
    BootBlock disc = bootBlockFor(tempFile("boot.iso", image));
    EXPECT_TRUE(std::equal(disc.begin(), disc.end(), image.begin()));
    BootBlock shortImage = bootBlockFor(tempFile("tiny.iso", {7, 8}));
    EXPECT_EQ(shortImage[0], 7);
    EXPECT_EQ(shortImage[1], 8);
    EXPECT_EQ(shortImage[2], 0);
    BootBlock missing = bootBlockFor("/nonexistent/disc.iso");
    EXPECT_TRUE(std::all_of(missing.begin(), missing.end(), [](u8 b) { return b == 0; }));

    writeBootBlock(disc);
    EXPECT_TRUE(std::equal(disc.begin(), disc.begin() + 0x1C, hostp(0x80000000)));
    const std::pair<u32, u32> words[] = {
        {0x8000001C, 0xC2339F3D}, {0x80000020, 0x0D15EA5E}, {0x80000024, 1}, {0x80000028, 0x01800000},
        {0x8000002C, 3}, {0x80000030, 0}, {0x80000034, 0x81800000}, {0x80000038, 0}, {0x8000003C, 0},
        {0x800000CC, 0}, {0x800000F0, 0x01800000}, {0x800000F8, 0x09A7EC80}, {0x800000FC, 0x1CF7C580}};
    for (auto [addr, value] : words) EXPECT_EQ(rd32(addr), value) << std::hex << addr;
    EXPECT_EQ(rd16(0x800030E6), 0x8003u);
}

TEST_F(Dol, GuestMemoryHasAReadableTail) {
    // The widest accessor read at the buffer's last byte stays inside the allocation.
    g_mem[kHostMemSize - 1] = 0x12;
    EXPECT_EQ(rd32(0x81FFFFFF) >> 24, 0x12u);
}

}  // namespace
