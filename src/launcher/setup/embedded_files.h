// The files the launcher carries byte for byte: the game-module interface headers and glue
// it writes out for each build, and the recompiler's SDK name map and patch-point list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher {

struct EmbeddedFile {
  const char* path;      // relative to the work folder, "/" separators
  const char* contents;  // followed by a zero byte that length does not count
  std::uint64_t length;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFilesCount;

// The contents of the row whose path is exactly the argument; empty for any other path.
std::string embeddedText(const std::string& path);

}  // namespace launcher
