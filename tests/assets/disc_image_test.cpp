// The disc image reader on images written by the fixture writer, some of them patched to show
// the ways an image can be wrong.
#include <gtest/gtest.h>

#include "common/disc_files.h"
#include "runtime/assets/disc_image.h"

namespace {

using namespace testdisc;
using fixture::putBe32;

// The order of the files fixes the order of the table entries, which the listing test expects and
// the damaged-table test patches by number, so a file added in the middle shifts both. x.bin and
// y.bin each lie in one directory only, so that a lookup in the wrong place has to fail.
fixture::DiscContent sampleDisc() {
    fixture::DiscContent c;
    c.id = "GZRE4Q";
    c.name = "Zephyrun";
    c.dol = readBytes(GUEST_HELLO_DOL);
    addFile(c, "opening.bnr", bytesOf("banner"));
    addFile(c, "rel/stage1.rel", bytesOf("stage one"));
    addFile(c, "rel/deep/x.bin", bytesOf("deep x"));
    addFile(c, "other/y.bin", bytesOf("other y"));
    addFile(c, "z.bin", bytesOf("zz"));
    return c;
}

// The table's place is the big-endian word at 0x424 of the header, and the word after it, at
// 0x428, is the table's size. The image must hold at least 0x428 bytes.
std::uint32_t fstOffset(const std::vector<std::uint8_t>& image) { return rt::readBe32(&image[0x424]); }

// One reader serves all the opens of a test, so a test also shows that nothing of an earlier image
// stays behind. Members are destroyed in reverse order, so disc goes before the folder that holds
// its image file.
class DiscImageTest : public ::testing::Test {
protected:
    // Opens the image written to a file; the error text is kept in error.
    bool open(const std::vector<std::uint8_t>& image, std::uint64_t padTo = 0) {
        writeImage(dir / "disc.iso", image, padTo);
        // Cleared first, so that a text left by an earlier failure can't pass for this one's.
        error.clear();
        return disc.open(dir / "disc.iso", error);
    }

    TempFolder dir;
    rt::DiscImage disc;
    std::string error;
};

TEST_F(DiscImageTest, OpenNamesWhatIsWrong) {
    std::vector<std::uint8_t> good = imageOf(sampleDisc());
    EXPECT_FALSE(disc.open(dir / "missing.iso", error));
    EXPECT_EQ(error, "can't open the file");

    // Most cases stand on either side of a limit. At 0x440 bytes the header is whole but the table
    // is cut off, so the error changes. A table needs 12 bytes, its root entry, and may have up to
    // 0x200000; those two cases grow the image to 4 MiB so that only the size limit decides. The
    // offset 0xFFFFFFF0 plus the table's size wraps in 32 bits, which must not make it look inside
    // the image.
    struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        const char* error;   // null: opens
    } cases[] = {
        {"0x43F bytes", [](auto& i) { i.resize(0x43F); }, "too small to be a disc image"},
        {"0x440 bytes", [](auto& i) { i.resize(0x440); }, "damaged disc image (file table)"},
        {"other magic", [](auto& i) { i[0x1F] ^= 1; }, "not a GameCube disc image"},
        {"table of 11", [](auto& i) { putBe32(&i[0x428], 11); }, "damaged disc image (file table)"},
        {"table of 12", [](auto& i) { putBe32(&i[0x428], 12); }, nullptr},
        {"table of 0x200001", [](auto& i) { putBe32(&i[0x428], 0x200001); i.resize(0x400000); },
         "damaged disc image (file table)"},
        {"table of 0x200000", [](auto& i) { putBe32(&i[0x428], 0x200000); i.resize(0x400000); }, nullptr},
        {"table past the end", [](auto& i) { putBe32(&i[0x424], std::uint32_t(i.size() - 8)); },
         "damaged disc image (file table)"},
        {"table offset beyond", [](auto& i) { putBe32(&i[0x424], 0xFFFFFFF0); }, "damaged disc image (file table)"},
    };
    for (auto& c : cases) {
        std::vector<std::uint8_t> image = good;
        c.patch(image);
        bool opened = open(image);
        EXPECT_EQ(opened, c.error == nullptr) << c.what;
        // A std::string must not be compared with a null pointer, so the text is checked for
        // failing cases only.
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST_F(DiscImageTest, HeaderTexts) {
    std::vector<std::uint8_t> image = imageOf(sampleDisc());
    EXPECT_EQ(disc.gameId(), "");
    ASSERT_TRUE(open(image)) << error;
    EXPECT_EQ(disc.gameId(), "GZRE4Q");
    EXPECT_EQ(disc.gameName(), "Zephyrun");
    image[3] = 0;
    std::fill(image.begin() + 0x20, image.begin() + 0x400, 'n');   // a title without its NUL
    ASSERT_TRUE(open(image)) << error;
    // The id is a fixed six bytes, with a NUL inside kept. The literal is split because "\04"
    // would be read as one octal escape, and the length is given because the text would otherwise
    // end at the NUL.
    EXPECT_EQ(disc.gameId(), std::string("GZR\0" "4Q", 6));
    // Without a NUL the name ends with its field: 0x400 - 0x20 = 992 characters.
    EXPECT_EQ(disc.gameName(), std::string(992, 'n'));
    // A failed open forgets the image opened before.
    image.resize(0x100);
    EXPECT_FALSE(open(image));
    EXPECT_EQ(disc.gameId(), "");
    EXPECT_TRUE(disc.listFiles().empty());
}

// Extra slashes and letter case make no difference to a lookup, but each component must be found
// directly in the directory before it: x.bin is in rel/deep, so rel/x.bin fails. A path without a
// component finds nothing.
TEST_F(DiscImageTest, FilesByPath) {
    ASSERT_TRUE(open(imageOf(sampleDisc()))) << error;
    struct {
        const char* path;
        const char* content;   // null: not found
    } cases[] = {
        {"rel/stage1.rel", "stage one"}, {"/rel/stage1.rel", "stage one"}, {"rel//stage1.rel/", "stage one"},
        {"REL/Stage1.REL", "stage one"}, {"rel/deep/x.bin", "deep x"}, {"Other/Y.bin", "other y"},
        {"z.bin", "zz"}, {"opening.bnr", "banner"},
        {"rel", nullptr},                // a directory as the last component
        {"rel/deep", nullptr},
        {"opening.bnr/x", nullptr},      // a file before the last component
        {"y.bin", nullptr},              // only inside a directory that does not match
        {"rel/y.bin", nullptr}, {"rel/x.bin", nullptr}, {"", nullptr}, {"//", nullptr}, {"zz.bin", nullptr},
    };
    for (auto& c : cases) {
        std::vector<std::uint8_t> out;
        bool found = disc.readFile(c.path, out);
        EXPECT_EQ(found, c.content != nullptr) << c.path;
        if (c.content) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.content) << c.path;
        }
    }
}

