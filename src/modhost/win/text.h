// Text between the host (UTF-8) and the guest (8-bit and UTF-16 little-endian strings), the
// calling guest thread's last-error value, and the clocks.
#pragma once
#include <string>
#include <string_view>

#include "modhost/x86/cpu.h"

namespace mh {

// A surrogate pair is one code point; every other unit, a lone surrogate too, is its own.
std::string utf16ToUtf8(std::u16string_view units);
// Malformed bytes, and a lead byte whose sequence runs past the end, are one unit each.
std::u16string utf8ToUtf16(std::string_view bytes);

// Copy min(size - 1, length) bytes or units and a NUL; nothing for a null buffer or size 0.
// Give the number copied.
u32 putGuestString(u32 buffer, std::string_view text, u32 size);
u32 putGuestWideString(u32 buffer, std::u16string_view text, u32 size);

// The guest's NUL-terminated UTF-16 string at address, at most maxUnits long.
std::u16string readGuestWide(u32 address, u32 maxUnits);

// A name argument of a handler (argument i): an A function's name byte for byte, a W
// function's converted to UTF-8, at most 4096 bytes or units; a null pointer is the empty name.
std::string guestNameArg(const Cpu& c, int i, bool wide);

// Kept at TEB+0x34, as Windows does, so each guest thread has its own.
u32 lastError(const Cpu& c);
void setLastError(Cpu& c, u32 value);

// The host's system clock as a FILETIME (100 ns units since 1601).
u64 fileTimeNow();
// The host's monotonic clock, from the mod host's first reading, in whole milliseconds.
u64 steadyMilliseconds();
// Writes the SYSTEMTIME at record (UTC) for seconds since 1970 and a millisecond count.
void putSystemTime(u32 record, u64 seconds, u32 milliseconds);

}  // namespace mh
