// The launcher's art from a disc: the bubble sprite, the glyph atlas, the background's tiles,
// and loadDisc on fixture discs written by the project's disc writer.
#include <gtest/gtest.h>

#include <cstring>

#include "app_fixture.h"
#include "art_disc.h"
#include "launcher/app/disc_art.h"

namespace {

using launcher::RgbaImage;
using launchertest::blankFont;
using launchertest::Bytes;
using launchertest::setInk;
using Rgba = std::array<std::uint8_t, 4>;
namespace fs = std::filesystem;

// The four bytes come out in memory order, red first and alpha last, so a test can index [3] for
// alpha. There is no bounds check: x and y must lie inside the image.
Rgba pixelAt(const RgbaImage& image, int x, int y) {
    Rgba p;
    std::memcpy(p.data(), &image.pixels[std::size_t(y) * image.width + x], 4);
    return p;
}

TEST(LauncherBubble, AlphaAtTheRimAndCentre) {
    const RgbaImage bubble = launcher::bubbleImage(0.3f, 0.9f, 1.0f);
    ASSERT_EQ(bubble.width, 64);
    ASSERT_EQ(bubble.height, 64);
    EXPECT_EQ(pixelAt(bubble, 0, 31)[3], 0);     // just beyond 1.05
    EXPECT_EQ(pixelAt(bubble, 4, 31)[3], 184);   // on the rim
    // With 64 pixels a side the centre falls between pixels 31 and 32, so the four pixels around
    // it must be equal. The halves of the colour channels go down: 0.3 * 255 = 76.5 gives 76 and
    // 0.9 * 255 = 229.5 gives 229.
    for (int y : {31, 32})
        for (int x : {31, 32}) EXPECT_EQ(pixelAt(bubble, x, y), (Rgba{76, 229, 255, 6}));
}

// The atlas has 16 cells a row and 14 rows for the 224 glyphs, 84 pixels a side: 16 * 84 = 1344
// and 14 * 84 = 1176. A cell holds the 24 glyph pixels at three times their size, 72, with a
// margin of 6 on each side for the outline.
TEST(LauncherFontAtlas, MetricsAndCells) {
    Bytes font = blankFont();
    setInk(font, 1, 23, 5);   // ink only in the last column
    setInk(font, 2, 0, 0);    // the corner pixel
    for (int y = 0; y < rt::kGlyphSide; ++y)
        for (int x = 0; x < rt::kGlyphSide; ++x) setInk(font, 3, x, y);   // every pixel
    std::array<std::int32_t, 224> left{}, width{};
    const RgbaImage atlas = launcher::fontAtlas(font, left, width);
    ASSERT_EQ(atlas.width, 1344);
    ASSERT_EQ(atlas.height, 1176);
    // A glyph without ink has no extent to measure, yet it gets a width of 8, so a blank still
    // takes up room in a line of text.
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(width[0], 8);
    EXPECT_EQ(left[1], 23);
    EXPECT_EQ(width[1], 1);
    EXPECT_EQ(left[3], 0);
    EXPECT_EQ(width[3], 24);
    // The corner pixel fills cell pixels 6 to 8 both ways: white and opaque inside the block
    // (its centre is blurred over nine inked pixels), black outline around it.
    const int cell2 = 2 * 84;
    EXPECT_EQ(pixelAt(atlas, cell2 + 7, 7), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(atlas, cell2 + 3, 7)[0], 0);
    EXPECT_GT(pixelAt(atlas, cell2 + 3, 7)[3], 0);
    EXPECT_EQ(pixelAt(atlas, cell2 + 15, 7)[3], 0);   // beyond the outline's reach
    // The ink of a full glyph starts at cell pixel 6 and its outline reaches 5 pixels further, to
    // x = 1. Pixel 0 stays clear.
    EXPECT_GT(pixelAt(atlas, 3 * 84 + 1, 40)[3], 0);   // the outline of column 0 reaches x = 1
    EXPECT_EQ(pixelAt(atlas, 3 * 84, 40)[3], 0);
}

// Fully inked glyphs push the outline as far out as it can go. If it touched a cell's edge pixels,
// a larger reach or scale could put one glyph's outline into its neighbour's cell.
TEST(LauncherFontAtlas, NoOutlineLeavesItsCell) {
    Bytes font(rt::kGameFontMinSize, 0xFF);   // every glyph inked all over
    std::array<std::int32_t, 224> left{}, width{};
    const RgbaImage atlas = launcher::fontAtlas(font, left, width);
    for (int g = 0; g < 224; ++g) {
        // The division has to come before the multiplication to give a whole row: glyph 35 is in
        // column 3 and row 2, so its cell starts at 252,168.
        const int x0 = g % 16 * 84, y0 = g / 16 * 84;
        for (int i = 0; i < 84; ++i)
            for (const auto& [x, y] : {std::pair{0, i}, {83, i}, {i, 0}, {i, 83}})
                ASSERT_EQ(pixelAt(atlas, x0 + x, y0 + y)[3], 0) << "glyph " << g << " at " << x << "," << y;
        // Guards against an empty atlas, which would pass the edge checks above without showing
        // anything.
        EXPECT_GT(pixelAt(atlas, x0 + 1, y0 + 42)[3], 0) << g;
    }
}

class LauncherLoadDisc : public launchertest::AppTest {
protected:
    testdisc::TempFolder discs;

