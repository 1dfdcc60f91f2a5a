// The chosen disc image and what the launcher takes from it: the title's background, logo and
// mote art, the menu sheet and the game's font as a glyph atlas.
#include "launcher/app/disc_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/app/app.h"
#include "runtime/assets/game_font.h"
#include "runtime/assets/prs.h"

namespace launcher {

namespace {

constexpr const char* kOwnGameId = "GZRE4Q";
constexpr const char* kTitleArchive = "alphaTitle_e.prs";
constexpr const char* kMenuArchive = "newMenu_e.prs";
constexpr std::size_t kTitlePictures = 12, kMenuPictures = 7;
constexpr std::size_t kLogoPicture = 2, kFirstMotePicture = 9, kMenuSheetPicture = 6;
constexpr float kOutlineOpacity = 0.85f;

std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

std::uint8_t byteOf(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

RgbaImage blankImage(int width, int height) {
    return {width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0)};
}

// Copies the picture row by row from its top-left corner to (x, y), at most `columns` wide,
// clipped to the canvas.
void place(RgbaImage& canvas, const RgbaImage& tile, int x, int y, int columns) {
    const int w = std::min({tile.width, columns, canvas.width - x});
    for (int row = 0; row < tile.height && y + row < canvas.height && w > 0; ++row)
        std::copy_n(tile.pixels.begin() + std::ptrdiff_t(row) * tile.width, w,
                    canvas.pixels.begin() + std::ptrdiff_t(y + row) * canvas.width + x);
}

// The pictures of a PRS-packed texture archive on the disc; none when it is missing.
std::vector<RgbaImage> readArchive(rt::DiscImage& disc, const char* name) {
    std::vector<std::uint8_t> packed;
    if (!disc.readFile(name, packed)) return {};
    return rt::decodeGvrTextures(rt::prsDecompress(packed));
}

// One glyph's cell: the enlarged glyph A, its blur B, the outline O as the largest B within
// a radius of sqrt(18), composited white over 85 % black.
void drawGlyphCell(const std::vector<std::uint8_t>& font, int glyph, RgbaImage& atlas, std::int32_t& left,
                   std::int32_t& width) {
    constexpr int N = kAtlasCell;
    float a[N][N] = {};
    int first = rt::kGlyphSide, last = -1;
    for (int y = 0; y < rt::kGlyphSide; ++y)
        for (int x = 0; x < rt::kGlyphSide; ++x) {
            if (!rt::fontGlyphBit(font, glyph, x, y)) continue;
            first = std::min(first, x);
            last = std::max(last, x);
            for (int i = 0; i < kGlyphScale; ++i)
                for (int j = 0; j < kGlyphScale; ++j)
                    a[kGlyphMargin + kGlyphScale * y + i][kGlyphMargin + kGlyphScale * x + j] = 1;
        }
    if (last < 0) {
        left = 0;
        width = 8;
        return;   // no ink: the cell stays transparent
    }
    left = first;
    width = last - first + 1;
    float b[N][N];
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            float sum = 0;
            int count = 0;
            for (int v = std::max(0, y - 1); v <= std::min(N - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(N - 1, x + 1); ++u, ++count) sum += a[v][u];
            b[y][x] = sum / float(count);
        }
    // The outline's reach across for each row offset -4..4 (dx^2 + dy^2 <= 18), taken as the
    // row maxima over reaches 1, 3 and 4.
    constexpr int kReach[9] = {1, 3, 3, 4, 4, 4, 3, 3, 1};
    float rowMax[5][N][N];
    for (int r : {1, 3, 4})
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                float m = 0;
                for (int u = std::max(0, x - r); u <= std::min(N - 1, x + r); ++u) m = std::max(m, b[y][u]);
                rowMax[r][y][x] = m;
            }
    const int cellX = (glyph % kAtlasColumns) * N, cellY = (glyph / kAtlasColumns) * N;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            float o = 0;
            for (int dy = -4; dy <= 4; ++dy)
                if (y + dy >= 0 && y + dy < N) o = std::max(o, rowMax[kReach[dy + 4]][y + dy][x]);
            const float m = b[y][x] + (1 - b[y][x]) * kOutlineOpacity * o;
            const std::uint8_t c = m > 0 ? byteOf(b[y][x] / m * 255) : 0;
            atlas.pixels[std::size_t(cellY + y) * atlas.width + cellX + x] =
                rgba(c, c, c, byteOf(std::clamp(m, 0.0f, 1.0f) * 255));
        }
}

}  // namespace

