// The game's font from a well-formed disc image whose font file is the input, every byte of it read.
#include <cstdint>

#include "disc_fuzz_file.h"
#include "mkdisc/disc_writer.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/game_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixture::DiscContent content;
    content.id = "GZRE4Q";
    content.dol.assign(256, 0);
    std::string error;
    fixture::addDiscFile(content.root, rt::kGameFontFile, {data, data + size}, error);
    std::vector<std::uint8_t> image, font;
    if (!fixture::buildDiscImage(content, image, error)) return 0;
    rt::DiscImage disc;
    if (!disc.open(fuzzdisc::writeInput(image.data(), image.size()), error)) __builtin_trap();
    if (rt::readGameFont(font, disc) != (size >= rt::kGameFontMinSize)) __builtin_trap();
    // Every row of every glyph and of the one past the last, each at one column (a row's three
    // bytes are read whole for any column), and positions just outside a glyph.
    int set = 0;
    for (int g = 0; g < rt::kGameFontGlyphs + 1; ++g)
        for (int r = 0; r < rt::kGlyphSide; ++r) set += rt::fontGlyphBit(font, g, (g + r) % rt::kGlyphSide, r);
    for (int edge : {-1, rt::kGlyphSide}) {
        if (rt::fontGlyphBit(font, 0, edge, 0) || rt::fontGlyphBit(font, 0, 0, edge)) __builtin_trap();
        if (rt::fontGlyphBit(font, -1, 0, 0)) __builtin_trap();
    }
    return set < 0;
}
