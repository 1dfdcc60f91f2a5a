// Names of host code addresses for the diagnostics: the function's symbol and, for translated
// main-program code, the guest function's SDK name beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace rt {

// "symbol" or "symbol (SDK name)"; "?" without a symbol. Signal-safe.
void codeName(const platform::CodeModule& module, std::uintptr_t address, char* out, std::size_t size);
// The same after finding the module; "?" outside every mapped file. Signal-safe.
void codeName(std::uintptr_t address, char* out, std::size_t size);
// The file name after the last path separator.
const char* baseName(const char* path);

}  // namespace rt