RgbaImage bubbleImage(float r, float g, float b) {
    RgbaImage image = blankImage(kBubbleSide, kBubbleSide);
    for (int y = 0; y < kBubbleSide; ++y)
        for (int x = 0; x < kBubbleSide; ++x) {
            const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 30.0f;
            const float ring = std::exp(-((d - 0.86f) / 0.1f) * ((d - 0.86f) / 0.1f));
            const float fill = d < 0.9f ? 0.35f * (1 - (1 - d) * (1 - d) * (1 - d)) : 0.0f;
            const float alpha = std::clamp(std::max(fill, ring), 0.0f, 1.0f);
            image.pixels[std::size_t(y) * kBubbleSide + x] =
                rgba(byteOf(r * 255), byteOf(g * 255), byteOf(b * 255), d < 1.05f ? byteOf(alpha * 255) : 0);
        }
    return image;
}

RgbaImage titleBackground(const std::vector<RgbaImage>& title) {
    struct Tile {
        std::size_t picture;
        int x, y, columns;
    };
    static constexpr Tile kTiles[] = {{3, 0, 0, 640},     {4, 512, 0, 128},   {5, 512, 256, 128},
                                      {6, 0, 512, 640},   {7, 512, 512, 128}, {8, 512, 768, 128}};
    RgbaImage canvas = blankImage(kBackgroundWidth, kBackgroundHeight);
    for (const Tile& tile : kTiles) place(canvas, title[tile.picture], tile.x, tile.y, tile.columns);
    return canvas;
}

RgbaImage fontAtlas(const std::vector<std::uint8_t>& font, std::array<std::int32_t, 224>& left,
                    std::array<std::int32_t, 224>& width) {
    RgbaImage atlas = blankImage(kAtlasWidth, kAtlasHeight);
    for (int g = 0; g < kFontGlyphs; ++g) drawGlyphCell(font, g, atlas, left[g], width[g]);
    return atlas;
}

Texture makeTexture(platform::Window* window, const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return {};
    void* handle = platform::createImageTexture(window, image.width, image.height, image.pixels.data());
    if (!handle) return {};
    return {handle, float(image.width), float(image.height)};
}

void App::dropTexture(Texture& texture) {
    platform::destroyTexture(texture.handle);
    texture = {};
}

void App::makeBubbles() {
    constexpr float kColours[3][3] = {{0.3f, 0.9f, 1.0f}, {1.0f, 0.35f, 0.55f}, {0.45f, 0.5f, 1.0f}};
    for (std::size_t k = 0; k < bubbles.size(); ++k)
        bubbles[k] = makeTexture(window, bubbleImage(kColours[k][0], kColours[k][1], kColours[k][2]));
}

void App::loadDisc() {
    dropTexture(background);
    dropTexture(logo);
    dropTexture(menuSheet);
    for (Texture& art : moteArt) dropTexture(art);
    dropTexture(font.texture);
    discProblem.clear();
    if (settings.disc.empty()) return;
    const std::filesystem::path path = utf8Path(settings.disc);
    std::string error;
    if (!disc.open(path, error)) {
        discProblem = "wrongdisc";
        setNotice("That disc image can't be used: " + error + ".");
        return;
    }
    if (disc.gameId() != kOwnGameId) {
        discProblem = "wrongdisc";
        return;
    }
    if (const auto title = readArchive(disc, kTitleArchive); title.size() >= kTitlePictures) {
        background = makeTexture(window, titleBackground(title));
        logo = makeTexture(window, title[kLogoPicture]);
        for (std::size_t k = 0; k < moteArt.size(); ++k) moteArt[k] = makeTexture(window, title[kFirstMotePicture + k]);
    }
    if (const auto menu = readArchive(disc, kMenuArchive); menu.size() >= kMenuPictures)
        menuSheet = makeTexture(window, menu[kMenuSheetPicture]);
    if (rt::readGameFont(font.data, disc)) font.texture = makeTexture(window, fontAtlas(font.data, font.left, font.width));
    needsBuild = Setup::needsBuild(programFolder, path);
}

bool App::discUsable() const { return disc.valid() && discProblem.empty() && font.texture.handle; }

}  // namespace launcher
