// The bridge's number readers, 32-bit on every platform (long's width differs) and defined on
// every input: no form reports an error, and characters after the number are left unread.
#pragma once
#include <cstddef>
#include <string_view>

#include "modhost/x86/types.h"

namespace mh {

// Base 16 with an optional 0x; no digits gives 0, more than 32 bits 0xFFFFFFFF.
u32 readHex(std::string_view text);
// 0x: base 16; a leading 0: base 8; else base 10; clamped as readHex.
u32 readAuto(std::string_view text);
// An optional sign, then base 10 digits; no digits gives 0; clamped to the s32 range.
s32 readDecimal(std::string_view text);
// As the standard strtoul reads base 16 at 32 bits: leading white space, a sign ('-' negates
// modulo 2^32), an optional 0x; more than 32 bits gives 0xFFFFFFFF. *used is how many
// characters the number took (0 when it has no digits).
u32 readStrtoul16(std::string_view text, std::size_t* used);

}  // namespace mh
