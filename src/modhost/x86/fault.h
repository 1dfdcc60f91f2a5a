// The exception that stops the mod code running now; its catchers log it with the mod's name
// and the game runs on.
#pragma once
#include <stdexcept>
#include <string>

namespace mh {

struct ModFault : std::runtime_error {
    explicit ModFault(const std::string& text) : std::runtime_error(text) {}
};

// An instruction the interpreter lacks: a ModFault, so every catcher of mod code stops there too.
struct Unimplemented : ModFault {
    explicit Unimplemented(const std::string& text) : ModFault(text) {}
};

}  // namespace mh
