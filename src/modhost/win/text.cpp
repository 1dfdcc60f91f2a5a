/*
 * Moves text between guest memory and host strings, where wide guest text is UTF-16 and host text
 * is UTF-8. Reads of NUL-terminated text stop at a fixed limit, and the put functions cut the text
 * to the buffer and close it with a NUL. The Windows handlers below build on these helpers: they
 * fetch arguments, convert, store the result in guest memory and finish with returnStdcall, which
 * is given the number of argument words. The last error lives in guest memory too, reached through
 * the calling thread's fs base.
 */
#include "modhost/win/text.h"

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kLongest = 0x100000;   // the most a NUL-terminated guest string is read for
constexpr u32 kTextLimit = 4096;     // the most of a logged text or a name

// Encodes one code point in one to four bytes: 0x20AC becomes E2 82 AC. A lone surrogate is not
// rejected but takes the three-byte form.
void appendUtf8(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The 8-bit or UTF-16 text a handler is given: NUL-terminated for a negative count (the NUL
// then counts), else exactly count elements.
std::string guestBytes(u32 address, s32 count) {
    const Memory& m = host().memory;
    if (count >= 0) {
        std::string s(static_cast<size_t>(count), '\0');
        m.readBlock(address, s.data(), static_cast<u32>(count));
        return s;
    }
    std::string s = m.readString(address, kLongest);
    return s += '\0';
}

std::u16string guestUnits(u32 address, s32 count) {
    // readGuestWide stops before the NUL, so one is added back to be counted and converted with
    // the text.
    if (count < 0) return readGuestWide(address, kLongest) += u'\0';
    std::u16string s;
    for (s32 k = 0; k < count; ++k) s += static_cast<char16_t>(host().memory.rd16(address + 2 * static_cast<u32>(k)));
    return s;
}

std::string loggedText(u32 address, bool wide) {
    if (!address) return {};
    return wide ? utf16ToUtf8(readGuestWide(address, kTextLimit)) : host().memory.readString(address, kTextLimit);
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    for (size_t k = 0; k < units.size(); ++k) {
        u32 cp = units[k];
        // Unsigned subtraction checks both ends of a range in one comparison, as smaller values
        // wrap to huge ones. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired
        // surrogate is encoded alone, and utf8ToUtf16 turns it back into the same unit.
        if (cp - 0xD800 < 0x400 && k + 1 < units.size() && units[k + 1] - 0xDC00u < 0x400) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00u);
            ++k;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    for (size_t k = 0; k < bytes.size();) {
        const u8 lead = static_cast<u8>(bytes[k]);
        // The lead byte gives the sequence length; 0 marks a byte that can't start one, such as
        // 0x80 to 0xBF.
        const size_t length = lead < 0x80 ? 1 : lead - 0xC0u < 0x20 ? 2 : lead - 0xE0u < 0x10 ? 3 : lead - 0xF0u < 8 ? 4 : 0;
        // ASCII, stray bytes and sequences cut off by the end become one unit per byte, so a final
        // lone 0xE9 comes out as U+00E9. The loop still moves on, and no byte past the end is
        // read.
        if (length <= 1 || k + length > bytes.size()) {
            out += static_cast<char16_t>(lead);
            ++k;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        u32 cp = lead & (0x7F >> length);
        for (size_t j = 1; j < length; ++j) cp = cp << 6 | (static_cast<u8>(bytes[k + j]) & 0x3F);
        k += length;
        if (cp > 0xFFFF) {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same step:
            // 0x1F600 >> 10 is 0x7D, giving D83D, and the low ten bits give DE00.
            out += static_cast<char16_t>(0xD7C0 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Size is the whole buffer including the NUL, while the result leaves the NUL out. A null buffer
// or a zero size writes nothing, which also keeps size - 1 from wrapping.
u32 putGuestString(u32 buffer, std::string_view text, u32 size) {
    if (!buffer || !size) return 0;
    const u32 n = std::min<u32>(size - 1, static_cast<u32>(text.size()));
    host().memory.writeBlock(buffer, text.data(), n);
    host().memory.wr8(buffer + n, 0);
    return n;
}

// Size and result count 16-bit units, not bytes: size 4 stores at most three units and the NUL, 8
// bytes in all.
u32 putGuestWideString(u32 buffer, std::u16string_view text, u32 size) {
    if (!buffer || !size) return 0;
    const u32 n = std::min<u32>(size - 1, static_cast<u32>(text.size()));
    for (u32 k = 0; k < n; ++k) host().memory.wr16(buffer + 2 * k, text[k]);
    host().memory.wr16(buffer + 2 * n, 0);
    return n;
}

std::u16string readGuestWide(u32 address, u32 maxUnits) {
    std::u16string s;
    for (u32 k = 0; k < maxUnits; ++k) {
        const u32 unit = host().memory.rd16(address + 2 * k);
        if (!unit) break;
        s += static_cast<char16_t>(unit);
    }
    return s;
}

// A null pointer and an empty string both come back empty, so callers can't tell them apart.
std::string guestNameArg(const Cpu& c, int i, bool wide) {
    const u32 p = arg(c, i);
    if (!p) return {};
    return wide ? utf16ToUtf8(readGuestWide(p, kTextLimit)) : c.memory->readString(p, kTextLimit);
}

// Offset 0x34 of the thread block is where 32-bit Windows keeps the last error, so code that reads
// it through fs sees the same value.
u32 lastError(const Cpu& c) { return c.memory->rd32(c.fsBase + 0x34); }
void setLastError(Cpu& c, u32 value) { c.memory->wr32(c.fsBase + 0x34, value); }

namespace win {

// A count a conversion takes as given: the most a NUL-terminated source is read for, so no
// mod can size a host buffer at will. Above it the call fails with ERROR_INVALID_PARAMETER.
static bool countTooLarge(Cpu& c, u32 count, u32 argumentWords) {
    // Compared as signed so that a negative count, meaning NUL-terminated, passes. When the result
    // is true the call has already been answered, and the handler must return at once.
    if (static_cast<s32>(count) <= static_cast<s32>(kLongest)) return false;
    setLastError(c, 87);
    returnStdcall(c, 0, argumentWords);
    return true;
}

void multiByteToWideChar(Cpu& c) {
    if (countTooLarge(c, arg(c, 4), 6)) return;
    // The code page argument is not consulted: the source is read as UTF-8, with bytes that don't
    // fit it widened one by one.
    const std::u16string units = utf8ToUtf16(guestBytes(arg(c, 3), static_cast<s32>(arg(c, 4))));
    const u32 capacity = arg(c, 6), length = static_cast<u32>(units.size());
    // A capacity of 0 asks for the length needed and writes nothing. For "abc" with a count of -1
    // that is 4, the NUL included.
    if (capacity == 0) return returnStdcall(c, length, 6);
    const u32 n = std::min(capacity, length);
    for (u32 k = 0; k < n; ++k) c.memory->wr16(arg(c, 5) + 2 * k, units[k]);
    returnStdcall(c, n, 6);
}

void wideCharToMultiByte(Cpu& c) {
    if (countTooLarge(c, arg(c, 4), 8)) return;
    const std::u16string units = guestUnits(arg(c, 3), static_cast<s32>(arg(c, 4)));
    std::string bytes;
    if (arg(c, 1) == 65001) {
        bytes = utf16ToUtf8(units);
    } else {
        // For a code page other than 65001 (UTF-8), a unit below 256 becomes the byte of the same
        // value and others become '?', so a surrogate pair gives two of them.
        for (char16_t u : units) bytes += static_cast<char>(u < 256 ? u : '?');
    }
    if (const u32 usedDefault = arg(c, 8)) c.memory->wr32(usedDefault, 0);
    const u32 capacity = arg(c, 6), length = static_cast<u32>(bytes.size());
    if (capacity == 0) return returnStdcall(c, length, 8);
    const u32 n = std::min(capacity, length);
    c.memory->writeBlock(arg(c, 5), bytes.data(), n);
    returnStdcall(c, n, 8);
}

void lstrlenA(Cpu& c) {
    const u32 s = arg(c, 1);
    returnStdcall(c, s ? static_cast<u32>(c.memory->readString(s, kLongest).size()) : 0, 1);
}

void lstrlenW(Cpu& c) {
    const u32 s = arg(c, 1);
    returnStdcall(c, s ? static_cast<u32>(readGuestWide(s, kLongest).size()) : 0, 1);
}

static void outputDebugString(Cpu& c, bool wide) {
    rt::logPrintf("[%s] %s\n", host().modName.c_str(), loggedText(arg(c, 1), wide).c_str());
    returnStdcall(c, 0, 1);
}
void outputDebugStringA(Cpu& c) { outputDebugString(c, false); }
void outputDebugStringW(Cpu& c) { outputDebugString(c, true); }

// No window opens: the text and caption go to the log, and the result 1 (IDOK) lets the mod carry
// on as if the user had confirmed.
static void messageBox(Cpu& c, bool wide) {
    rt::logPrintf("[%s] message box \"%s\": %s\n", host().modName.c_str(), loggedText(arg(c, 3), wide).c_str(),
                  loggedText(arg(c, 2), wide).c_str());
    returnStdcall(c, 1, 4);
}
void messageBoxA(Cpu& c) { messageBox(c, false); }
void messageBoxW(Cpu& c) { messageBox(c, true); }

// Every message is "Error <id>." whatever the flags ask; with FORMAT_MESSAGE_ALLOCATE_BUFFER
// the text goes to a new heap block whose address is stored through the buffer argument.
static void formatMessage(Cpu& c, bool wide) {
    const std::string text = "Error " + std::to_string(static_cast<s32>(arg(c, 3))) + ".\r\n";
    const u32 buffer = arg(c, 5), length = static_cast<u32>(text.size());
    // The text is plain ASCII, so widening it char by char is a correct conversion.
    const std::u16string units(text.begin(), text.end());
    if (arg(c, 1) & 0x100) {
        // The wide block needs two bytes per unit plus two for the NUL: "Error 5." with its line
        // end is 10 units, so 22 bytes. Passing length + 1 below lets the whole text and its NUL
        // fit.
        const u32 block = wide ? host().alloc(2 * length + 2) : host().newString(text);
        if (wide) putGuestWideString(block, units, length + 1);
        c.memory->wr32(buffer, block);
        return returnStdcall(c, length, 7);
    }
    returnStdcall(c, wide ? putGuestWideString(buffer, units, arg(c, 6)) : putGuestString(buffer, text, arg(c, 6)), 7);
}
void formatMessageA(Cpu& c) { formatMessage(c, false); }
void formatMessageW(Cpu& c) { formatMessage(c, true); }

void getLastError(Cpu& c) { returnStdcall(c, lastError(c), 0); }
void setLastErrorHandler(Cpu& c) {
    setLastError(c, arg(c, 1));
    returnStdcall(c, 0, 1);
}

}  // namespace win

}  // namespace mh
