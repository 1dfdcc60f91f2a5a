// The disc images mkdisc writes, read back byte by byte: header, main program, the file table
// of nested directories, the files' data and the sparse padding.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/elf32.h"
#include "common/run_command.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;
using fixture::be32;

namespace {

// Runs the mkdisc program on small input files and reads the images back. Tests create inputs with
// put, run the tool through mkdisc, which returns the exit status and keeps the error text in
// err_, and then check header fields directly and the file table through filesOf. Everything lives
// under dir_, which is initialised from folder_, so folder_ has to be declared first.
class MkdiscTest : public ::testing::Test {
protected:

    fs::path put(const std::string& rel, const std::string& text) {
        fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(fixture::writeFileBytes(p.string(), {text.begin(), text.end()}));
        return p;
    }
    // Exit status of mkdisc run with the arguments; its error text lands in err_.
    int mkdisc(const std::string& args) {
        // The arguments go through the shell unquoted, so a caller has to quote any value with a
        // space, such as the disc name.
        std::string cmd = std::string(MKDISC) + " " + args + " 2>" + (dir_ / "err").string();
        const int code = zprxtest::runCommand(cmd);
        std::vector<std::uint8_t> err;
        fixture::readFileBytes((dir_ / "err").string(), err);
        // The text is replaced on each run, so err_ belongs to the latest call only.
        err_.assign(err.begin(), err.end());
        return code;
    }

    zprxtest::TemporaryFolder folder_{"zprx-mkdisc"};
    fs::path dir_ = folder_.path();
    std::string err_;
};

// Every file of an image by its full path, walked the way the table's "next" indices say.
std::map<std::string, std::string> filesOf(const std::vector<std::uint8_t>& image) {
    // The header holds the table's offset at 0x424 and its size at 0x428.
    std::uint32_t fst = be32(&image[0x424]), size = be32(&image[0x428]);
    const std::uint8_t* t = &image[fst];
    // Entries are 12 bytes long. The root entry's last word is the number of entries, itself
    // included, and the names start right after the last entry.
    std::uint32_t count = be32(t + 8);
    const char* names = reinterpret_cast<const char*>(t + count * 12);
    EXPECT_LE(count * 12, size);
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::uint32_t, std::string>> open;   // end index, prefix
    // The walk starts behind the root. A directory covers the entries below its end index, so one
    // ending at 3 is closed before entry 3 is named; nested directories can end together, hence
    // the loop.
    for (std::uint32_t i = 1; i < count; ++i) {
        while (!open.empty() && open.back().first <= i) open.pop_back();
        const std::uint8_t* e = t + i * 12;
        // The first byte of an entry is its kind and the other three are the name's offset, so the
        // kind is masked off.
        std::string path = (open.empty() ? "" : open.back().second) + (names + (be32(e) & 0xFFFFFF));
        if (e[0]) {
            // For a directory the last word is the index after its contents; for a file it is the
            // length.
            open.push_back({be32(e + 8), path + "/"});
        } else {
            std::uint32_t offset = be32(e + 4), length = be32(e + 8);
            EXPECT_EQ(offset % 4, 0u) << path;
            EXPECT_LE(std::uint64_t(offset) + length, image.size()) << path;
            files[path] = std::string(image.begin() + offset, image.begin() + offset + length);
        }
    }
    return files;
}

TEST_F(MkdiscTest, HeaderProgramAndNestedFiles) {
    put("root/opening.bnr", "banner");
    put("root/rel/stage1.rel", "stage one module");
    put("root/rel/deep/er/x.bin", "x");
    // The same file goes in twice by --file: once into new folders Data/Sub, once into rel, which
    // --dir already brings.
    put("extra.bin", "abcde");
    fs::path image = dir_ / "game.iso";
    ASSERT_EQ(mkdisc("-o " + image.string() + " --id GZRE4Q --name 'Zephyrun Test' --dol " GUEST_HELLO_DOL
                     " --dir " + (dir_ / "root").string() + " --file Data/Sub/extra.bin=" + (dir_ / "extra.bin").string() +
                     " --file rel/late.rel=" + (dir_ / "extra.bin").string()),
              0) << err_;
    std::vector<std::uint8_t> bytes, dol;
    ASSERT_TRUE(fixture::readFileBytes(image.string(), bytes));
    ASSERT_TRUE(fixture::readFileBytes(GUEST_HELLO_DOL, dol));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GZRE4Q");
    EXPECT_EQ(be32(&bytes[0x1C]), 0xC2339F3Du);
    // The comparison runs up to the terminator, so the name must be followed by a zero byte.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[0x20]), "Zephyrun Test");
    std::uint32_t dolAt = be32(&bytes[0x420]);
    ASSERT_LE(dolAt + dol.size(), bytes.size());
    EXPECT_TRUE(std::equal(dol.begin(), dol.end(), bytes.begin() + dolAt));

    // A map compares paths and contents, not the order of the table's entries.
    std::map<std::string, std::string> expected = {
        {"opening.bnr", "banner"}, {"rel/stage1.rel", "stage one module"}, {"rel/deep/er/x.bin", "x"},
        {"rel/late.rel", "abcde"}, {"Data/Sub/extra.bin", "abcde"}};
    EXPECT_EQ(filesOf(bytes), expected);
}

TEST_F(MkdiscTest, PadsSparselyToTheSize) {
    put("a.bin", "a");
    fs::path image = dir_ / "big.iso";
    ASSERT_EQ(mkdisc("-o " + image.string() + " --id GZRE4Q --dol " GUEST_HELLO_DOL " --file a.bin=" +
                     (dir_ / "a.bin").string() + " --size 0x1400000"),
              0) << err_;
    EXPECT_EQ(fs::file_size(image), 0x1400000u);
    struct stat st {};
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so the image may occupy fewer than 2048 of them. This
    // needs a file system that supports holes.
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 0x100000u);   // a hole, not 20 MiB of zeros
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(fixture::readFileBytes(image.string(), bytes));
    EXPECT_EQ(filesOf(bytes).at("a.bin"), "a");
}

TEST_F(MkdiscTest, RefusesWhatItCannotWrite) {
    put("a.bin", "a");
    std::string base = "-o " + (dir_ / "x.iso").string() + " --dol " GUEST_HELLO_DOL " ";
    std::string a = (dir_ / "a.bin").string();
    // Each case completes the base command and names a fragment of the expected message. The ID
    // GZRE4 is one character short, x/y would need x to be both file and folder, and a lone slash
    // leaves no name.
    struct { std::string args, error; } cases[] = {
        {"--id GZRE4 ", "6 characters"},
        {"--id GZRE4Q --file x=" + a + " --file X=" + a + " --file x=" + a, "already on the disc"},
        {"--id GZRE4Q --file x=" + a + " --file x/y=" + a, "runs through the file"},
        {"--id GZRE4Q --file /=" + a, "empty disc path"},
        {"--id GZRE4Q --size 100", "more than --size"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(mkdisc(base + c.args), 1) << c.args;
        EXPECT_NE(err_.find(c.error), std::string::npos) << c.args << ": " << err_;
    }
    // A missing required option exits with 2, unlike the status 1 of the refusals above.
    EXPECT_EQ(mkdisc("-o x.iso --id GZRE4Q"), 2);   // no main program
}

}  // namespace
