// Extraction of main.dol and the REL modules from fixture discs: plain and packed modules in
// folders and in any letter case, texture archives told apart by their first unpacked bytes,
// and a program digest of names and bytes only.
#include <gtest/gtest.h>

#include "common/disc_files.h"
#include "launcher/setup/extraction.h"
#include "mkprs/prs_encoder.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/sha1.h"

namespace {

using namespace testdisc;
using Bytes = std::vector<std::uint8_t>;

// A texture archive as the game packs its menu art: GVRT chunks of RGB565 texels.
Bytes textureArchive() {
    Bytes a = {'G', 'V', 'M', 'H', 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < 3; ++t) {
        Bytes chunk = {'G', 'V', 'R', 'T', 8, 2, 0, 0, 0, 0, 0, 4, 0, 16, 0, 16};   // length 8 + 512
        for (int i = 0; i < 32 * 16; ++i) chunk.push_back(std::uint8_t(i * (t + 3)));
        a.insert(a.end(), chunk.begin(), chunk.end());
    }
    return a;
}

struct Files {
    Bytes rel = readBytes(STAGE_REL);
    Bytes packedRel = fixture::prsCompress(rel);
    Bytes art = fixture::prsCompress(textureArchive());
    Bytes odd = fixture::prsCompress(rel);
};

// The files in the order given: (disc path, bytes).
fixture::DiscContent discOf(const std::vector<std::pair<std::string, Bytes>>& files) {
    fixture::DiscContent c;
    c.id = "GZRE4Q";
    c.dol = readBytes(GUEST_HELLO_DOL);
    for (auto& [path, bytes] : files) addFile(c, path, bytes);
    return c;
}

std::vector<std::pair<std::string, Bytes>> gameFiles(const Files& f) {
    return {{"stage.rel", f.rel},          {"rel/Boss.REL", f.rel},   {"mod/packed.prs", f.packedRel},
            {"art/menu.prs", f.art},       {"odd/code.Prs", f.odd},   {"readme.txt", bytesOf("text")},
            {".rel", f.rel},               {"banner.bnr", bytesOf("banner")}};
}

struct Extracted {
    launcher::Extraction x;
    std::vector<std::pair<float, std::string>> reports;
    std::vector<std::string> lines;
};

Extracted extract(const fs::path& image, int cancelAtReport = 0) {
    Extracted run;
    std::atomic<bool> cancel{false};
    launcher::StepContext step;
    step.progress = [&](float f, const std::string& m) {
        run.reports.emplace_back(f, m);
        if (int(run.reports.size()) == cancelAtReport) cancel = true;
    };
    step.log = [&](const std::string& line) { run.lines.push_back(line); };
    step.cancel = &cancel;
    run.x = launcher::extractProgram(image, step);
    return run;
}

TEST(Extraction, ModulesOfAFixtureDisc) {
    TempFolder dir;
    Files f;
    ASSERT_TRUE(launcher::looksLikeRel(f.rel));
    fixture::DiscContent content = discOf(gameFiles(f));
    writeImage(dir / "disc.iso", imageOf(content));
    Extracted run = extract(dir / "disc.iso");
    ASSERT_TRUE(run.x.ok) << run.x.error;

    std::optional<std::uint32_t> dolLength = rt::dolLength(content.dol.data());
    ASSERT_TRUE(dolLength);
    EXPECT_EQ(run.x.program, Bytes(content.dol.begin(), content.dol.begin() + *dolLength));
    std::vector<std::string> names;
    for (auto& m : run.x.modules) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"mod_packed_prs.rel", "odd_code.Prs", "rel_Boss.REL", "stage.rel"}));
    EXPECT_EQ(run.x.modules[0].bytes, f.rel);   // unpacked
    EXPECT_EQ(run.x.modules[1].bytes, f.odd);   // a spelling of ".prs" that is not unpacked
    EXPECT_EQ(run.x.modules[2].bytes, f.rel);
    EXPECT_EQ(run.x.modules[3].bytes, f.rel);

    // The digest: each file's name, a zero byte, its length as 8 bytes little-endian and its
    // bytes, main.dol first, then the modules by name.
    Bytes fed;
    auto feed = [&](const std::string& name, const Bytes& bytes) {
        fed.insert(fed.end(), name.begin(), name.end());
        fed.push_back(0);
        for (int i = 0; i < 8; ++i) fed.push_back(std::uint8_t(std::uint64_t(bytes.size()) >> (8 * i)));
        fed.insert(fed.end(), bytes.begin(), bytes.end());
    };
    feed("main.dol", run.x.program);
    for (auto& m : run.x.modules) feed(m.name, m.bytes);
    launcher::Sha1 sha;
    sha.update(fed.data(), fed.size());
    EXPECT_EQ(run.x.digest, sha.hexDigest());

    ASSERT_EQ(run.reports.size(), 6u);   // the start and the five candidates
    EXPECT_EQ(run.reports[0], (std::pair<float, std::string>{0.0f, ""}));
    EXPECT_EQ(run.reports[4].second, "3 code modules found");   // after the texture archive: unchanged
    EXPECT_EQ(run.reports[5], (std::pair<float, std::string>{1.0f, "4 code modules found"}));
    std::string line = "main.dol " + std::to_string(run.x.program.size()) +
                       " bytes, 4 code modules (1 PRS-compressed); program SHA-1 " + run.x.digest;
    EXPECT_EQ(run.lines, std::vector<std::string>{line});
}

