// coop.ini's reader on arbitrary text: what it reads, written and read again, must give the
// same file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/coop/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rt::coop::Settings s;
    rt::coop::readSettingsText(std::string(reinterpret_cast<const char*>(data), size), s);
    if (s.name.size() > 24) std::abort();
    const std::string text = rt::coop::settingsText(s);
    rt::coop::Settings again;
    rt::coop::readSettingsText(text, again);
    if (rt::coop::settingsText(again) != text) std::abort();
    return 0;
}
