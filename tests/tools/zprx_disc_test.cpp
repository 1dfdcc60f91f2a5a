// zprx-disc on a disc image written by mkdisc: every subcommand, its output and its errors;
// the PNG files it writes are read back with netpbm's pngtopam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/disc_files.h"
#include "common/run_command.h"
#include "mkprs/prs_encoder.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/gvr.h"

namespace {

using namespace testdisc;
using Bytes = std::vector<std::uint8_t>;

// Runs the zprx-disc program through the shell and checks its exit status, output and error text,
// which Result carries. SetUp builds the inputs anew for each test: a module and a texture
// archive, both plain and PRS-compressed, and a disc image holding them that mkdisc writes. The
// tests then compare the tool's results with those input bytes, with the runtime's own decoder, or
// with sha1sum and pngtopam.
struct Result {
    // Stays -1 until a command has run, so an unused result can't pass for success.
    int status = -1;
    std::string out, err;
};

// Quotes a path for the shell, so blanks in it are harmless; the path itself must not contain a
// single quote.
std::string sh(const std::string& s) { return "'" + s + "'"; }

class ZprxDiscTest : public ::testing::Test {
protected:
    Result run(const std::string& command) {
        // Both streams go to fixed files that the next command overwrites, which is why their
        // contents are copied into the result.
        std::string cmd = command + " >" + sh((dir / "out").string()) + " 2>" + sh((dir / "err").string());
        Result r;
        r.status = zprxtest::runCommand(cmd);
        Bytes out = readBytes(dir / "out"), err = readBytes(dir / "err");
        r.out.assign(out.begin(), out.end());
        r.err.assign(err.begin(), err.end());
        return r;
    }
    Result disc(const std::string& args) { return run(std::string(ZPRX_DISC) + " " + args); }

