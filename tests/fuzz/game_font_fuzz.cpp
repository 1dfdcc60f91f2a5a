// The game's font from a well-formed disc image whose font file is the input, every pixel read.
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
    int set = 0;
    for (int g = 0; g < rt::kGameFontGlyphs + 1; ++g)
        for (int r = 0; r < rt::kGlyphSide; ++r)
            for (int c = 0; c < rt::kGlyphSide; ++c) set += rt::fontGlyphBit(font, g, c, r);
    return set < 0;
}
