// Reading the command line's input files, bounded and checked before they are read whole.
#pragma once
#include <string>
#include <vector>

#include "recompiler/program.h"

namespace zprrctool {

// The whole file at path into out; false with a message naming the path when it is not a
// regular file, is larger than limit bytes or cannot be read.
bool readInputFile(const std::string& path, zprrc::u64 limit, std::vector<zprrc::u8>& out, std::string& error);

}  // namespace zprrctool
