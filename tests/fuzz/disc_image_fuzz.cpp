// The disc image reader on an arbitrary file: the header, the file table, every listed file,
// paths through the table and main.dol. Nothing may allocate more than the file holds.
#include <cstdint>

#include "disc_fuzz_file.h"
#include "runtime/assets/disc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rt::DiscImage disc;
    std::string error;
    if (!disc.open(fuzzdisc::writeInput(data, size), error)) return 0;
    disc.gameId();
    disc.gameName();
    std::vector<std::uint8_t> out;
    // What is read lies inside the image.
    auto check = [&](bool read) {
        if (read && out.size() > size) __builtin_trap();
    };
    std::vector<rt::DiscFile> files = disc.listFiles();
    for (std::size_t i = 0; i < files.size() && i < 64; ++i) check(disc.readFile(files[i].path, out));
    for (const char* path : {"main.dol", "/rel//a.rel/", "A/B/C", "efmsgfont_ascii24S.bin"}) check(disc.readFile(path, out));
    check(disc.readDol(out));
    return 0;
}
