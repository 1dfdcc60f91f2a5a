/*
 * Formats printf-style calls made by guest code. formatGuest walks the format, takes each argument
 * from guest memory through a moving address, and has the host's snprintf render one conversion at
 * a time from a piece rebuilt here, so the guest's format itself never reaches snprintf. Text is
 * gathered as UTF-8 in both modes and becomes UTF-16 only when a wide buffer is written. The entry
 * points at the end fetch format and list from the guest stack, call formatGuest, then write to a
 * buffer or stream and return a count or an error.
 */
#include "modhost/win/printf.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/crt_stdio.h"
#include "modhost/win/handlers.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

constexpr u32 kPiece = 511;        // the most bytes of one rendered number, character or pointer
constexpr u32 kWideRead = 4096;    // the most units of a wide string argument
constexpr u32 kWsprintfSize = 1024;

// One conversion's pieces as the format gives them.
struct Conversion {
    // May also gain a '-' from a negative '*' width.
    std::string flags;
    s64 width = -1, precision = -1;   // -1: not given
    // Matters to the integer conversions only.
    int bits = 32;                    // 8, 16, 32 or 64
    char text = 0;                    // 'h' narrow, 'l' wide, 0 as the mode says
};

// Reads the next argument word and moves the list on.
u32 nextWord(u32& args) {
    const u32 v = host().memory.rd32(args);
    // The caller's own address moves, so conversions use up the list in format order. Characters
    // and shorts take a whole word too.
    args += 4;
    return v;
}

u64 nextQuad(u32& args) {
    const u64 v = host().memory.rd64(args);
    // The list is packed in 4-byte words, so no alignment gap is skipped before an 8-byte value.
    args += 8;
    return v;
}

// A run of decimal digits from k on, saturating far above any field a piece can take.
s64 digits(std::string_view f, size_t& k) {
    s64 v = 0;
    // Capping after every digit keeps the next v * 10 + 9 well inside 64 bits however long the run
    // is. Without digits the result is 0, which is what a lone "." means as a precision.
    for (; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k) v = std::min<s64>(v * 10 + (f[k] - '0'), INT32_MAX);
    return v;
}

// The length prefix at k, moving past it.
void lengthPrefix(std::string_view f, size_t& k, Conversion& c) {
    const std::string_view rest = f.substr(k);
    // Longer prefixes are tested first: if 'l' were taken before "ll", "%lld" would read 32 bits
    // and leave the second 'l' as the conversion.
    if (rest.starts_with("I64")) c.bits = 64, k += 3;
    else if (rest.starts_with("I32")) c.bits = 32, k += 3;
    else if (rest.starts_with("ll")) c.bits = 64, k += 2;
    else if (rest.starts_with("hh")) c.bits = 8, k += 2;
    else if (rest.empty()) return;
    else switch (rest[0]) {
        // The conversion letter is not known yet, so both meanings are recorded: "%hd" uses bits
        // and "%hs" uses text.
        case 'h': c.bits = 16, c.text = 'h', ++k; break;
        case 'j': c.bits = 64, ++k; break;
        // bits stays 32, because long is 32 bits wide on Windows.
        case 'l': case 'w': c.text = 'l', ++k; break;
        case 'z': case 't': case 'I': case 'L': ++k; break;
        default: break;
        }
}

// Whether c, C, s, S or Z takes wide text: the prefix decides, else the mode (S and C take the
// other one); C in narrow mode is always wide.
bool wideText(char conversion, const Conversion& c, bool wide) {
    // This comes before the prefix test, so even "%hC" is wide in narrow mode. In wide mode "%s"
    // is wide, while "%S" and "%hs" are narrow.
    if (conversion == 'C' && !wide) return true;
    if (c.text) return c.text == 'l';
    return conversion == 'S' || conversion == 'C' ? !wide : wide;
}

