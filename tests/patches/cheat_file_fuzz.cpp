// The cheat file's reader and the menu's UTF-8 walk on arbitrary text: every cheat read has a
// name and fields without tabs or line ends, and every glyph index lies in the font.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/menu/text.h"
#include "runtime/patches/cheats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const rt::Cheat& c : rt::parseCheatList(text)) {
        if (c.name.empty()) std::abort();
        for (const std::string* field : {&c.name, &c.category, &c.description})
            if (field->find_first_of("\t\n") != std::string::npos) std::abort();
        for (rt::u32 g : rt::menu::toGlyphs(c.name))
            if (g >= rt::menu::kAtlasGlyphs) std::abort();
    }
    for (rt::u32 g : rt::menu::toGlyphs(text))
        if (g >= rt::menu::kAtlasGlyphs) std::abort();
    return 0;
}
