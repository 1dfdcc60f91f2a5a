// The map file's reader on any text: every line gives an entry or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modhost/bridge/pcmap_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mh::PcMap map;
    mh::parsePcMapText(std::string_view(reinterpret_cast<const char*>(data), size), map);
    for (const auto& [pc, e] : map.data)
        if (e.elem == 0 || e.size % e.elem != 0) __builtin_trap();
    return 0;
}