    void SetUp() override {
        rel = readBytes(GUEST_STAGE_REL);
        writeBytes(dir / "stage.rel", rel);
        writeBytes(dir / "stage.prs", fixture::prsCompress(rel));
        archive = {'G', 'V', 'M', 'H', 0, 0, 0, 0};
        auto chunk = [&](std::uint8_t format, std::uint8_t w, std::uint8_t h, std::size_t texelBytes) {
            // After the tag and a length filled in below come the format in the twelfth byte and
            // the width and height as big-endian 16-bit numbers.
            Bytes c = {'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, format, 0, w, 0, h};
            // The length counts the 8 bytes behind it and the texels, and is stored little-endian.
            // The 16x8 CMPR texture has 64 texel bytes, so its length is 72, stored as 48 00 00
            // 00.
            std::uint32_t length = std::uint32_t(8 + texelBytes);
            for (int i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(length >> (8 * i));
            // The bytes vary with position and format, so misplaced blocks or mixed-up textures
            // show in the comparison.
            for (std::size_t i = 0; i < texelBytes; ++i) c.push_back(std::uint8_t(i * 37 + format));
            archive.insert(archive.end(), c.begin(), c.end());
        };
        chunk(14, 16, 8, 2 * 32);   // CMPR
        chunk(8, 8, 8, 32);         // C4: not decoded
        chunk(6, 12, 4, 3 * 64);    // RGBA8, a width that is no multiple of the block
        writeBytes(dir / "menu.gvm", archive);
        writeBytes(dir / "menu.prs", fixture::prsCompress(archive));
        // The chunks alone, packed: the first tag lands among the packer's literals, so the
        // packed bytes hold "GVRT" too.
        tagged = fixture::prsCompress(Bytes(archive.begin() + 8, archive.end()));
        writeBytes(dir / "tagged.prs", tagged);
        image = (dir / "disc.iso").string();
        // The four files cover a plain module, a second one with upper-case letters in its name, a
        // compressed module and a compressed file that is no module.
        Result made = run(std::string(MKDISC) + " -o " + sh(image) + " --id GZRE4Q --name 'Zephyrun Fixture' --dol " +
                          GUEST_HELLO_DOL + " --file rel/stage.rel=" + sh((dir / "stage.rel").string()) +
                          " --file rel/Stage2.REL=" + sh((dir / "stage.rel").string()) +
                          " --file mod/stage3.prs=" + sh((dir / "stage.prs").string()) +
                          " --file art/menu.prs=" + sh((dir / "menu.prs").string()) + " --size 0x300000");
        // A fatal failure in SetUp keeps the test body from running without its image.
        ASSERT_EQ(made.status, 0) << made.err;
    }

    TempFolder dir;
    Bytes rel, archive, tagged;
    std::string image;
};

TEST_F(ZprxDiscTest, InfoListAndCat) {
    Result info = disc("info " + sh(image));
    ASSERT_EQ(info.status, 0) << info.err;
    // An unreadable length becomes 0, which then fails the comparison with the tool's output.
    std::uint32_t dolLength = rt::dolLength(readBytes(GUEST_HELLO_DOL).data()).value_or(0);
    EXPECT_NE(info.out.find("game ID:  GZRE4Q\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("name:     Zephyrun Fixture\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("files:    4\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("main.dol: " + std::to_string(dolLength) + " bytes\n"), std::string::npos) << info.out;

    Result ls = disc("ls " + sh(image));
    ASSERT_EQ(ls.status, 0) << ls.err;
    std::istringstream lines(ls.out);
    std::vector<std::pair<std::uint64_t, std::string>> rows;
    // The loop ends when no further size can be read. Reading by words works because the paths on
    // this disc contain no blanks.
    for (std::uint64_t size; lines >> size;) {
        std::string path;
        lines >> path;
        rows.emplace_back(size, path);
    }
    // The listing gives sizes as stored on the disc, so compressed files count with their packed
    // size.
    std::uint64_t packed = readBytes(dir / "stage.prs").size(), art = readBytes(dir / "menu.prs").size();
    EXPECT_EQ(rows, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {rel.size(), "rel/stage.rel"}, {rel.size(), "rel/Stage2.REL"}, {packed, "mod/stage3.prs"},
                        {art, "art/menu.prs"}}));

    // The path differs from rel/Stage2.REL in case only, and the lookup has to find it.
    Result cat = disc("cat " + sh(image) + " REL/stage2.rel");
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(Bytes(cat.out.begin(), cat.out.end()), rel);
    // rel is a folder, so cat has to fail and name it in the message.
    Result missing = disc("cat " + sh(image) + " rel");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("rel"), std::string::npos);
}

TEST_F(ZprxDiscTest, Sha1MatchesSha1sum) {
    Result ours = disc("sha1 " + sh(image));
    Result theirs = run("sha1sum " + sh(image));
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(theirs.status, 0);
    // The whole line is compared, so the path and spacing must match sha1sum's format as well as
    // the digest.
    EXPECT_EQ(ours.out, theirs.out);
}

TEST_F(ZprxDiscTest, ExtractAndUnpack) {
    fs::path out = dir / "program";
    Result x = disc("extract " + sh(image) + " " + sh(out.string()));
    ASSERT_EQ(x.status, 0) << x.err;
    // Of the four files, menu.prs isn't counted: it unpacks to textures, not to a module.
    EXPECT_NE(x.out.find("3 code modules (1 PRS-compressed); program SHA-1 "), std::string::npos) << x.out;
    EXPECT_EQ(readBytes(out / "rel_stage.rel"), rel);
    EXPECT_EQ(readBytes(out / "rel_Stage2.REL"), rel);
    // Slashes and the dot of .prs become underscores in the name, and the file holds the unpacked
    // module.
    EXPECT_EQ(readBytes(out / "mod_stage3_prs.rel"), rel);
    EXPECT_FALSE(fs::exists(out / "art_menu_prs.rel"));
    Bytes dol = readBytes(out / "main.dol"), original = readBytes(GUEST_HELLO_DOL);
    // The extracted program may be shorter than the source file, so only its own length is
    // compared.
    ASSERT_LE(dol.size(), original.size());
    EXPECT_TRUE(std::equal(dol.begin(), dol.end(), original.begin()));

    Result un = disc("unprs " + sh((dir / "stage.prs").string()));
    ASSERT_EQ(un.status, 0) << un.err;
    EXPECT_EQ(Bytes(un.out.begin(), un.out.end()), rel);
}

// A PAM file's size and RGBA bytes, as pngtopam gives them.
bool readPam(const std::string& pam, int& width, int& height, Bytes& pixels) {
    std::size_t end = pam.find("ENDHDR\n");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    if (pam.rfind("P7\n", 0) != 0 || end == std::string::npos) return false;
    std::istringstream header(pam.substr(0, end));
    std::string key, tuple;
    int depth = 0;
    // Words that aren't one of the four keys, such as MAXVAL and its number, are read and passed
    // over.
    while (header >> key) {
        if (key == "WIDTH") header >> width;
        else if (key == "HEIGHT") header >> height;
        else if (key == "DEPTH") header >> depth;
        else if (key == "TUPLTYPE") header >> tuple;
    }
    // The 7 skipped characters are ENDHDR and its newline; the pixels start right behind them.
    pixels.assign(pam.begin() + end + 7, pam.end());
    return depth == 4 && tuple == "RGB_ALPHA";
}

TEST_F(ZprxDiscTest, TexturesBecomePngFiles) {
    std::vector<rt::GvrTexture> expected = rt::decodeGvrTextures(archive);
    // The undecodable C4 texture keeps its place in the list, so index 2 is the RGBA8 one here and
    // in the file names.
    ASSERT_EQ(expected.size(), 3u);
    const Bytes tag = bytesOf("GVRT");
    // Confirms that the packed bytes do contain the tag; otherwise tagged.prs wouldn't test that
    // packed data is told from plain chunks.
    ASSERT_NE(std::search(tagged.begin(), tagged.end(), tag.begin(), tag.end()), tagged.end());
    for (const char* file : {"menu.prs", "menu.gvm", "tagged.prs"}) {
        // Each input gets its own folder, so pictures from an earlier round can't stand in for
        // missing ones.
        fs::path out = dir / (std::string(file) + ".pictures");
        Result g = disc("gvr " + sh((dir / file).string()) + " " + sh(out.string()));
        ASSERT_EQ(g.status, 0) << g.err;
        // One undecodable texture is reported but doesn't fail the command.
        EXPECT_NE(g.err.find("texture 1 can't be decoded"), std::string::npos) << g.err;
        EXPECT_FALSE(fs::exists(out / "texture_001.png"));
        for (std::size_t i : {0u, 2u}) {
            fs::path png = out / ("texture_00" + std::to_string(i) + ".png");
            // The option asks for an alpha channel in the output, which readPam requires.
            Result pam = run("pngtopam -alphapam " + sh(png.string()));
            ASSERT_EQ(pam.status, 0) << png << ": " << pam.err;
            int width = 0, height = 0;
            Bytes pixels;
            ASSERT_TRUE(readPam(pam.out, width, height, pixels)) << png;
            EXPECT_EQ(width, expected[i].width);
            EXPECT_EQ(height, expected[i].height);
            // Each decoded pixel takes 4 bytes, and they are compared in memory order, which must
            // be red, green, blue, alpha as in the PAM data.
            Bytes want(expected[i].pixels.size() * 4);
            std::memcpy(want.data(), expected[i].pixels.data(), want.size());
            EXPECT_EQ(pixels, want) << png;
        }
    }
}

TEST_F(ZprxDiscTest, ErrorsAreOneLineWithStatusOne) {
    writeBytes(dir / "short.iso", bytesOf("not a disc"));
    struct {
        std::string args, text;
    } cases[] = {
        {"info " + sh((dir / "short.iso").string()), "too small to be a disc image"},
        {"ls " + sh((dir / "missing.iso").string()), "can't open the file"},
        {"extract " + sh((dir / "short.iso").string()) + " " + sh((dir / "x").string()),
         "Can't read the game's program from the disc image."},
        {"gvr " + sh((dir / "stage.rel").string()) + " " + sh((dir / "x").string()), "no GVR texture"},
    };
    for (auto& c : cases) {
        Result r = disc(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args << ": " << r.err;
        // Exactly one newline means the message is a single line, with no usage text behind it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // An unknown subcommand exits with 2, apart from the 1 of a command that fails.
    EXPECT_EQ(disc("frobnicate").status, 2);
}

}  // namespace
