// main.dol read from a well-formed disc image whose program is the input.
#include <cstdint>

#include "disc_fuzz_file.h"
#include "mkdisc/disc_writer.h"
#include "runtime/assets/disc_image.h"

// Builds an image around the input, writes it to disk and reopens it, trapping when the reader
// rejects an image the builder accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixture::DiscContent content;
    content.id = "GZRE4Q";
    content.dol.assign(data, data + size);
    std::vector<std::uint8_t> image;
    std::string error;
    if (!fixture::buildDiscImage(content, image, error)) return 0;
    rt::DiscImage disc;
    if (!disc.open(fuzzdisc::writeInput(image.data(), image.size()), error)) __builtin_trap();
    std::vector<std::uint8_t> dol;
    // Refusing the program is fine; an accepted one must span at least the header and not exceed
    // the cap.
    if (disc.readDol(dol) && (dol.size() < rt::kDolHeaderBytes || dol.size() > rt::kMaxDiscDolSize)) __builtin_trap();
    return 0;
}