TEST_F(DiscImageTest, ListingInTableOrder) {
    ASSERT_TRUE(open(imageOf(sampleDisc()))) << error;
    std::vector<std::string> paths;
    for (const rt::DiscFile& f : disc.listFiles()) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opening.bnr", "rel/stage1.rel", "rel/deep/x.bin", "other/y.bin", "z.bin"}));
    std::vector<std::uint8_t> data;
    // A listed path must lead readFile back to the same entry, with as many bytes as the listing
    // says.
    for (const rt::DiscFile& f : disc.listFiles()) {
        ASSERT_TRUE(disc.readFile(f.path, data)) << f.path;
        EXPECT_EQ(data.size(), f.size) << f.path;
    }

    // With no children the table holds the root entry alone, which is not listed itself.
    fixture::DiscContent empty = sampleDisc();
    empty.root.children.clear();
    ASSERT_TRUE(open(imageOf(empty))) << error;
    EXPECT_TRUE(disc.listFiles().empty());
    EXPECT_FALSE(disc.readFile("z.bin", data));
}

TEST_F(DiscImageTest, DamagedTablesReadNothingAndAllocateNothing) {
    std::vector<std::uint8_t> good = imageOf(sampleDisc());
    std::uint32_t fst = fstOffset(good);
    // An entry is 12 bytes: the name word, then at 4 a file's data offset, then at 8 a file's size
    // or, for a directory, the number of the entry after its last. The patches don't move the
    // table, so the offset taken from the good image holds for its copies.
    auto entry = [&](std::vector<std::uint8_t>& i, std::uint32_t n) { return &i[fst + 12 * n]; };
    // Entries: 0 root, 1 opening.bnr, 2 rel, 3 stage1.rel, 4 deep, 5 x.bin, 6 other, 7 y.bin, 8 z.bin.
    std::vector<std::uint8_t> image = good;
    putBe32(entry(image, 8) + 8, 0xFFFFFFFF);               // z.bin of 4 GiB
    // Only two of the banner's six bytes are left inside the image.
    putBe32(entry(image, 1) + 4, std::uint32_t(image.size() - 2));   // the banner runs past the end
    ASSERT_TRUE(open(image)) << error;
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(disc.readFile("z.bin", out));
    EXPECT_FALSE(disc.readFile("opening.bnr", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(disc.readFile("rel/stage1.rel", out));
    EXPECT_EQ(disc.listFiles().size(), 5u);   // the listing itself reads nothing

    // A count whose table size wraps in 32 bits (0x80000000 x 12) is far past the table.
    image = good;
    // The root's last word is the count of entries. 0x80000000 x 12 is 0x600000000, whose low 32
    // bits are 0, so a 32-bit product would pass the size check.
    putBe32(entry(image, 0) + 8, 0x80000000);
    ASSERT_TRUE(open(image)) << error;
    EXPECT_TRUE(disc.listFiles().empty());
    EXPECT_FALSE(disc.readFile("z.bin", out));

    // A directory whose end lies before itself holds nothing; a name outside the string table
    // is empty.
    image = good;
    // With rel ended at once, the entries after it fall to the root, so stage1.rel and deep are
    // listed and found without the prefix.
    putBe32(entry(image, 2) + 8, 0);
    // The top byte stays 0, which marks a file; the low 24 bits are the offset of the name.
    putBe32(entry(image, 7), 0x00FFFFFF);
    ASSERT_TRUE(open(image)) << error;
    std::vector<std::string> paths;
    for (const rt::DiscFile& f : disc.listFiles()) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opening.bnr", "stage1.rel", "deep/x.bin", "other/", "z.bin"}));
    EXPECT_FALSE(disc.readFile("rel/stage1.rel", out));
    EXPECT_TRUE(disc.readFile("stage1.rel", out));
}

TEST_F(DiscImageTest, MainProgram) {
    fixture::DiscContent content = sampleDisc();
    ASSERT_TRUE(open(imageOf(content))) << error;
    std::vector<std::uint8_t> dol;
    ASSERT_TRUE(disc.readDol(dol));
    ASSERT_LE(dol.size(), content.dol.size());   // the file's tail past the last section is padding
    EXPECT_TRUE(std::equal(dol.begin(), dol.end(), content.dol.begin()));
    std::optional<std::uint32_t> length = rt::dolLength(content.dol.data());
    ASSERT_TRUE(length);
    EXPECT_EQ(dol.size(), *length);

    // The length is the section's end, but at least the 0x100 of the header: 0xC0 + 8 = 200 gives
    // 256. An end of exactly 0x1000000 is the longest accepted. 0xFFFFFFF0 + 0x20 would wrap to
    // 0x10 and must be refused.
    struct {
        const char* what;
        std::uint32_t offset, size;   // of text section 0; the others empty
        std::int64_t length;          // -1: refused
    } cases[] = {
        {"ends at 200", 0x100 - 0x40, 8, 256},   // inside the header: at least the header
        {"ends at 0x300", 0x100, 0x200, 0x300},
        {"ends at 16 MiB", 0x100, 0x1000000 - 0x100, 0x1000000},
        {"past 16 MiB", 0x100, 0x1000000, -1},
        {"wraps in 32 bits", 0xFFFFFFF0, 0x20, -1},
    };
    for (auto& c : cases) {
        fixture::DiscContent k = content;
        // A header of zeros leaves the sections empty; the words at 0x00 and 0x90 then give text
        // section 0 its offset and size.
        k.dol.assign(0x100, 0);
        putBe32(&k.dol[0x00], c.offset);
        putBe32(&k.dol[0x90], c.size);
        std::vector<std::uint8_t> image = imageOf(k);
        // The written program is just its header, so the image is padded until the declared length
        // fits. Otherwise the accepted cases would fail at the image's end.
        std::uint64_t room = c.length > 0 ? std::uint64_t(fixture::kDiscDolOffset) + c.length : 0;
        ASSERT_TRUE(open(image, std::max<std::uint64_t>(room, image.size()))) << error;
        bool read = disc.readDol(dol);
        EXPECT_EQ(read, c.length >= 0) << c.what;
        if (read) {
            EXPECT_EQ(std::int64_t(dol.size()), c.length) << c.what;
        }
    }
    // A program reaching past the image's end.
    fixture::DiscContent k = content;
    // 8 MiB is below the 16 MiB limit, and this image is not padded, so its end is what refuses
    // the read.
    putBe32(&k.dol[0x90], 0x800000);
    ASSERT_TRUE(open(imageOf(k))) << error;
    EXPECT_FALSE(disc.readDol(dol));
}

TEST(DiscNames, EqualsNoCase) {
    EXPECT_TRUE(rt::equalsNoCase("Stage1.REL", "stage1.rel"));
    EXPECT_TRUE(rt::equalsNoCase("", ""));
    EXPECT_FALSE(rt::equalsNoCase("", "a"));
    EXPECT_FALSE(rt::equalsNoCase("stage1", "stage1.rel"));
    EXPECT_FALSE(rt::equalsNoCase("[", "{"));   // only letters fold: '[' + 32 is '{'
    // These bytes are 32 apart, as the two cases of a letter are, but bytes above ASCII don't
    // fold.
    EXPECT_FALSE(rt::equalsNoCase("\xC4", "\xE4"));
}

}  // namespace
