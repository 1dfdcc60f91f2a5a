/*
 * Finds a carried file by linear search and copies it by its stored length, so zero bytes inside
 * survive.
 */
#include "launcher/setup/embedded_files.h"

namespace launcher {

std::string embeddedText(const std::string& path) {
  for (std::size_t i = 0; i < kEmbeddedFilesCount; ++i)
    if (path == kEmbeddedFiles[i].path) return std::string(kEmbeddedFiles[i].contents, kEmbeddedFiles[i].length);
  return {};
}

}  // namespace launcher
