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
// The address a stack frame is named by: a return address (every frame but an interrupted
// instruction's own) names the call before it, which may be its function's last instruction.
inline std::uintptr_t callSite(std::uintptr_t frame, bool returnAddress) { return returnAddress ? frame - 1 : frame; }
// The file name after the last path separator.
const char* baseName(const char* path);

}  // namespace rt
