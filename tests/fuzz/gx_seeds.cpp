// Writes seed streams for the GX stream reader's fuzz target: the small frames the test
// programs draw, a frame of every command kind and the kit's extension commands.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void cp(Bytes& b, std::uint8_t reg, std::uint32_t v) { b.push_back(0x08), b.push_back(reg), put(b, v, 4); }
void bp(Bytes& b, std::uint32_t v) { b.push_back(0x61), put(b, v, 4); }
void draw(Bytes& b, std::uint8_t op, std::uint16_t count, std::size_t vertexBytes) {
    b.push_back(op), put(b, count, 2);
    b.insert(b.end(), count * vertexBytes, 0x3F);
}

void write(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];

    Bytes triangles;   // as the frontend's test program draws them
    bp(triangles, 0x4F00FF20), bp(triangles, 0x50006080);
    cp(triangles, 0x50, 1u << 9 | 1u << 13), cp(triangles, 0x70, 0x9u | 1u << 13 | 5u << 14);
    draw(triangles, 0x90, 3, 16), draw(triangles, 0x90, 3, 16);
    write(dir + "/triangles.gx", triangles);

    Bytes kinds;       // every command kind once
    kinds.push_back(0x00), kinds.push_back(0x48);
    cp(kinds, 0x50, 1 | 2u << 9 | 3u << 11 | 1u << 13), cp(kinds, 0x60, 0x5555), cp(kinds, 0x72, 0x80000200u);
    kinds.push_back(0x10), put(kinds, 1u << 16 | 0x1000, 4), put(kinds, 1, 4), put(kinds, 2, 4);
    kinds.push_back(0x20), put(kinds, 0x00040010, 4);
    kinds.push_back(0x40), put(kinds, 0x80100000, 4), put(kinds, 0x40, 4);
    draw(kinds, 0xB2, 2, 1 + 1 + 6 + 2 + 8);
    write(dir + "/kinds.gx", kinds);

    Bytes extensions;  // the kit's own commands
    for (std::uint16_t op : {0x10, 0x30, 0x31, 0x35, 0x36, 0x37, 0x60, 0x61}) {
        static const int sizes[] = {13, 34, 23, 16, 13, 8, 1, 1};
        static int i = 0;
        extensions.push_back(0x50), put(extensions, op, 2);
        extensions.insert(extensions.end(), static_cast<std::size_t>(sizes[i++]), 1);
    }
    write(dir + "/extensions.gx", extensions);
    return 0;
}
