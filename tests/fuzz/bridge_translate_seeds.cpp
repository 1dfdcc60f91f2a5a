// Writes seeds for the Translator's fuzz target from rows of the classification tests: an
// instruction's bytes, one site's GameCube word, and the bytes a mod wrote over it.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Row {
    const char* name;
    Bytes old;
    std::uint32_t word;
    Bytes written;
    std::uint8_t options;   // inv 1, fpu 2 (then its byte), regs 4 (then the pair)
    Bytes extra;
};

Bytes seed(const Row& r) {
    Bytes b{static_cast<std::uint8_t>(r.old.size())};
    b.insert(b.end(), r.old.begin(), r.old.end());
    b.push_back(0);   // one plain site
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(r.word >> (8 * k)));
    b.push_back(r.options);
    b.insert(b.end(), r.extra.begin(), r.extra.end());
    for (std::size_t k = 0; k < 24; ++k) {
        b.push_back(k < r.written.size() ? r.written[k] : 0xCC);
        b.push_back(k < r.written.size());
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::vector<Row> rows{
        {"je_nopped", {0x74, 0x10}, 0x41820010, {0x90, 0x90}, 0, {}},
        {"je_always_inv", {0x74, 0x10}, 0x41820010, {0xEB, 0x10}, 1, {}},
        {"jne_to_je_fpu", {0x75, 0x10}, 0x41810010, {0x74, 0x10}, 2, {0x45}},
        {"mov_ecx_300", {0xB9, 0x05, 0x00, 0x00, 0x00}, 0x38800005, {0xB9, 0x2C, 0x01, 0x00, 0x00}, 0, {}},
        {"base_edi", {0x8B, 0x46, 0x08}, 0x807F0008, {0x8B, 0x47, 0x08}, 4, {7, 30}},
        {"call_inserted", {0x89, 0x46, 0x08}, 0x907F0008, {0xE8, 0xFB, 0xEF, 0xBF, 0x0D, 0x89, 0x46, 0x08}, 0, {}},
        {"jump_to_mod", {0x89, 0x46, 0x08}, 0x48000010, {0xE9, 0xFB, 0xEF, 0xBF, 0x02}, 0, {}},
        {"store_removed", {0x89, 0x46, 0x08}, 0x907F0008, {0x90, 0x90, 0x90}, 0, {}},
    };
    for (const Row& r : rows) {
        const Bytes b = seed(r);
        std::ofstream(std::string(argv[1]) + "/" + r.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    return 0;
}
