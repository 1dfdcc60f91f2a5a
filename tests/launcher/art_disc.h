// Discs of the game with its art for the launcher's tests: GVR archives of solid RGB565
// pictures, PRS-packed, and a font, written by the project's disc writer.
#pragma once
#include <string>
#include <vector>

#include "common/disc_files.h"
#include "mkprs/prs_encoder.h"
#include "runtime/assets/game_font.h"

namespace launchertest {

using Bytes = std::vector<std::uint8_t>;

// A font of 224 empty glyphs; ink set with setInk.
inline Bytes blankFont() { return Bytes(rt::kGameFontMinSize, 0); }
inline void setInk(Bytes& font, int glyph, int x, int y) {
    font[std::size_t(glyph) * rt::kGlyphBytes + std::size_t(y) * 3 + x / 8] |= std::uint8_t(1 << (x % 8));
}

// One RGB565 GVR chunk of a single colour.
inline Bytes solidChunk(std::uint16_t colour, std::uint16_t width, std::uint16_t height) {
    Bytes c = {'G', 'V', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    const std::size_t texels = std::size_t(width) * height;
    const std::uint32_t length = std::uint32_t(8 + texels * 2);
    for (int i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(length >> (8 * i));
    c[12] = std::uint8_t(width >> 8), c[13] = std::uint8_t(width);
    c[14] = std::uint8_t(height >> 8), c[15] = std::uint8_t(height);
    for (std::size_t i = 0; i < texels; ++i) c.push_back(std::uint8_t(colour >> 8)), c.push_back(std::uint8_t(colour));
    return c;
}

inline Bytes packedArchive(const std::vector<Bytes>& chunks) {
    Bytes archive = {'G', 'V', 'M', 'H', 0, 0, 0, 0};
    for (const Bytes& c : chunks) archive.insert(archive.end(), c.begin(), c.end());
    return fixture::prsCompress(archive);
}

// Title picture k's colour: the red channel counts the picture (565: red k).
inline std::uint16_t titleColour(int k) { return std::uint16_t(k << 11); }

// A disc of the game at the path with `titlePictures` title pictures, the seven menu
// pictures and a font of that size whose "A" has one inked pixel.
inline void writeArtDisc(const std::filesystem::path& path, int titlePictures, std::size_t fontSize,
                         const std::string& id = "GZRE4Q") {
    fixture::DiscContent content;
    content.id = id;
    std::vector<Bytes> title;
    for (int k = 0; k < titlePictures; ++k) title.push_back(solidChunk(titleColour(k), 16, 8));
    testdisc::addFile(content, "alphaTitle_e.prs", packedArchive(title));
    std::vector<Bytes> menu(7, solidChunk(0x001F, 8, 8));
    menu[6] = solidChunk(0x07E0, 16, 8);
    testdisc::addFile(content, "newMenu_e.prs", packedArchive(menu));
    Bytes font = blankFont();
    setInk(font, 'A' - 32, 3, 3);
    font.resize(fontSize);
    testdisc::addFile(content, rt::kGameFontFile, font);
    testdisc::writeImage(path, testdisc::imageOf(content));
}

}  // namespace launchertest
