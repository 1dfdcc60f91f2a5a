// The mod host's one printf engine: a format and a guest argument list (32-bit x86 cdecl
// layout) to host text, each conversion rendered by the host snprintf.
#pragma once
#include <string>
#include <string_view>

#include "modhost/x86/types.h"

namespace mh {

// The most text one formatting call gives; the rest is dropped.
inline constexpr size_t kFormatLimit = size_t{16} << 20;

// Formats with the arguments read from the guest list at args on. Wide mode (the wide entry
// points) only changes whether c, s and S take narrow or wide arguments; wide text comes out
// as UTF-8, and %n counts bytes of the result.
std::string formatGuest(std::string_view format, u32 args, bool wide);

}  // namespace mh
