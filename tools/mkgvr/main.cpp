// mkgvr: writes a GVR texture archive of RGBA8 pictures, for test fixtures. Each picture is
// WxH followed by bands of rows, each a vertical gradient between two colours:
//   mkgvr <out.gvr> <W>x<H>:<rows>:<RRGGBBAA>-<RRGGBBAA>[,<rows>:...]...
// Rows past the last band repeat its bottom colour.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/elf32.h"

namespace {

// Colours are packed as 0xRRGGBBAA, so red is the top byte and alpha the lowest.
struct Band {
    int rows;
    unsigned top, bottom;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Band> bands;
};

// Fills p as it reads, so after a false result p may be partly set. Success guarantees sides of 1
// to 1024 and at least one band, which colourAt and appendChunk rely on.
bool parsePicture(const std::string& spec, Picture& p) {
    int used = 0;
    // The return value counts the two numbers alone, so a missing colon would go unnoticed; used
    // is set after the colon has matched and stays 0 otherwise. For "64x32:" it becomes 6, where
    // the bands start.
    if (std::sscanf(spec.c_str(), "%dx%d:%n", &p.width, &p.height, &used) != 2 || used == 0) return false;
    if (p.width < 1 || p.width > 1024 || p.height < 1 || p.height > 1024) return false;
    const char* s = spec.c_str() + used;
    while (*s) {
        Band b;
        int n = 0;
        if (std::sscanf(s, "%d:%8x-%8x%n", &b.rows, &b.top, &b.bottom, &n) != 3 || b.rows < 1) return false;
        p.bands.push_back(b);
        s += n;
        if (*s == ',') ++s;
        else if (*s) return false;
    }
    return !p.bands.empty();
}

unsigned char channel(unsigned colour, int shift) { return static_cast<unsigned char>(colour >> shift); }

// Walks the bands, with start as the first row of the current one, and blends each colour byte
// separately. In a 3-row band from red 0 to red 255, row 1 has f = 0.5 and gives 127.5, rounded to
// 128; row 2 reaches the bottom colour exactly.
unsigned colourAt(const Picture& p, int y) {
    int start = 0;
    for (const Band& b : p.bands) {
        if (y < start + b.rows) {
            // A one-row band has no distance to blend over; it takes its top colour, and the
            // division by zero is avoided.
            const double f = b.rows > 1 ? double(y - start) / (b.rows - 1) : 0;
            unsigned out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const double v = channel(b.top, shift) + f * (channel(b.bottom, shift) - channel(b.top, shift));
                out |= unsigned(v + 0.5) << shift;
            }
            return out;
        }
        start += b.rows;
    }
    return p.bands.back().bottom;
}

// One GVRT chunk of RGBA8 texels in 4 x 4 blocks: alpha and red pairs, then green and blue.
void appendChunk(std::vector<std::uint8_t>& out, const Picture& p) {
    // Sides are rounded up to whole blocks: a 5 x 5 picture takes 2 x 2 blocks, or 256 bytes.
    std::vector<std::uint8_t> texels;
    for (int by = 0; by < (p.height + 3) / 4; ++by)
        for (int bx = 0; bx < (p.width + 3) / 4; ++bx) {
            std::uint8_t block[64] = {};
            for (int i = 0; i < 16; ++i) {
                const int y = by * 4 + i / 4;
                // Rows that pad the last block repeat the bottom row. Columns need no such clamp,
                // since the colour depends on y alone.
                const unsigned c = colourAt(p, y < p.height ? y : p.height - 1);
                block[2 * i] = channel(c, 0);            // A
                block[2 * i + 1] = channel(c, 24);       // R
                block[32 + 2 * i] = channel(c, 16);      // G
                block[32 + 2 * i + 1] = channel(c, 8);   // B
            }
            texels.insert(texels.end(), block, block + 64);
        }
    // Counts the 8 header bytes that follow the length field as well as the texels, so 256 texel
    // bytes give 264. The length is stored low byte first, while width and height are stored high
    // byte first.
    const std::uint32_t length = static_cast<std::uint32_t>(8 + texels.size());
    const std::uint8_t header[16] = {'G', 'V', 'R', 'T', std::uint8_t(length), std::uint8_t(length >> 8),
                                     std::uint8_t(length >> 16), std::uint8_t(length >> 24), 0, 0, 0, 6,
                                     std::uint8_t(p.width >> 8), std::uint8_t(p.width), std::uint8_t(p.height >> 8),
                                     std::uint8_t(p.height)};
    out.insert(out.end(), header, header + 16);
    out.insert(out.end(), texels.begin(), texels.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkgvr <out.gvr> <W>x<H>:<rows>:<RRGGBBAA>-<RRGGBBAA>[,...]...\n");
        return 2;
    }
    // The chunks follow in argument order. The file is written after the last picture has parsed,
    // so a bad argument leaves no partial output.
    std::vector<std::uint8_t> archive = {'G', 'V', 'M', 'H'};
    for (int i = 2; i < argc; ++i) {
        Picture p;
        if (!parsePicture(argv[i], p)) {
            std::fprintf(stderr, "mkgvr: bad picture %s\n", argv[i]);
            return 2;
        }
        appendChunk(archive, p);
    }
    if (!fixture::writeFileBytes(argv[1], archive)) {
        std::fprintf(stderr, "mkgvr: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
