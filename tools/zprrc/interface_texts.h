// The game-module interface texts a module build needs beside the generated sources: the
// runtime headers under runtime/ and the module glue, as this program was built with them.
#pragma once
#include <cstddef>

namespace zprrctool {

struct InterfaceText {
    const char* path;  // relative to the build folder, e.g. "runtime/ctx.h"
    const char* text;
};

extern const InterfaceText kInterfaceTexts[];
extern const std::size_t kInterfaceTextCount;

}  // namespace zprrctool
