// The game's font read from a disc image, and its pixel layout.
#include <gtest/gtest.h>

#include "common/disc_files.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/game_font.h"

namespace {

using namespace testdisc;

class GameFontTest : public ::testing::Test {
protected:
    // A disc holding the font file of the given size (none when 0), opened.
    void openDiscWithFont(std::size_t size) {
        fixture::DiscContent c;
        c.id = "GZRE4Q";
        c.dol = readBytes(GUEST_HELLO_DOL);
        addFile(c, "other.bin", bytesOf("x"));
        if (size) {
            std::vector<std::uint8_t> font(size);
            // A byte's value follows from its position, so the test can work out what the last
            // glyph byte must be without keeping a copy.
            for (std::size_t i = 0; i < size; ++i) font[i] = std::uint8_t(i * 7 + 1);
            // This empty file comes first in the table, so a search by bare name would find it and
            // give no glyphs.
            addFile(c, "font/EFMSGFONT_ascii24S.bin", {});   // only the root's copy counts
            addFile(c, rt::kGameFontFile, font);
        }
        writeImage(dir / "disc.iso", imageOf(c));
        std::string error;
        ASSERT_TRUE(disc.open(dir / "disc.iso", error)) << error;
    }

    TempFolder dir;
    rt::DiscImage disc;
};

// 224 glyphs of 72 bytes make 16128, so one byte less is refused. A longer file is accepted and
// kept whole, tail included.
TEST_F(GameFontTest, NeedsAllGlyphs) {
    struct {
        std::size_t size;
        bool accepted;
    } cases[] = {{0, false}, {16127, false}, {16128, true}, {20000, true}};
    for (auto& c : cases) {
        openDiscWithFont(c.size);
        std::vector<std::uint8_t> font;
        EXPECT_EQ(rt::readGameFont(font, disc), c.accepted) << c.size;
        if (c.accepted) {
            EXPECT_EQ(font.size(), c.size);
            EXPECT_EQ(font[16127], std::uint8_t(16127 * 7 + 1));
        }
    }
}

TEST(GameFont, RowsAreLittleEndianColumnsFromTheLeft) {
    std::vector<std::uint8_t> font(rt::kGameFontMinSize);
    // Glyph 5, row 2: columns 0, 9 and 23; glyph 223, row 23: column 16.
    std::size_t row = 5 * 72 + 2 * 3;
    // Column n is bit n % 8 of the row's byte n / 8: 0x02 in the second byte is 8 + 1 = 9, and
    // 0x80 in the third is 16 + 7 = 23.
    font[row] = 0x01, font[row + 1] = 0x02, font[row + 2] = 0x80;
    // This is byte 16127, the last one of the smallest font.
    font[223 * 72 + 23 * 3 + 2] = 0x01;
    for (int g : {5, 223})
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 24; ++c) {
                // Going through all 576 pixels of both glyphs also shows bits that turn up
                // mirrored or in a neighbouring row.
                bool set = (g == 5 && r == 2 && (c == 0 || c == 9 || c == 23)) || (g == 223 && r == 23 && c == 16);
                EXPECT_EQ(rt::fontGlyphBit(font, g, c, r), set) << g << " " << c << " " << r;
            }
    EXPECT_FALSE(rt::fontGlyphBit(font, 224, 0, 0));   // past the font's end
    // Column 24 must give false, not run on into the next row's first byte.
    EXPECT_FALSE(rt::fontGlyphBit(font, 5, 24, 2));
    EXPECT_FALSE(rt::fontGlyphBit(font, -1, 0, 0));
}

}  // namespace
