// Any text as mod.ini and as enabled.txt: stored names are lower-case, values and names are
// trimmed, no name is empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modhost/x86/mod_ini.h"

namespace {

bool trimmed(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n";
    return s.empty() || (kBlanks.find(s.front()) == std::string_view::npos && kBlanks.find(s.back()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : mh::parseModIni(text)) {
        for (const char c : name)
            if (c >= 'A' && c <= 'Z') __builtin_trap();
        if (!trimmed(value)) __builtin_trap();
    }
    for (const std::string& name : mh::parseEnabledList(text))
        if (name.empty() || !trimmed(name) || name.find('\n') != std::string::npos) __builtin_trap();
    return 0;
}
