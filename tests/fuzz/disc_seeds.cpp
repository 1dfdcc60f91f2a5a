// Writes the seed corpus of the disc readers' fuzz targets from the fixtures: a small disc
// image holding main.dol, a REL module plain and packed, a packed texture archive and the
// font, and each of those files alone.
#include <cstdio>
#include <string>

#include "common/elf32.h"
#include "mkdisc/disc_writer.h"
#include "mkprs/prs_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One chunk of each texel format the readers decode, and one they do not.
Bytes textureArchive() {
    Bytes a = {'G', 'V', 'M', 'H', 0, 0, 0, 0};
    const struct { std::uint8_t format, width, height; std::size_t bytes; } chunks[] = {
        {1, 8, 4, 32}, {3, 4, 4, 32}, {4, 6, 6, 128}, {5, 4, 4, 32}, {6, 4, 4, 64}, {14, 8, 8, 32}, {8, 8, 8, 32}};
    for (auto& c : chunks) {
        Bytes chunk = {'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, c.format, 0, c.width, 0, c.height};
        std::uint32_t length = std::uint32_t(8 + c.bytes);
        for (int i = 0; i < 4; ++i) chunk[4 + i] = std::uint8_t(length >> (8 * i));
        for (std::size_t i = 0; i < c.bytes; ++i) chunk.push_back(std::uint8_t(i * 29 + c.format * 7));
        a.insert(a.end(), chunk.begin(), chunk.end());
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: disc_seeds <main.dol> <module.rel> <out folder>\n");
        return 2;
    }
    fixture::DiscContent disc;
    disc.id = "GZRE4Q";
    disc.name = "Zephyrun";
    Bytes rel;
    if (!fixture::readFileBytes(argv[1], disc.dol) || !fixture::readFileBytes(argv[2], rel)) {
        std::fprintf(stderr, "disc_seeds: can't read the fixtures\n");
        return 1;
    }
    std::string out = argv[3];
    Bytes font(16128);
    for (std::size_t i = 0; i < font.size(); ++i) font[i] = std::uint8_t(i % 72 < 36 ? 0x18 << (i % 3) : 0);
    Bytes archive = textureArchive(), packedRel = fixture::prsCompress(rel), packedArt = fixture::prsCompress(archive);
    std::string error;
    Bytes image;
    bool ok = fixture::addDiscFile(disc.root, "rel/stage.rel", rel, error) &&
              fixture::addDiscFile(disc.root, "rel/packed.prs", packedRel, error) &&
              fixture::addDiscFile(disc.root, "art/menu.prs", packedArt, error) &&
              fixture::addDiscFile(disc.root, "efmsgfont_ascii24S.bin", font, error) &&
              fixture::buildDiscImage(disc, image, error);
    if (!ok) {
        std::fprintf(stderr, "disc_seeds: %s\n", error.c_str());
        return 1;
    }
    const std::pair<const char*, const Bytes*> files[] = {
        {"disc.iso", &image}, {"stage.prs", &packedRel}, {"menu.prs", &packedArt}, {"menu.gvm", &archive}, {"font.bin", &font}};
    for (auto& [name, bytes] : files)
        if (!fixture::writeFileBytes(out + "/" + name, *bytes)) {
            std::fprintf(stderr, "disc_seeds: can't write %s/%s\n", out.c_str(), name);
            return 1;
        }
    return 0;
}
