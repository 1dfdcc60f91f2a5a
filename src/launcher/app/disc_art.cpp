// The chosen disc image and what the launcher takes from it: the title's background, logo and
// mote art, the menu sheet and the game's font as a glyph atlas.
#include "launcher/app/disc_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

// The cell's pixel for a blurred value of s/9 and an outline of t/9 (s and t 0 to 9): white
// over 85 % black.
struct CellShades {
    std::array<std::uint32_t, 100> pixel;
    CellShades() {
        for (int s = 0; s <= 9; ++s)
            for (int t = 0; t <= 9; ++t) {
                const float b = float(s) / 9.0f, o = float(t) / 9.0f;
                const float m = b + (1 - b) * kOutlineOpacity * o;
                const std::uint8_t c = m > 0 ? byteOf(b / m * 255) : 0;
                pixel[s * 10 + t] = rgba(c, c, c, byteOf(std::clamp(m, 0.0f, 1.0f) * 255));
            }
    }
};

// One cell's working planes, in ninths: the enlarged glyph (0 or 1), the sums across three
// columns, the 3 x 3 blur, the row maxima of the blur over reaches 1, 3 and 4 and the
// outline. The cell sits kTop rows and kLeft columns inside each plane, and its rows are
// worked 16 columns at a time over kSpan columns; everything outside stays 0. Ink starts
// kGlyphMargin pixels inside the cell, further than the blur and the outline reach (1 + 4),
// so no neighbourhood of ink crosses the cell's edge: the blur of every pixel near ink has
// all nine neighbours, and the zeros outside change no sum and no maximum.
struct CellPlanes {
    static constexpr int kTop = 4, kLeft = 16, kSpan = 96, kWidth = 128, kHeight = kAtlasCell + 2 * kTop;
    using Row = std::array<std::uint8_t, kWidth>;
    using Plane = std::array<Row, kHeight>;
    Plane ink{}, across{}, blur{}, reach1{}, reach3{}, reach4{}, outline{};
};
static_assert(kGlyphMargin > 5 && CellPlanes::kSpan >= kAtlasCell && CellPlanes::kLeft >= 5 &&
                  CellPlanes::kLeft + CellPlanes::kSpan + 5 <= CellPlanes::kWidth,
              "the planes' borders must hold every reach of the blur and the outline");

using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr int kLanes = sizeof(Lanes);

Lanes lanesAt(const CellPlanes::Row& row, int x) {
    Lanes v;
    std::memcpy(&v, row.data() + x, sizeof v);
    return v;
}
void putLanes(CellPlanes::Row& row, int x, Lanes v) { std::memcpy(row.data() + x, &v, sizeof v); }
Lanes larger(Lanes a, Lanes b) {
    const Lanes pick = __builtin_convertvector(a > b, Lanes);
    return (a & pick) | (b & ~pick);
}

// The row's lanes over the cell's span, each from the function of its first column.
template <typename F>
void overSpan(CellPlanes::Row& row, F lanes) {
    for (int x = CellPlanes::kLeft; x < CellPlanes::kLeft + CellPlanes::kSpan; x += kLanes) putLanes(row, x, lanes(x));
}

// One glyph's cell: the enlarged glyph, its 3 x 3 blur and the outline as the largest blur
// within a radius of sqrt(18), composited.
void drawGlyphCell(const std::vector<std::uint8_t>& font, int glyph, CellPlanes& p, RgbaImage& atlas,
                   std::int32_t& left, std::int32_t& width) {
    constexpr int N = kAtlasCell, T = CellPlanes::kTop, L = CellPlanes::kLeft;
    static const CellShades shades;
    for (auto& row : p.ink) row.fill(0);
    int first = rt::kGlyphSide, last = -1;
    for (int y = 0; y < rt::kGlyphSide; ++y)
        for (int x = 0; x < rt::kGlyphSide; ++x) {
            if (!rt::fontGlyphBit(font, glyph, x, y)) continue;
            first = std::min(first, x);
            last = std::max(last, x);
            for (int i = 0; i < kGlyphScale; ++i)
                for (int j = 0; j < kGlyphScale; ++j)
                    p.ink[T + kGlyphMargin + kGlyphScale * y + i][L + kGlyphMargin + kGlyphScale * x + j] = 1;
        }
    if (last < 0) {
        left = 0;
        width = 8;
        return;   // no ink: the cell stays transparent
    }
    left = first;
    width = last - first + 1;
    for (int y = T - 1; y <= T + N; ++y) {
        const auto& ink = p.ink[y];
        overSpan(p.across[y], [&](int x) { return lanesAt(ink, x - 1) + lanesAt(ink, x) + lanesAt(ink, x + 1); });
    }
    // The outline reaches across 1, 3, 3, 4, 4, 4, 3, 3 and 1 columns on the rows -4 to 4
    // (dx^2 + dy^2 <= 18): row maxima over reaches 1, 3 and 4, each built on the one before.
    for (int y = T; y < T + N; ++y) {
        overSpan(p.blur[y], [&](int x) {
            return lanesAt(p.across[y - 1], x) + lanesAt(p.across[y], x) + lanesAt(p.across[y + 1], x);
        });
        const auto& blur = p.blur[y];
        overSpan(p.reach1[y], [&](int x) {
            return larger(larger(lanesAt(blur, x - 1), lanesAt(blur, x)), lanesAt(blur, x + 1));
        });
        const auto& r1 = p.reach1[y];
        overSpan(p.reach3[y], [&](int x) {
            return larger(larger(lanesAt(r1, x - 2), lanesAt(r1, x)), lanesAt(r1, x + 2));
        });
        const auto& r3 = p.reach3[y];
        overSpan(p.reach4[y], [&](int x) { return larger(lanesAt(r3, x - 1), lanesAt(r3, x + 1)); });
    }
    const int cellX = (glyph % kAtlasColumns) * N, cellY = (glyph / kAtlasColumns) * N;
    for (int y = T; y < T + N; ++y) {
        overSpan(p.outline[y], [&](int x) {
            const Lanes above = larger(larger(lanesAt(p.reach1[y - 4], x), lanesAt(p.reach3[y - 3], x)),
                                       larger(lanesAt(p.reach3[y - 2], x), lanesAt(p.reach4[y - 1], x)));
            const Lanes below = larger(larger(lanesAt(p.reach4[y + 1], x), lanesAt(p.reach3[y + 2], x)),
                                       larger(lanesAt(p.reach3[y + 3], x), lanesAt(p.reach1[y + 4], x)));
            return larger(larger(above, below), lanesAt(p.reach4[y], x));
        });
        std::uint32_t* out = &atlas.pixels[std::size_t(cellY + y - T) * atlas.width + cellX];
        for (int x = 0; x < N; ++x) out[x] = shades.pixel[p.blur[y][L + x] * 10 + p.outline[y][L + x]];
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
    const auto planes = std::make_unique<CellPlanes>();
    for (int g = 0; g < kFontGlyphs; ++g) drawGlyphCell(font, g, *planes, atlas, left[g], width[g]);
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
    dropTexture(backgroundLayer);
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
