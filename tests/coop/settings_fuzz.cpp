// coop.ini's reader on arbitrary text: the file written from what it read has its 17 lines
// and no more, and after one save reading and saving again changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/coop/settings.h"

static std::string saved(const std::string& text) {
    rt::coop::Settings s;
    rt::coop::readSettingsText(text, s);
    if (s.name.size() > 24) std::abort();
    return rt::coop::settingsText(s);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string first = saved(std::string(reinterpret_cast<const char*>(data), size));
    if (std::count(first.begin(), first.end(), '\n') != 17) std::abort();
    const std::string second = saved(first);
    if (saved(second) != second) std::abort();
    return 0;
}