    std::string writeDisc(const std::string& name, int titlePictures, std::size_t fontSize,
                          const std::string& id = "GZRE4Q") {
        const fs::path path = discs / name;
        launchertest::writeArtDisc(path, titlePictures, fontSize, id);
        return path.string();
    }

    // loadDisc takes no path, so the setting must be in place before the call. What came of it is
    // then read from the app's fields.
    void load(const std::string& path) {
        app->settings.disc = path;
        app->loadDisc();
    }
};

TEST_F(LauncherLoadDisc, GoodDisc) {
    load(writeDisc("good.iso", 12, rt::kGameFontMinSize));
    EXPECT_TRUE(app->discUsable());
    EXPECT_EQ(app->discProblem, "");
    EXPECT_EQ(app->font.texture.width, 1344);
    EXPECT_EQ(app->font.texture.height, 1176);
    EXPECT_EQ(app->background.width, 640);
    EXPECT_EQ(app->background.height, 1024);
    // All title pictures are 16 wide, so this shows that a logo was loaded but not which picture
    // it is. The menu sheet's 16 does tell: only the seventh menu picture has that width, the
    // other six are 8 wide.
    EXPECT_EQ(app->logo.width, 16);
    EXPECT_EQ(app->menuSheet.width, 16);
    for (const launcher::Texture& art : app->moteArt) EXPECT_NE(art.handle, nullptr);
    EXPECT_TRUE(app->needsBuild);
}

// Pictures 3 to 8 fill a left column 512 wide and a right one of 128. Each picture is larger than
// its tile in some direction or shorter than it, so the cases probe both sides of the borders:
// picture 4 is 300 high but gives way to picture 5 at y = 256, while picture 3 ends at y = 299 and
// leaves the rows down to 511 transparent.
TEST(LauncherBackground, TilesWhereTheyBelong) {
    std::vector<RgbaImage> title(12);
    for (int k = 3; k <= 8; ++k) {
        const int w = k == 3 || k == 6 ? 700 : 200;   // wider than their columns: clipped
        // The picture's number goes into the low byte, which pixelAt returns as red, under full
        // alpha. That way a canvas pixel names the picture it came from.
        title[k] = {w, 300, std::vector<std::uint32_t>(std::size_t(w) * 300, std::uint32_t(0xFF000000u | k))};
    }
    const RgbaImage canvas = launcher::titleBackground(title);
    ASSERT_EQ(canvas.width, 640);
    ASSERT_EQ(canvas.height, 1024);
    struct Case {
        int x, y, picture;
    };
    const Case cases[] = {{0, 0, 3},     {511, 299, 3}, {512, 0, 4},   {639, 255, 4}, {512, 256, 5},
                          {639, 511, 5}, {0, 300, 0},   {0, 512, 6},   {511, 811, 6}, {512, 512, 7},
                          {512, 768, 8}, {639, 1023, 8}, {100, 1000, 0}};
    for (const Case& c : cases) {
        // Picture 0 in a case stands for a spot no picture covers, which must stay fully
        // transparent and not turn opaque black.
        const Rgba expected = c.picture ? Rgba{std::uint8_t(c.picture), 0, 0, 255} : Rgba{0, 0, 0, 0};
        EXPECT_EQ(pixelAt(canvas, c.x, c.y), expected) << c.x << "," << c.y;
    }
}

// One title picture too few drops the background, the logo and the motes together, while the menu
// sheet and the font still load. The disc stays usable, as the title art is not a condition for
// that.
TEST_F(LauncherLoadDisc, ElevenTitlePictures) {
    load(writeDisc("eleven.iso", 11, rt::kGameFontMinSize));
    EXPECT_TRUE(app->discUsable());
    EXPECT_EQ(app->background.handle, nullptr);
    EXPECT_EQ(app->logo.handle, nullptr);
    for (const launcher::Texture& art : app->moteArt) EXPECT_EQ(art.handle, nullptr);
    EXPECT_NE(app->menuSheet.handle, nullptr);
    EXPECT_NE(app->font.texture.handle, nullptr);
}

// A font one byte short leaves the disc unusable without a problem code or a notice. An empty
// discProblem therefore does not mean a usable disc; ask discUsable.
TEST_F(LauncherLoadDisc, ShortFontIsNotReady) {
    load(writeDisc("short.iso", 12, rt::kGameFontMinSize - 1));
    EXPECT_FALSE(app->discUsable());
    EXPECT_EQ(app->discProblem, "");
    EXPECT_EQ(app->notice, "");
    EXPECT_EQ(app->font.texture.handle, nullptr);
}

TEST_F(LauncherLoadDisc, TextFileThenAGoodDisc) {
    const fs::path text = discs / "notes.txt";
    // 4096 bytes are enough to get past the size check, so the file is refused for its content.
    // The good disc loaded afterwards must clear the problem left by this one.
    testdisc::writeBytes(text, testdisc::bytesOf(std::string(4096, 'x')));
    load(text.string());
    EXPECT_EQ(app->discProblem, "wrongdisc");
    EXPECT_EQ(app->notice, "That disc image can't be used: not a GameCube disc image.");
    load(writeDisc("good.iso", 12, rt::kGameFontMinSize));
    EXPECT_EQ(app->discProblem, "");
    EXPECT_TRUE(app->discUsable());
}

// Another game's disc gives the same problem code as a file that is no disc, but no notice. Both
// starting values of needsBuild are tried, since with one alone a load that always set that value
// would pass.
TEST_F(LauncherLoadDisc, AnotherGameKeepsNeedsBuild) {
    for (const bool before : {false, true}) {
        app->needsBuild = before;
        load(writeDisc("other.iso", 12, rt::kGameFontMinSize, "GABE01"));
        EXPECT_EQ(app->discProblem, "wrongdisc");
        EXPECT_EQ(app->notice, "");
        EXPECT_EQ(app->needsBuild, before);
        EXPECT_FALSE(app->discUsable());
    }
}

TEST_F(LauncherLoadDisc, EmptyImageMakesNoTexture) {
    // A width of zero is enough to count as empty, even with a height of 5.
    EXPECT_EQ(launcher::makeTexture(nullptr, RgbaImage{0, 5, {}}).handle, nullptr);   // no renderer reached
    const launcher::Texture t = launcher::makeTexture(app->window, launcher::bubbleImage(1, 1, 1));
    EXPECT_NE(t.handle, nullptr);
    EXPECT_EQ(t.width, 64);
}

}  // namespace
