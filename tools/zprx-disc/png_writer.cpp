/*
 * Builds a complete PNG file in memory. encodePng lays the pixels out as unfiltered rows,
 * zlibStored wraps those rows in a zlib stream, and chunk frames each part with its length and
 * checksum. As nothing is compressed, the result is slightly larger than the pixel data.
 */
#include "zprx-disc/png_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tools {

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // This is the bit-reversed CRC-32 polynomial, which is why the register shifts right
            // and tests its lowest bit.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBe32(out, std::uint32_t(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks of at most 65535 bytes, with its Adler-32.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    // The zlib header, read as one big-endian number, must be a multiple of 31: 0x7801 is 31 *
    // 991.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs at least once, so empty input still gets the final block that a deflate stream
    // needs.
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The value 1 marks the last block: 100000 bytes give a block of 65535 with 0, then one of
        // 34465 with 1.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // Stored blocks put the length low byte first, followed by its complement: 34465 is 0x86A1
        // and becomes A1 86 5E 79.
        z.push_back(std::uint8_t(n)), z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n)), z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    // The second sum adds the already updated first one, so the order matters: a single byte 1
    // gives a = 2 and b = 2.
    for (std::uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    putBe32(z, b << 16 | a);
    return z;
}

}  // namespace

std::vector<std::uint8_t> encodePng(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, std::uint32_t(width));
    putBe32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});   // 8 bits a channel, RGBA, no interlace
    chunk(out, "IHDR", header);
    // Each row: filter type 0, then its pixels as they lie in memory.
    std::vector<std::uint8_t> raw;
    // One filter byte and four bytes a pixel for each row: a 2 x 2 picture takes 2 * 9 = 18.
    raw.reserve(std::size_t(height) * (std::size_t(width) * 4 + 1));
    for (std::int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto* row = reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t(y) * width);
        raw.insert(raw.end(), row, row + std::size_t(width) * 4);
    }
    chunk(out, "IDAT", zlibStored(raw));
    chunk(out, "IEND", {});
    return out;
}

}  // namespace tools
