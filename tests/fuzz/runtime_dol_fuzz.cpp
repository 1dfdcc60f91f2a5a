// The runtime's program loader on an arbitrary DOL, into guest memory, and its reader of the
// program out of a disc image (the input written as the image file).

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/core/boot.h"
#include "runtime/core/dol.h"
#include "platform/platform.h"

namespace {

// The image file of this process, removed when it ends.
struct ImageFile {
    std::string path = "/tmp/zprx-fuzz-disc-" + std::to_string(platform::currentProcessId()) + ".iso";
    ~ImageFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool memory = rt::allocGuestMemory();
    static const ImageFile imageFile;
    const std::string& image = imageFile.path;
    if (!memory) return 0;
    std::vector<rt::u8> dol(data, data + size);
    rt::u32 entry = 0;
    rt::loadDol(dol, entry);

    if (std::FILE* f = std::fopen(image.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::vector<rt::u8> read;
        if (rt::readDolFromDisc(image, read)) rt::loadDol(read, entry);
    }
    return 0;
}
