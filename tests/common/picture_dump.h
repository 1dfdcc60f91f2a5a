// A picture dump file as the runtime writes it: "RGBA", width, height, the BGRA flag (all
// 32-bit little-endian), then the rows top first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Picture {
    explicit Picture(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        auto word = [&](size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        if (bytes.size() < 16 || std::string(bytes.data(), 4) != "RGBA") return;
        width = word(4), height = word(8), bgra = word(12);
    }
    bool valid() const { return width && bytes.size() == 16 + std::size_t{width} * height * 4; }
    // The pixel at (x, y) of the game's 640 by 480 screen, as R, G, B.
    std::array<int, 3> at(int x, int y) const {
        const std::size_t px = static_cast<std::size_t>(x) * width / 640, py = static_cast<std::size_t>(y) * height / 480;
        const char* p = &bytes[16 + (py * width + px) * 4];
        return {static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]), static_cast<unsigned char>(p[2])};
    }
    std::vector<char> bytes;
    std::uint32_t width = 0, height = 0, bgra = 1;
};