// "%" + flags + width + precision + suffix, the fields clamped to what the piece can hold.
std::string hostPiece(const Conversion& c, const char* suffix, u64 limit) {
    std::string piece = "%" + c.flags;
    // With a limit of 511, "%99999d" becomes "%511lld", which just fits render's buffer with its
    // NUL.
    if (c.width >= 0) piece += std::to_string(std::min<u64>(static_cast<u64>(c.width), limit));
    if (c.precision >= 0) piece += "." + std::to_string(std::min<u64>(static_cast<u64>(c.precision), limit));
    return piece += suffix;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// T must be exactly the type the piece's suffix names, such as long long for "lld"; the compiler's
// check of non-literal formats is off here. Output beyond kPiece bytes is cut by snprintf.
template <class T>
void render(std::string& out, const std::string& piece, T value) {
    char text[kPiece + 1];
    std::snprintf(text, sizeof text, piece.c_str(), value);
    out += text;
}

void renderText(std::string& out, const Conversion& c, const std::string& s) {
    // Room for the whole string plus 511 bytes of padding. For "abc" the limit is 514, so "%600s"
    // gives 511 blanks and then the text.
    const u64 limit = s.size() + kPiece;
    std::vector<char> text(static_cast<size_t>(limit) + 1);
    std::snprintf(text.data(), text.size(), hostPiece(c, "s", limit).c_str(), s.c_str());
    out += text.data();
}
#pragma GCC diagnostic pop

std::string textArgument(u32 pointer, bool wide) {
    if (!pointer) return "(null)";
    return wide ? utf16ToUtf8(readGuestWide(pointer, kWideRead)) : crtReadString(pointer);
}


}  // namespace

std::string formatGuest(std::string_view f, u32 args, bool wide) {
    std::string out;
    // The limit is tested between pieces only, so the last piece can overshoot it; the resize at
    // the end trims that.
    for (size_t k = 0; k < f.size() && out.size() < kFormatLimit; ++k) {
        if (f[k] != '%') {
            out += f[k];
            continue;
        }
        if (k + 1 < f.size() && f[k + 1] == '%') {
            out += '%';
            ++k;
            continue;
        }
        Conversion c;
        // strchr also finds the terminating zero of its set, hence the extra test that keeps a NUL
        // in the format from counting as a flag.
        ++k;
        while (k < f.size() && std::strchr("-+ #0", f[k]) && f[k]) c.flags += f[k++];
        if (k < f.size() && f[k] == '*') {
            // Held in 64 bits so that negating -2147483648 does not overflow. A negative width
            // means left-justified with the positive width.
            s64 w = static_cast<s32>(nextWord(args));
            if (w < 0) c.flags += '-', w = -w;
            c.width = w;
            ++k;
        } else {
            c.width = digits(f, k);
        }
        if (k < f.size() && f[k] == '.') {
            ++k;
            if (k < f.size() && f[k] == '*') {
                const s32 p = static_cast<s32>(nextWord(args));
                c.precision = p < 0 ? -1 : p;   // as if omitted, as in C
                ++k;
            } else {
                c.precision = digits(f, k);
            }
        }
        lengthPrefix(f, k, c);
        // A format that ends inside a conversion, such as "abc%5", prints nothing for it.
        if (k >= f.size()) break;
        const char conversion = f[k];
        switch (conversion) {
        case 'd': case 'i': {
            s64 v = c.bits == 64 ? static_cast<s64>(nextQuad(args)) : static_cast<s32>(nextWord(args));
            // The whole word has been taken from the list; only its low part counts. For "%hhd",
            // 300 prints as 44.
            if (c.bits == 16) v = static_cast<s16>(v);
            if (c.bits == 8) v = static_cast<s8>(v);
            render(out, hostPiece(c, "lld", kPiece), static_cast<long long>(v));
            break;
        }
        case 'o': case 'u': case 'x': case 'X': {
            u64 v = c.bits == 64 ? nextQuad(args) : nextWord(args);
            if (c.bits == 16) v = static_cast<u16>(v);
            if (c.bits == 8) v = static_cast<u8>(v);
            // The value is already widened, so "ll" fits every size. A 32-bit word is
            // zero-extended: 0xFFFFFFFF under "%x" prints eight f's, not sixteen.
            const char suffix[] = {'l', 'l', conversion, 0};
            render(out, hostPiece(c, suffix, kPiece), static_cast<unsigned long long>(v));
            break;
        }
        case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
            const char suffix[] = {conversion, 0};
            // Always 8 bytes whatever the prefix, since C promotes a float passed through "..." to
            // double.
            render(out, hostPiece(c, suffix, kPiece), std::bit_cast<double>(nextQuad(args)));
            break;
        }
        case 'c': case 'C': {
            const u32 unit = nextWord(args) & 0xFFFF;
            const std::string s = wideText(conversion, c, wide) ? utf16ToUtf8(std::u16string(1, static_cast<char16_t>(unit)))
                                                                : std::string(1, static_cast<char>(unit));
            renderText(out, c, s.c_str());   // a character 0 is the empty text
            break;
        }
        case 's': case 'S': case 'Z':
            renderText(out, c, textArgument(nextWord(args), wideText(conversion, c, wide)));
            break;
        // Flags, width and precision are ignored: 0x1A2B prints as 00001A2B.
        case 'p': render(out, std::string("%08X"), nextWord(args)); break;
        case 'n': host().memory.wr32(nextWord(args), static_cast<u32>(out.size())); break;
        default:
            // An unknown conversion is echoed without its flags, width or prefix and takes no
            // argument for itself: "%5y" prints "%y".
            out += '%';
            out += conversion;
            break;
        }
    }
    if (out.size() > kFormatLimit) out.resize(kFormatLimit);
    return out;
}

