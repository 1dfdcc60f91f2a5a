/*
 * Turns run-length coverage into finished label pictures and keeps one texture per name. A lookup
 * by name feeds the runs to the decoder, whose coverage bytes go to the shader, which widens them
 * into an outline, shifts that into a shade and blends the layers into straight-alpha pixels. Only
 * the last step, making the texture, needs the window; its result stays in the App's label map, so
 * later draws skip the work.
 */
#include "launcher/app/labels.h"

#include <algorithm>
#include <cstring>

#include "launcher/app/app.h"

namespace launcher {

std::vector<std::uint8_t> decodeRuns(const std::uint8_t* runs, std::size_t size, int width, int height) {
    const std::size_t total = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    std::vector<std::uint8_t> coverage;
    coverage.reserve(total);
    // Each pair adds one pixel more than its first byte says: (2, 255) gives three pixels of 255.
    // A run that would pass the total is cut, and an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < size && coverage.size() < total; i += 2)
        coverage.insert(coverage.end(), std::min<std::size_t>(runs[i] + 1u, total - coverage.size()), runs[i + 1]);
    // shadeLabel reads width x height entries without checking, so short data has to be filled up
    // here.
    coverage.resize(total, 0);
    return coverage;
}

namespace {

// The outline's reach: for each row offset -4 to +4, how far the columns go.
constexpr int kOutlineReach[9] = {2, 3, 4, 4, 4, 4, 4, 3, 2};
// The shade is the outline shape moved this far right and down. With the outline's reach of 4 that
// makes 9 pixels, which has to stay within kLabelBorder, 11, or the shade is cut off.
constexpr int kShadeOffset = 5;
constexpr float kShadeStrength = 0.75f;

}  // namespace

RgbaImage shadeLabel(const std::vector<std::uint8_t>& coverage, int width, int height) {
    const int w = width + 2 * kLabelBorder, h = height + 2 * kLabelBorder;
    std::vector<float> p(std::size_t(w) * h, 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[std::size_t(y + kLabelBorder) * w + x + kLabelBorder] = coverage[std::size_t(y) * width + x] / 255.0f;
    // The outline shape: the largest coverage within the rounded square around each pixel,
    // as a row pass per reach followed by a column pass.
    std::array<std::vector<float>, 3> rowMax;   // reaches 2, 3 and 4
    // Index r holds reach r + 2. The nine rows of the outline use only these three reaches, so
    // each row maximum is worked out once and shared.
    for (int r = 0; r < 3; ++r) {
        rowMax[r].assign(p.size(), 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float m = 0;
                for (int dx = std::max(-(r + 2), -x); dx <= r + 2 && x + dx < w; ++dx)
                    m = std::max(m, p[std::size_t(y) * w + x + dx]);
                rowMax[r][std::size_t(y) * w + x] = m;
            }
    }
    std::vector<float> q(p.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float m = 0;
            // The offset picks its row pass through the reach table: dy = -4 has reach 2 and reads
            // rowMax[0], dy = 0 has reach 4 and reads rowMax[2].
            for (int dy = std::max(-4, -y); dy <= 4 && y + dy < h; ++dy)
                m = std::max(m, rowMax[kOutlineReach[dy + 4] - 2][std::size_t(y + dy) * w + x]);
            q[std::size_t(y) * w + x] = m;
        }
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(std::size_t(w) * h, 0);
    const float outline[3] = {0.04f, 0.05f, 0.16f}, shade[3] = {0.02f, 0.03f, 0.1f};
    for (int y = 0; y < h; ++y) {
        // Brightness falls from 1 at the label's top to 0.74 at its bottom; the clamp holds the
        // end values in the border rows.
        const float g = 1 - 0.26f * std::clamp(float(y - kLabelBorder) / float(std::max(height, 1)), 0.0f, 1.0f);
        const float fill[3] = {g, std::min(1.0f, 1.01f * g), std::min(1.0f, 1.06f * g)};
        for (int x = 0; x < w; ++x) {
            const float s = x >= kShadeOffset && y >= kShadeOffset
                                ? kShadeStrength * q[std::size_t(y - kShadeOffset) * w + x - kShadeOffset]
                                : 0.0f;
            const float c = p[std::size_t(y) * w + x], d = q[std::size_t(y) * w + x];
            // The layers are stacked as fill over outline over shade, and each one shows only
            // through what those above leave uncovered.
            const float a1 = d + s * (1 - d), alpha = c + a1 * (1 - c);
            // A fully clear pixel keeps its 0, and the division by alpha below never meets zero.
            if (alpha <= 0) continue;
            std::uint8_t bytes[4];
            for (int k = 0; k < 3; ++k) {
                const float premultiplied = c * fill[k] + (1 - c) * (d * outline[k] + (1 - d) * s * shade[k]);
                bytes[k] = static_cast<std::uint8_t>(std::clamp(premultiplied / alpha, 0.0f, 1.0f) * 255);
            }
            bytes[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255);
            std::uint32_t pixel;
            // Copying the bytes keeps them in the order R, G, B, A in memory on any byte order.
            std::memcpy(&pixel, bytes, 4);
            image.pixels[std::size_t(y) * w + x] = pixel;
        }
    }
    return image;
}

RgbaImage labelImage(std::string_view name) {
    for (const LabelData& label : kLabelTable)
        if (name == label.name)
            return shadeLabel(decodeRuns(label.runs, label.size, label.width, label.height), label.width, label.height);
    return {};
}

const Texture& App::label(const std::string& name) {
    Texture& texture = labels[name];
    // A name asked for the first time has just been inserted with an empty texture, which this
    // test then fills.
    if (!texture.handle) texture = makeTexture(window, labelImage(name));   // a failed one is tried again
    return texture;
}

}  // namespace launcher