TEST(Extraction, DigestDependsOnNamesAndBytesOnly) {
    TempFolder dir;
    Files f;
    std::vector<std::pair<std::string, Bytes>> files = gameFiles(f);
    writeImage(dir / "a.iso", imageOf(discOf(files)));
    std::reverse(files.begin(), files.end());
    fixture::DiscContent reversed = discOf(files);
    reversed.name = "another title";
    writeImage(dir / "b.iso", imageOf(reversed), 4 << 20);
    files[0].second.push_back(0);   // banner.bnr: not part of the program
    writeImage(dir / "c.iso", imageOf(discOf(files)));
    files.back().second.back() ^= 1;   // stage.rel's last byte
    writeImage(dir / "d.iso", imageOf(discOf(files)));

    Extracted a = extract(dir / "a.iso"), b = extract(dir / "b.iso"), c = extract(dir / "c.iso"), d = extract(dir / "d.iso");
    ASSERT_TRUE(a.x.ok && b.x.ok && c.x.ok && d.x.ok);
    EXPECT_EQ(a.x.digest, b.x.digest);
    EXPECT_EQ(a.x.digest, c.x.digest);
    EXPECT_NE(a.x.digest, d.x.digest);
}

TEST(Extraction, FailuresNameTheFile) {
    TempFolder dir;
    Files f;
    fixture::DiscContent content = discOf(gameFiles(f));
    Bytes good = imageOf(content);
    rt::DiscImage disc;
    std::string error;
    writeImage(dir / "good.iso", good);
    ASSERT_TRUE(disc.open(dir / "good.iso", error));
    std::vector<rt::DiscFile> listed = disc.listFiles();
    // The table entry of a file by its path: entries follow the root in the listing's order,
    // with a directory entry before the first file of each folder.
    auto entryOf = [&](Bytes& image, const std::string& path) -> std::uint8_t* {
        std::uint32_t fst = rt::readBe32(&image[0x424]), count = rt::readBe32(&image[fst + 8]);
        for (std::uint32_t i = 1; i < count; ++i) {
            std::uint8_t* e = &image[fst + 12 * i];
            for (const rt::DiscFile& l : listed)
                if (!e[0] && l.path == path && rt::readBe32(e + 4) == l.offset) return e;
        }
        ADD_FAILURE() << path;
        return &image[0];
    };

    // A module running past the image's end.
    Bytes image = good;
    fixture::putBe32(entryOf(image, "rel/Boss.REL") + 8, 0x7FFFFFFF);
    writeImage(dir / "long.iso", image);
    EXPECT_EQ(extract(dir / "long.iso").x.error, "Can't read rel/Boss.REL from the disc image.");

    // A texture archive is only looked at: its tail may lie past the end, the extraction goes on.
    image = good;
    fixture::putBe32(entryOf(image, "art/menu.prs") + 8, 0x7FFFFFFF);
    writeImage(dir / "art.iso", image);
    Extracted art = extract(dir / "art.iso");
    EXPECT_TRUE(art.x.ok) << art.x.error;
    EXPECT_EQ(art.x.modules.size(), 4u);

    // A packed module is read whole.
    image = good;
    fixture::putBe32(entryOf(image, "mod/packed.prs") + 8, 0x7FFFFFFF);
    writeImage(dir / "packed.iso", image);
    EXPECT_EQ(extract(dir / "packed.iso").x.error, "Can't read mod/packed.prs from the disc image.");

    // No program: one whose sections reach past 16 MiB, or no disc at all.
    fixture::DiscContent big = content;
    fixture::putBe32(&big.dol[0x90], 0x1000000);
    writeImage(dir / "big.iso", imageOf(big));
    writeBytes(dir / "text.iso", bytesOf("text"));
    for (const char* name : {"big.iso", "text.iso", "missing.iso"}) {
        Extracted run = extract(dir / name);
        EXPECT_FALSE(run.x.ok);
        EXPECT_EQ(run.x.error, "Can't read the game's program from the disc image.") << name;
    }

    Extracted cancelled = extract(dir / "good.iso", 2);   // after the first candidate
    EXPECT_EQ(cancelled.x.error, launcher::kCancelledText);
    EXPECT_EQ(cancelled.reports.size(), 2u);
}

TEST(Extraction, RelHeaderCheck) {
    Bytes rel = readBytes(STAGE_REL);
    ASSERT_TRUE(launcher::looksLikeRel(rel));
    struct {
        std::size_t at;
        std::uint32_t value;
        bool accepted;
    } cases[] = {
        {0x00, 0, false},  {0x00, 1, true},   {0x00, 4095, true}, {0x00, 4096, false}, {0x04, 1, false},
        {0x08, 1, false},  {0x0C, 1, false},  {0x0C, 2, true},    {0x0C, 63, true},    {0x0C, 64, false},
        {0x10, 64, true},  {0x10, 72, true},  {0x10, 76, true},   {0x10, 68, false},   {0x1C, 0, false},
        {0x1C, 3, true},   {0x1C, 4, false},
    };
    for (auto& c : cases) {
        Bytes b = rel;
        fixture::putBe32(&b[c.at], c.value);
        EXPECT_EQ(launcher::looksLikeRel(b), c.accepted) << std::hex << c.at << " = " << c.value;
    }
    EXPECT_FALSE(launcher::looksLikeRel(std::span(rel).first(63)));
    EXPECT_TRUE(launcher::looksLikeRel(std::span(rel).first(64)));
}

}  // namespace