// length is the full length in units of the output, even when the text is cut. n includes the NUL,
// so 5 characters fit only from n = 6 on. With always false, text that does not fit leaves the
// buffer untouched.
CrtPut crtPutFormatted(u32 buffer, u32 n, const std::string& text, bool wide, bool always) {
    const std::u16string units = wide ? utf8ToUtf16(text) : std::u16string();
    const u32 length = static_cast<u32>(wide ? units.size() : text.size());
    const bool fits = length < n;
    if (always || fits) {
        if (wide) putGuestWideString(buffer, units, n);
        else putGuestString(buffer, text, n);
    }
    return {length, fits};
}

namespace {

// The formatting entries with guest-buffer output; the format and the argument list are the
// last arguments but one and the last, around the locale.
std::string formatted(const Cpu& c, int formatIndex, bool wide) {
    // The locale at formatIndex + 1 is skipped. The word after it holds the list's address, not
    // the first argument.
    return formatGuest(guestNameArg(c, formatIndex, wide), arg(c, formatIndex + 2), wide);
}

void formatToBuffer(Cpu& c, bool wide) {
    // The 64-bit options fill argument words 1 and 2, which is why the buffer is word 3. Only the
    // low word is read.
    const u32 options = arg(c, 1), buffer = arg(c, 3);
    const std::string text = formatted(c, 5, wide);
    // A null buffer only asks for the length; nothing is written.
    if (!buffer) return returnCdecl(c, static_cast<u32>(crtPutFormatted(0, 0, text, wide, false).length));
    const CrtPut put = crtPutFormatted(buffer, arg(c, 4), text, wide, true);
    // For 10 characters and a count of 8, the result is 10 when this option bit is set and -1
    // otherwise.
    returnCdecl(c, put.fits || (options & 2) ? put.length : 0xFFFFFFFF);
}

void formatToBufferS(Cpu& c, bool wide) {
    const u32 buffer = arg(c, 3), count = arg(c, 4);
    const CrtPut put = crtPutFormatted(buffer, count, formatted(c, 5, wide), wide, false);
    if (put.fits) return returnCdecl(c, put.length);
    // Text that does not fit is not cut but replaced by an empty string, provided there is room
    // for the NUL.
    if (count && buffer) {
        if (wide) c.memory->wr16(buffer, 0);
        else c.memory->wr8(buffer, 0);
    }
    setErrno(c, kErrnoRange);
    returnCdecl(c, 0xFFFFFFFF);
}

void formatToBufferN(Cpu& c, bool wide) {
    const u32 buffer = arg(c, 3), bufferCount = arg(c, 4), maxCount = arg(c, 5);
    // The smaller of the two limits, with the NUL counted: maxCount 4 and bufferCount 10 give n =
    // 5, so at most 4 characters. A maxCount of 0xFFFFFFFF leaves the buffer's size as the only
    // limit.
    const u32 n = maxCount != 0xFFFFFFFF && u64{maxCount} + 1 < bufferCount ? maxCount + 1 : bufferCount;
    const CrtPut put = crtPutFormatted(buffer, n, formatted(c, 6, wide), wide, true);
    returnCdecl(c, put.fits ? put.length : 0xFFFFFFFF);
}

void formatToStream(Cpu& c, bool wide) {
    // The stream gets the same UTF-8 bytes in wide mode as in narrow mode, and the result counts
    // those bytes.
    const std::string text = formatted(c, 4, wide);
    crtWriteStream(arg(c, 3), text.data(), static_cast<u32>(text.size()));
    returnCdecl(c, static_cast<u32>(text.size()));
}

// wsprintfA and wsprintfW write at most 1023 characters and a NUL.
void wsprintf(Cpu& c, bool wide) {
    const u32 buffer = arg(c, 1);
    // The arguments lie on the stack itself: return address at esp, buffer at +4, format at +8,
    // first variable argument at +12. Being variadic, this call leaves the stack to its caller,
    // hence returnCdecl.
    const std::string text = formatGuest(guestNameArg(c, 2, wide), c.esp + 12, wide);
    returnCdecl(c, wide ? putGuestWideString(buffer, utf8ToUtf16(text), kWsprintfSize) : putGuestString(buffer, text, kWsprintfSize));
}

}  // namespace

