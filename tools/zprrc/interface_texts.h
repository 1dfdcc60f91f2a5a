// The game-module interface texts a module build needs beside the generated sources: the
// runtime headers under runtime/ and the module glue, as this program was built with them.
#pragma once
#include "launcher/setup/embedded_files.h"

namespace zprrctool {

using EmbeddedFile = launcher::EmbeddedFile;

extern const EmbeddedFile kInterfaceTexts[];
extern const std::size_t kInterfaceTextsCount;

}  // namespace zprrctool
