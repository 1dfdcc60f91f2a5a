// The PC executable image from built PE files, damaged ones included, and from the mingw-built
// stand-in of the PC release, compared with objdump's view of its sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "common/run_command.h"
#include "modhost/bridge/pc_image.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

// The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
// closed before the path is returned and can be loaded at once. Binary mode keeps 0x0A bytes from
// being expanded on Windows.
std::string write(const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// One built file and what the reader must make of it. For a refused file the last two fields are
// not looked at and stand as 0.
struct ImageCase {
    const char* what;
    PeFile file;
    bool accepted;
    u32 size;            // of the image
    // A 0 in an accepted case means the section was left out: its place in the image stays zero
    // while the file as a whole is still taken.
    u32 firstSection;    // the image byte at VA 0x1000 (the section's first raw byte is 1)
};

// Starts from the default file, which the first case shows to be accepted, so a case differs from
// a good file only by what its change sets.
PeFile with(std::function<void(PeFile&)> change) {
    PeFile f;
    change(f);
    return f;
}

// Damage to the headers refuses the file, while a bad section only loses its own bytes. The values
// near 4 GiB are there for sums that wrap in 32 bits: 0xFFFFFF00 + 0x200 gives 0x100, which would
// look like an offset inside the file. In the last case the second section's data starts 0x10
// bytes further into the same counting bytes, hence 0x11 where the first section put 1.
const ImageCase kImages[] = {
    {"a valid file of 1024 bytes", PeFile{}, true, 0x3000, 1},
    {"1023 bytes", with([](PeFile& f) { f.fileSize = 1023; f.sections[0].rawSize = 0x1FF; }), false, 0, 0},
    {"no MZ", with([](PeFile& f) { f.mz = false; }), false, 0, 0},
    {"a bad signature", with([](PeFile& f) { f.signature = 0x00004551; }), false, 0, 0},
    {"image base 0x10000000", with([](PeFile& f) { f.imageBase = 0x10000000; }), false, 0, 0},
    {"e_lfanew past the file's end", with([](PeFile& f) { f.peOffset = 0x7FFFFFF0; }), false, 0, 0},
    {"e_lfanew with its header cut by the end", with([](PeFile& f) { f.peOffset = 1000; }), false, 0, 0},
    {"e_lfanew near 4 GiB", with([](PeFile& f) { f.peOffset = 0xFFFFFFF0; }), false, 0, 0},
    {"size of image above the cap", with([](PeFile& f) { f.sizeOfImage = 0xFFFFFFFF; }), true, 0x2C00000, 1},
    {"a section beyond the image", with([](PeFile& f) { f.sections[0].virtualAddress = 0x3000; }), true, 0x3000, 0},
    {"a section cut at the image's end", with([](PeFile& f) { f.sizeOfImage = 0x1100; }), true, 0x1100, 1},
    {"raw data past the file's end", with([](PeFile& f) { f.sections[0].rawSize = 0x201; }), true, 0x3000, 0},
    {"raw data near 4 GiB", with([](PeFile& f) { f.sections[0].rawPointer = 0xFFFFFF00; }), true, 0x3000, 0},
    {"a section table past the file's end", with([](PeFile& f) { f.optionalHeaderSize = 0xFFFF; }), true, 0x3000, 0},
    {"a later section overwrites an earlier one",
     with([](PeFile& f) { f.sections.push_back({0x1000, 0x10, 0x210}); }), true, 0x3000, 0x11},
};

TEST(PcImage, BuiltFilesAreAcceptedOrRefused) {
    for (const ImageCase& c : kImages) {
        const std::vector<u8> file = buildPe(c.file);
        const auto image = mh::readPcImage(file);
        ASSERT_EQ(image.has_value(), c.accepted) << c.what;
        if (!image) continue;
        EXPECT_EQ(image->size(), c.size) << c.what;
        // The index must lie inside the image; an image of 0x1000 bytes or fewer has no such byte.
        if (image->size() > 0x1000) {
            EXPECT_EQ((*image)[0x1000], c.firstSection) << c.what;
        }
        EXPECT_EQ((*image)[0], 0) << c.what;   // headers are not copied
    }
}

TEST(PcImage, ACutSectionEndsAtTheImagesEnd) {
    const auto image = mh::readPcImage(buildPe(with([](PeFile& f) { f.sizeOfImage = 0x1100; })));
    ASSERT_TRUE(image);
    // The section's bytes count up from 1, so offset 0xFF holds 0x100, cut to eight bits. This is
    // the last byte of an image of 0x1100.
    EXPECT_EQ((*image)[0x10FF], static_cast<u8>(0x100));
}

TEST(PcImage, TheHostsImageByteAndASecondLoad) {
    mh::Host h;
    // With no image loaded the answer is -1, which no byte can equal, so a missing byte differs
    // from a zero one.
    EXPECT_EQ(h.pcImageByte(0x00400000), -1);
    const std::string good = write("good.exe", buildPe({}));
    std::string log = logged([&] { EXPECT_TRUE(mh::loadPcImage(h, good)); });
    EXPECT_EQ(log, "[modhost] PC executable image loaded from " + good + "\n");
    // The image covers 0x3000 bytes from 0x00400000, so 0x00402FFF is the last address with a byte
    // and those on either side of the range give -1.
    EXPECT_EQ(h.pcImageByte(0x003FFFFF), -1);
    EXPECT_EQ(h.pcImageByte(0x00400000), 0);
    EXPECT_EQ(h.pcImageByte(0x00401000), 1);
    EXPECT_EQ(h.pcImageByte(0x00401001), 2);
    EXPECT_EQ(h.pcImageByte(0x00402FFF), 0);
    EXPECT_EQ(h.pcImageByte(0x00403000), -1);
    EXPECT_EQ(h.pcImageByte(0xFFFFFFFF), -1);

    // A wrong image base, a missing file and a folder each fail without a log line, and the image
    // loaded before stays in place.
    const std::string bad = write("bad.exe", buildPe(with([](PeFile& f) { f.imageBase = 0x10000000; })));
    log = logged([&] {
        EXPECT_FALSE(mh::loadPcImage(h, bad));
        EXPECT_FALSE(mh::loadPcImage(h, ::testing::TempDir() + "no such file.exe"));
        EXPECT_FALSE(mh::loadPcImage(h, ::testing::TempDir()));
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(h.pcImage.size(), 0x3000u);
    EXPECT_EQ(h.pcImageByte(0x00401000), 1);

    // A later successful load replaces the whole image: the size falls from 0x3000 to 0x1100.
    const std::string other = write("other.exe", buildPe(with([](PeFile& f) { f.sizeOfImage = 0x1100; })));
    logged([&] { EXPECT_TRUE(mh::loadPcImage(h, other)); });
    EXPECT_EQ(h.pcImage.size(), 0x1100u);
}

TEST(PcImage, AFileAbove256MiBIsRefusedUnread) {
    const std::string path = ::testing::TempDir() + "huge.exe";
    {
        // The file starts with a valid header, so its size is what is left to refuse it. The inner
        // block closes the stream before the file is resized.
        std::vector<u8> head = buildPe({});
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), head.size());
    }
    // One byte more than 256 MiB, added by extending the file rather than by writing the data out.
    fs::resize_file(path, (std::uintmax_t{256} << 20) + 1);
    mh::Host h;
    EXPECT_FALSE(mh::loadPcImage(h, path));
    EXPECT_TRUE(h.pcImage.empty());
    fs::remove(path);
}

// objdump -s prints each section's contents as lines " ADDR HEX HEX HEX HEX  ascii".
TEST(PcImage, TheMingwBuiltImageMatchesObjdump) {
    mh::Host h;
    logged([&] { ASSERT_TRUE(mh::loadPcImage(h, PC_EXE)); });
    const std::string command = std::string(PC_OBJDUMP) + " -s '" + PC_EXE + "'";
    const zprxtest::CommandOutput dump = zprxtest::runCommandOutput(command);
    ASSERT_EQ(dump.status, 0) << command;
    std::istringstream lines(dump.output);
    std::size_t compared = 0;
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Contents of section ")) {
            // Sections that lie in memory; .bss-like ones have no contents listed.
            inSection = line.find(".text") != std::string::npos || line.find(".data") != std::string::npos ||
                        line.find(".rdata") != std::string::npos;
            continue;
        }
        if (!inSection || line.size() < 2 || line[0] != ' ') continue;
        // " ADDR GROUP GROUP GROUP GROUP  ascii": the groups end at the first double blank.
        const std::size_t addressEnd = line.find(' ', 1);
        const std::size_t groupsEnd = line.find("  ", addressEnd);
        // The printed address is a full one with the image base included, as pcImageByte expects.
        u32 a = static_cast<u32>(std::stoul(line.substr(1, addressEnd - 1), nullptr, 16));
        std::istringstream groups(line.substr(addressEnd, groupsEnd - addressEnd));
        for (std::string group; groups >> group;) {
            // Two digits make one byte, and the address runs on from group to group: four groups
            // of eight digits move it by 16.
            for (std::size_t k = 0; k + 1 < group.size(); k += 2, ++a) {
                ASSERT_EQ(h.pcImageByte(a), std::stoi(group.substr(k, 2), nullptr, 16)) << std::hex << a;
                ++compared;
            }
        }
    }
    // Keeps the test from passing when no dump line was recognised and so nothing was compared.
    EXPECT_GT(compared, 256u);
}

}  // namespace