namespace crt {

void stdio_common_vsprintf(Cpu& c) { formatToBuffer(c, false); }
void stdio_common_vswprintf(Cpu& c) { formatToBuffer(c, true); }
void stdio_common_vsprintf_s(Cpu& c) { formatToBufferS(c, false); }
void stdio_common_vswprintf_s(Cpu& c) { formatToBufferS(c, true); }
void stdio_common_vsnprintf_s(Cpu& c) { formatToBufferN(c, false); }
void stdio_common_vsnwprintf_s(Cpu& c) { formatToBufferN(c, true); }
void stdio_common_vfprintf(Cpu& c) { formatToStream(c, false); }
void stdio_common_vfwprintf(Cpu& c) { formatToStream(c, true); }

void printf(Cpu& c) {
    const std::string text = formatGuest(guestNameArg(c, 1, false), c.esp + 8, false);
    // Must run before g_crtStdStreams[1] is read on the next line.
    crtInitStdStreams();
    crtWriteStream(g_crtStdStreams[1], text.data(), static_cast<u32>(text.size()));
    returnCdecl(c, static_cast<u32>(text.size()));
}

void sprintf(Cpu& c) {
    const u32 buffer = arg(c, 1);
    if (!buffer) return returnCdecl(c, 0);
    const std::string text = formatGuest(guestNameArg(c, 2, false), c.esp + 12, false);
    // sprintf is given no buffer size, so the capacity passed is exactly the text and its NUL; the
    // guest has to provide that room.
    returnCdecl(c, putGuestString(buffer, text, static_cast<u32>(text.size()) + 1));
}

}  // namespace crt

namespace win {

void wsprintfA(Cpu& c) { wsprintf(c, false); }
void wsprintfW(Cpu& c) { wsprintf(c, true); }

}  // namespace win

}  // namespace mh
