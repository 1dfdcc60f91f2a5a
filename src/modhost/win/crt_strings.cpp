// The C runtime's string, memory, character, conversion and locale functions, in its one
// "C" locale: one byte per character, codes 0 to 255, no class above 127.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

// No limit for the comparisons; as the count of strncpy_s it asks for truncation.
constexpr u32 kUnlimited = 0xFFFFFFFF;
// One more than the largest 32-bit offset, so it can also stand for "not found".
constexpr u64 kWholeSpace = u64{1} << 32;   // a walk without a limit ends here at the latest
constexpr u32 kCopyPiece = 0x10000;         // bytes moved through the host per step

Memory& guest() { return host().memory; }

// Whole-text stores: the text and its NUL.
void storeString(u32 at, std::string_view s) { putGuestString(at, s, static_cast<u32>(s.size()) + 1); }
void storeWide(u32 at, std::u16string_view s) { putGuestWideString(at, s, static_cast<u32>(s.size()) + 1); }

// The offset of the first byte equal to value within n bytes from address, or n.
u64 findByte(u32 address, u64 n, u8 value) {
    // The visitor gets the bytes in runs. It returns the index where it stops, or count to go on
    // to the next run.
    return visitGuest(guest(), address, n, [&](const u8* bytes, u32 count) {
        const void* hit = std::memchr(bytes, value, count);
        return hit ? static_cast<u32>(static_cast<const u8*>(hit) - bytes) : count;
    });
}

// The offset of the first zero unit within max units, or max.
u64 wideLength(u32 address, u64 max) {
    // The index has 64 bits and only the address is cut to 32, so a large max cannot make the
    // counter wrap.
    u64 k = 0;
    while (k < max && guest().rd16(static_cast<u32>(address + 2 * k))) ++k;
    return k;
}

int sign(int v) { return (v > 0) - (v < 0); }

u8 low(u32 c) { return static_cast<u8>(c); }

// Narrow text of UTF-16 units: a unit below 256 is its byte, any other '?'.
std::string narrowed(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) out += static_cast<char>(u < 256 ? u : '?');
    return out;
}

std::u16string widened(std::string_view bytes) {
    std::u16string out;
    // The byte is made unsigned first: 0xE9 becomes the unit 0x00E9, where a signed char would
    // give 0xFFE9.
    for (char b : bytes) out += static_cast<char16_t>(static_cast<u8>(b));
    return out;
}

// min(n, length) elements of text at dst, and a terminator when the whole text fitted.
void storeCounted(u32 dst, std::string_view text, u32 n) {
    // "abc" with n of 3 fills the three bytes and gets no NUL; with n of 5 a NUL follows at index
    // 3 and the last byte is left as it was.
    const u32 count = static_cast<u32>(std::min<u64>(n, text.size()));
    guest().writeBlock(dst, text.data(), count);
    if (count < n) guest().wr8(dst + count, 0);
}

void storeCountedWide(u32 dst, std::u16string_view text, u32 n) {
    // Counts units and not bytes, so the addresses below move by two for each.
    const u32 count = static_cast<u32>(std::min<u64>(n, text.size()));
    for (u32 k = 0; k < count; ++k) guest().wr16(dst + 2 * k, text[k]);
    if (count < n) guest().wr16(dst + 2 * count, 0);
}

// The copies and joins that read whole strings, over bytes or UTF-16 units alike.
struct Narrow {
    static std::string read(u32 at) { return crtReadString(at); }
    static void store(u32 at, std::string_view s) { storeString(at, s); }
};
// Has the same two functions as Narrow under the same names, which is all the templates below ask
// of their Text.
struct Wide {
    static std::u16string read(u32 at) { return crtReadWideString(at); }
    static void store(u32 at, std::u16string_view s) { storeWide(at, s); }
};

// The source is read whole into the host before anything is stored, so overlapping strings copy
// correctly.
template <class Text>
void copyString(Cpu& c) {
    Text::store(arg(c, 1), Text::read(arg(c, 2)));
    returnCdecl(c, arg(c, 1));
}

// Both texts are read before the store, so joining a string to itself works: "ab" becomes "abab".
template <class Text>
void joinString(Cpu& c) {
    Text::store(arg(c, 1), Text::read(arg(c, 1)) + Text::read(arg(c, 2)));
    returnCdecl(c, arg(c, 1));
}

// dst, size, src: stored when the joined length is below size, else 34 and dst unchanged.
template <class Text>
void joinStringS(Cpu& c) {
    const u32 dst = arg(c, 1);
    const auto joined = Text::read(dst) + Text::read(arg(c, 3));
    // Equal is too long, because the NUL needs a place: "abc" and "de" make 5 characters and need
    // a size of 6.
    if (joined.size() >= arg(c, 2)) return returnCdecl(c, kErrnoRange);
    Text::store(dst, joined);
    returnCdecl(c, 0);
}

// dst, src, n: stored only when it fits below n; the length in every case.
template <class Text>
void transformString(Cpu& c) {
    const auto s = Text::read(arg(c, 2));
    // In the "C" locale the transformed text is the text itself. A caller can pass n of 0 to learn
    // the length without storing anything.
    if (s.size() < arg(c, 3)) Text::store(arg(c, 1), s);
    returnCdecl(c, static_cast<u32>(s.size()));
}

// ---- number parsing ----

bool validBase(u32 base) { return base == 0 || (base >= 2 && base <= 36); }

// Out-of-range values stop at the limits and do not wrap: 3000000000 becomes 2147483647.
s64 clampToInt32(s64 v) { return std::clamp<s64>(v, INT32_MIN, INT32_MAX); }

// The host parse of text and the number of bytes it used.
template <class T, class Parse>
std::pair<T, u32> parsed(const std::string& text, Parse parse) {
    // The parse sets end to the first byte it did not use. When there is no number that is the
    // start of the text, so the count is 0.
    char* end = nullptr;
    const T v = parse(text.c_str(), &end);
    return {v, static_cast<u32>(end - text.c_str())};
}

struct Integer {
    // Holds either sign: a negative value is kept as its 64-bit two's complement and cast back by
    // the caller.
    u64 value;
    u32 used;   // bytes, or UTF-16 units for wide text
};

Integer parseInteger(const std::string& text, u32 base, bool isUnsigned) {
    // The host's parse is not defined for other bases, so they end here with 0 and nothing used.
    if (!validBase(base)) return {0, 0};
    const int b = static_cast<int>(base);
    if (isUnsigned) {
        const auto [v, used] = parsed<unsigned long long>(text, [&](const char* s, char** e) { return std::strtoull(s, e, b); });
        return {v, used};
    }
    const auto [v, used] = parsed<long long>(text, [&](const char* s, char** e) { return std::strtoll(s, e, b); });
    return {static_cast<u64>(v), used};
}

void setEnd(u32 endPointer, u32 start, u32 usedBytes) {
    // The guest may pass a null end pointer when it does not want the position.
    if (endPointer) guest().wr32(endPointer, start + usedBytes);
}

s32 decimalInt32(const std::string& text) {
    return static_cast<s32>(clampToInt32(std::strtoll(text.c_str(), nullptr, 10)));
}

// ---- the one-time tables ----

u32 g_classTable = 0, g_cString = 0, g_localeRecord = 0;

// The lconv record: the decimal point ".", every other text one block that reads as the
// empty string in either width, and 127 (not available) in each one-byte field. A heap that
// can't supply the blocks now gives 0, and the record is made at the next call.
u32 makeLocaleRecord() {
    // The 80 bytes are a pointer to the decimal point, nine text pointers from 4, eight one-byte
    // fields from 40 and eight text pointers from 48.
    const u32 record = host().alloc(80), point = host().newString("."), empty = host().alloc(2);
    if (!record || !point || !empty) {
        // The blocks that were obtained are given back, so that repeated failures do not use up
        // the heap.
        for (const u32 block : {record, point, empty}) host().free(block);
        return 0;
    }
    guest().wr32(record, point);
    guest().wr16(empty, 0);
    for (u32 k = 4; k < 40; k += 4) guest().wr32(record + k, empty);
    for (u32 k = 40; k < 48; ++k) guest().wr8(record + k, 127);
    for (u32 k = 48; k < 80; k += 4) guest().wr32(record + k, empty);
    return record;
}

struct ClassName {
    const char* name;
    u32 mask;
};
// The masks use the bits of crtClassMask, and the wider classes join them: alnum 0x107 is alpha
// 0x103 with digit 0x4, graph adds punct 0x10 and print adds 0x40.
constexpr ClassName kClassNames[] = {{"alnum", 0x107}, {"alpha", 0x103}, {"cntrl", 0x20}, {"digit", 0x4},
                                     {"graph", 0x117}, {"lower", 0x2},   {"print", 0x157}, {"punct", 0x10},
                                     {"space", 0x8},   {"upper", 0x1},   {"xdigit", 0x80}, {"blank", 0x40}};

}  // namespace

void crtMove(u32 dst, u32 src, u32 n) {
    std::vector<u8> piece(std::min(n, kCopyPiece));
    // The difference is unsigned, so it is below n only when dst lies in the n bytes from src on.
    // A forward copy would then overwrite source bytes not yet read. With dst below src it wraps
    // to a large number and the copy runs forwards.
    const bool backwards = dst - src < n;
    for (u32 done = 0; done < n;) {
        const u32 count = std::min(n - done, kCopyPiece);
        // Backwards, 0x18000 bytes move as 0x10000 at offset 0x8000 and then 0x8000 at offset 0.
        const u32 at = backwards ? n - done - count : done;
        // A piece is read whole before it is stored, so source and target may also overlap within
        // it.
        guest().readBlock(src + at, piece.data(), count);
        guest().writeBlock(dst + at, piece.data(), count);
        done += count;
    }
}

void crtFill(u32 dst, u8 value, u32 n) {
    // One filled buffer serves all the steps; the last step uses only the part it needs.
    const std::vector<u8> piece(std::min(n, kCopyPiece), value);
    for (u32 done = 0; done < n; done += std::min(n - done, kCopyPiece))
        guest().writeBlock(dst + done, piece.data(), std::min(n - done, kCopyPiece));
}

std::string crtReadString(u32 address) {
    if (!address) return {};
    // The length is found first, so the text is then read in one block. The search ends at
    // kCrtLongest when there is no NUL before it.
    std::string s(static_cast<size_t>(findByte(address, kCrtLongest, 0)), '\0');
    guest().readBlock(address, s.data(), static_cast<u32>(s.size()));
    return s;
}

std::u16string crtReadWideString(u32 address) { return address ? readGuestWide(address, kCrtLongest) : std::u16string(); }

u32 crtClassMask(u32 c) {
    if (c >= 128) return 0x140;
    const int ch = static_cast<int>(c);
    // The host tests get only codes below 128 here. For the digits the subtraction is unsigned, so
    // codes below '0' wrap to large numbers and fail the test.
    return (std::isupper(ch) ? 0x1 : 0) | (std::islower(ch) ? 0x2 : 0) | (c - '0' < 10 ? 0x4 : 0) |
           (std::isspace(ch) ? 0x8 : 0) | (std::ispunct(ch) ? 0x10 : 0) | (std::iscntrl(ch) ? 0x20 : 0) |
           (c == ' ' ? 0x40 : 0) | (std::isxdigit(ch) ? 0x80 : 0) | (std::isalpha(ch) ? 0x100 : 0);
}

int crtCompare(u32 a, u32 b, u32 n, bool ignoreCase) {
    u8 left[kPageSize], right[kPageSize];
    for (u32 done = 0; done < n;) {
        const u32 pa = a + done, pb = b + done;
        // A step ends at the nearer page end of the two strings, so a page after the one with the
        // NUL is not read. With pa at 0xFF0 in its page the step is at most 16 bytes.
        const u32 count = std::min({n - done, kPageSize - (pa & 0xFFF), kPageSize - (pb & 0xFFF)});
        guest().readBlock(pa, left, count);
        guest().readBlock(pb, right, count);
        for (u32 k = 0; k < count; ++k) {
            // The bytes are unsigned, so 0xE9 sorts after 'z'.
            const int x = ignoreCase ? std::tolower(left[k]) : left[k];
            const int y = ignoreCase ? std::tolower(right[k]) : right[k];
            if (x != y) return x < y ? -1 : 1;
            // Both bytes are equal at this point, so a zero here ends both strings.
            if (!left[k]) return 0;
        }
        done += count;
    }
    return 0;
}

int crtCompareWide(u32 a, u32 b, u32 n, bool ignoreCase) {
    // Only units below 128 are folded; larger ones could lie outside the range the host's tolower
    // accepts.
    const auto fold = [&](u32 unit) { return ignoreCase && unit < 128 ? static_cast<u32>(std::tolower(static_cast<int>(unit))) : unit; };
    for (u32 k = 0; k < n; ++k) {
        const u32 x = guest().rd16(a + 2 * k), y = guest().rd16(b + 2 * k);
        if (fold(x) != fold(y)) return fold(x) < fold(y) ? -1 : 1;
        // The units are equal here, so both strings end together.
        if (!x) return 0;
    }
    return 0;
}

namespace crt {

// ---- byte strings and memory ----

void strlen(Cpu& c) { returnCdecl(c, static_cast<u32>(crtReadString(arg(c, 1)).size())); }
void strnlen(Cpu& c) { returnCdecl(c, static_cast<u32>(findByte(arg(c, 1), arg(c, 2), 0))); }
void strcmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompare(arg(c, 1), arg(c, 2), kUnlimited, false))); }
void strncmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompare(arg(c, 1), arg(c, 2), arg(c, 3), false))); }
void stricmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompare(arg(c, 1), arg(c, 2), kUnlimited, true))); }
void strnicmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompare(arg(c, 1), arg(c, 2), arg(c, 3), true))); }

void strcpy(Cpu& c) { copyString<Narrow>(c); }
void strcat(Cpu& c) { joinString<Narrow>(c); }
void strcat_s(Cpu& c) { joinStringS<Narrow>(c); }
void strxfrm(Cpu& c) { transformString<Narrow>(c); }

void strncpy(Cpu& c) {
    const u32 dst = arg(c, 1), src = arg(c, 2), n = arg(c, 3);
    // The search stops at n, so a source without a NUL in its first n bytes is not read past them.
    const u32 length = static_cast<u32>(findByte(src, n, 0));
    crtMove(dst, src, length);
    // "ab" with n of 5 is stored as two letters and three zeros. When length reaches n nothing is
    // filled and dst gets no NUL.
    crtFill(dst + length, 0, n - length);
    returnCdecl(c, dst);
}

void strncat(Cpu& c) {
    std::string tail = crtReadString(arg(c, 2));
    // The count limits only the added text; the NUL comes on top of it. "world" with 3 adds "wor".
    if (tail.size() > arg(c, 3)) tail.resize(arg(c, 3));
    storeString(arg(c, 1), crtReadString(arg(c, 1)) + tail);
    returnCdecl(c, arg(c, 1));
}

void strcpy_s(Cpu& c) {
    const u32 dst = arg(c, 1), size = arg(c, 2);
    const std::string s = crtReadString(arg(c, 3));
    if (s.size() < size) {
        storeString(dst, s);
        return returnCdecl(c, 0);
    }
    // A text that does not fit leaves dst as an empty string, unless its size of 0 leaves no byte
    // to write.
    if (size) guest().wr8(dst, 0);
    returnCdecl(c, kErrnoRange);
}

void strncpy_s(Cpu& c) {
    const u32 dst = arg(c, 1), size = arg(c, 2), count = arg(c, 4);
    std::string s = crtReadString(arg(c, 3));
    // Takes "hello" into a size of 4: a count of 3 stores "hel" and gives 0, while a count of 4
    // leaves "hell", which has no room for its NUL, so dst is emptied and the range error
    // returned.
    if (count != kUnlimited && s.size() > count) s.resize(count);
    if (s.size() < size) {
        storeString(dst, s);
        return returnCdecl(c, 0);
    }
    // The caller asked for as much as fits, so the cut text is kept and 80 tells that it was cut.
    if (count == kUnlimited) {
        putGuestString(dst, s, size);
        return returnCdecl(c, 80);   // STRUNCATE
    }
    if (size) guest().wr8(dst, 0);
    returnCdecl(c, kErrnoRange);
}

void strchr(Cpu& c) {
    const u32 s = arg(c, 1);
    const u8 wanted = low(arg(c, 2));
    // The walk ends at the wanted byte or at the NUL, whichever comes first; the byte is read
    // again below to tell which. A search for 0 thus gives the address of the NUL.
    const u64 at = visitGuest(guest(), s, kWholeSpace, [&](const u8* bytes, u32 count) {
        for (u32 k = 0; k < count; ++k)
            if (bytes[k] == wanted || !bytes[k]) return k;
        return count;
    });
    returnCdecl(c, at < kWholeSpace && guest().rd8(static_cast<u32>(s + at)) == wanted ? static_cast<u32>(s + at) : 0);
}

void strrchr(Cpu& c) {
    const u32 s = arg(c, 1);
    const u8 wanted = low(arg(c, 2));
    // The visitor sees positions within a run only, so offset adds up the runs before it. The
    // start value of last means no match.
    u64 last = kWholeSpace, offset = 0;
    visitGuest(guest(), s, kWholeSpace, [&](const u8* bytes, u32 count) {
        for (u32 k = 0; k < count; ++k) {
            // Tested before the NUL ends the walk, so a search for 0 finds the NUL itself.
            if (bytes[k] == wanted) last = offset + k;
            if (!bytes[k]) return k;
        }
        offset += count;
        return count;
    });
    returnCdecl(c, last < kWholeSpace ? static_cast<u32>(s + last) : 0);
}

void strstr(Cpu& c) {
    const std::string s = crtReadString(arg(c, 1)), t = crtReadString(arg(c, 2));
    // An empty text is found at 0, so the result is then the start of s.
    const size_t at = s.find(t);
    returnCdecl(c, at == std::string::npos ? 0 : arg(c, 1) + static_cast<u32>(at));
}

void strspn(Cpu& c) {
    const std::string s = crtReadString(arg(c, 1)), set = crtReadString(arg(c, 2));
    // When all bytes of s are in the set the search gives npos, and min turns that into the length
    // of s.
    returnCdecl(c, static_cast<u32>(std::min(s.find_first_not_of(set), s.size())));
}

void strcspn(Cpu& c) {
    const std::string s = crtReadString(arg(c, 1)), set = crtReadString(arg(c, 2));
    returnCdecl(c, static_cast<u32>(std::min(s.find_first_of(set), s.size())));
}

void strpbrk(Cpu& c) {
    const std::string s = crtReadString(arg(c, 1)), set = crtReadString(arg(c, 2));
    const size_t at = s.find_first_of(set);
    returnCdecl(c, at == std::string::npos ? 0 : arg(c, 1) + static_cast<u32>(at));
}

void strdup(Cpu& c) { returnCdecl(c, arg(c, 1) ? host().newString(crtReadString(arg(c, 1))) : 0); }

void memchr(Cpu& c) {
    const u32 p = arg(c, 1), n = arg(c, 3);
    const u64 at = findByte(p, n, low(arg(c, 2)));
    // A search without a hit gives n itself, so only a smaller offset is a match.
    returnCdecl(c, at < n ? p + static_cast<u32>(at) : 0);
}

void memcpy(Cpu& c) {
    // The move handles overlap, so the ranges need not be apart.
    crtMove(arg(c, 1), arg(c, 2), arg(c, 3));
    returnCdecl(c, arg(c, 1));
}

void memset(Cpu& c) {
    // Only the low byte of the value is used: 0x1FF fills with 0xFF.
    crtFill(arg(c, 1), low(arg(c, 2)), arg(c, 3));
    returnCdecl(c, arg(c, 1));
}

void memcmp(Cpu& c) {
    const u32 a = arg(c, 1), b = arg(c, 2), n = arg(c, 3);
    std::vector<u8> left(std::min(n, kCopyPiece)), right(left.size());
    for (u32 done = 0; done < n;) {
        const u32 count = std::min(n - done, kCopyPiece);
        guest().readBlock(a + done, left.data(), count);
        guest().readBlock(b + done, right.data(), count);
        // Zeros do not end the comparison, unlike in crtCompare. The host promises only the sign
        // of its result, so it is reduced to -1 or 1.
        if (const int r = std::memcmp(left.data(), right.data(), count)) return returnCdecl(c, static_cast<u32>(sign(r)));
        done += count;
    }
    returnCdecl(c, 0);
}

// ---- wide strings ----

void wcslen(Cpu& c) { returnCdecl(c, static_cast<u32>(crtReadWideString(arg(c, 1)).size())); }
void wcsnlen(Cpu& c) { returnCdecl(c, static_cast<u32>(wideLength(arg(c, 1), arg(c, 2)))); }
void wcscmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompareWide(arg(c, 1), arg(c, 2), kUnlimited, false))); }
void wcsncmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompareWide(arg(c, 1), arg(c, 2), arg(c, 3), false))); }
void wcsicmp(Cpu& c) { returnCdecl(c, static_cast<u32>(crtCompareWide(arg(c, 1), arg(c, 2), kUnlimited, true))); }

void wcscpy(Cpu& c) { copyString<Wide>(c); }
void wcscat(Cpu& c) { joinString<Wide>(c); }
void wcscat_s(Cpu& c) { joinStringS<Wide>(c); }
void wcsxfrm(Cpu& c) { transformString<Wide>(c); }

void wcscpy_s(Cpu& c) {
    const std::u16string s = crtReadWideString(arg(c, 3));
    if (s.size() >= arg(c, 2)) return returnCdecl(c, kErrnoRange);
    storeWide(arg(c, 1), s);
    returnCdecl(c, 0);
}

// The first (or last) unit equal to the wanted one, walking up to and including the 0 unit.
static void wideFind(Cpu& c, bool last) {
    const u32 s = arg(c, 1), wanted = arg(c, 2) & 0xFFFF;
    u32 found = 0;
    // Half the address space in units of two bytes walks all of it once and then ends.
    for (u64 k = 0; k < kWholeSpace / 2; ++k) {
        const u32 at = static_cast<u32>(s + 2 * k), unit = guest().rd16(at);
        // Tested before the end of the string, so looking for 0 finds the terminator.
        if (unit == wanted) {
            found = at;
            if (!last) break;
        }
        if (!unit) break;
    }
    returnCdecl(c, found);
}
void wcschr(Cpu& c) { wideFind(c, false); }
void wcsrchr(Cpu& c) { wideFind(c, true); }

void wcsdup(Cpu& c) {
    const std::u16string s = crtReadWideString(arg(c, 1));
    // The size is in bytes and includes the terminator: "abc" takes 8.
    const u32 block = host().alloc(2 * static_cast<u32>(s.size()) + 2);
    if (block) storeWide(block, s);
    returnCdecl(c, block);
}

// ---- characters ----

// The class function: its value when the host test holds for the low byte, else 0.
template <int (*Test)(int), u32 Value>
void isClass(Cpu& c) {
    // The host test may return any value that is not 0, so the guest gets the fixed class bits
    // instead. An end-of-file argument is cut to 0xFF, which has no class in the "C" locale.
    returnCdecl(c, Test(low(arg(c, 1))) ? Value : 0);
}
static int isDecimal(int ch) { return ch >= '0' && ch <= '9'; }
void isdigit(Cpu& c) { isClass<isDecimal, 0x4>(c); }
void isspace(Cpu& c) { isClass<std::isspace, 0x8>(c); }
void isxdigit(Cpu& c) { isClass<std::isxdigit, 0x80>(c); }
void isalpha(Cpu& c) { isClass<std::isalpha, 0x103>(c); }
void isalnum(Cpu& c) { isClass<std::isalnum, 0x107>(c); }
void isupper(Cpu& c) { isClass<std::isupper, 0x1>(c); }
void islower(Cpu& c) { isClass<std::islower, 0x2>(c); }
void isprint(Cpu& c) { isClass<std::isprint, 0x157>(c); }
void ispunct(Cpu& c) { isClass<std::ispunct, 0x10>(c); }

// Only the low byte is converted and the upper 24 bits are kept, so an end-of-file value of
// 0xFFFFFFFF comes back unchanged.
void tolower(Cpu& c) { returnCdecl(c, (arg(c, 1) & ~0xFFu) | static_cast<u8>(std::tolower(low(arg(c, 1))))); }
void toupper(Cpu& c) { returnCdecl(c, (arg(c, 1) & ~0xFFu) | static_cast<u8>(std::toupper(low(arg(c, 1))))); }

void towlower(Cpu& c) {
    const u32 ch = arg(c, 1);
    // Units above 127 have no case here and come back as they are, cut to 16 bits.
    returnCdecl(c, ch > 127 ? ch & 0xFFFF : static_cast<u32>(std::tolower(static_cast<int>(ch))));
}

void towupper(Cpu& c) {
    const u32 ch = arg(c, 1);
    returnCdecl(c, ch > 127 ? ch & 0xFFFF : static_cast<u32>(std::toupper(static_cast<int>(ch))));
}

// The second argument is a mask from wctype. For 'a' the class mask is 0x182, and with alnum 0x107
// the result is 0x102, which is not 0 and so means yes.
void iswctype(Cpu& c) { returnCdecl(c, crtClassMask(arg(c, 1) & 0xFFFF) & arg(c, 2)); }

void wctype(Cpu& c) {
    const std::string name = crtReadString(arg(c, 1));
    u32 mask = 0;
    for (const ClassName& n : kClassNames)
        if (name == n.name) mask = n.mask;
    // An unknown name gives 0, with which iswctype answers 0 for any character.
    returnCdecl(c, mask);
}

// 257 entries: end of file, then the bytes 0 to 255. A heap that can't supply the block now
// gives 0, and the table is made at the next call.
void pctype_func(Cpu& c) {
    if (!g_classTable) {
        if (const u32 block = host().alloc(514)) {
            guest().wr16(block, 0);
            for (u32 b = 0; b < 256; ++b) guest().wr16(block + 2 + 2 * b, b < 128 ? crtClassMask(b) : 0);
            // Kept only once the table is full, so a failed allocation leaves 0 and the next call
            // tries again.
            g_classTable = block;
        }
    }
    // The pointer skips the first two-byte entry, so the guest reaches the end-of-file entry at
    // index -1.
    returnCdecl(c, g_classTable ? g_classTable + 2 : 0);
}

// ---- number conversions ----

static void integerConversion(Cpu& c, bool isUnsigned, bool wide, bool wideResult) {
    const u32 s = arg(c, 1);
    const std::string text = wide ? utf16ToUtf8(crtReadWideString(s)) : crtReadString(s);
    const Integer n = parseInteger(text, arg(c, 3), isUnsigned);
    // What a number uses is plain ASCII, one byte per unit in UTF-8, so twice the bytes is the
    // distance in wide text: "42x" uses 2 and the end is at s + 4.
    setEnd(arg(c, 2), s, wide ? 2 * n.used : n.used);
    if (wideResult) return returnCdecl64(c, n.value);
    returnCdecl(c, isUnsigned ? static_cast<u32>(n.value) : static_cast<u32>(clampToInt32(static_cast<s64>(n.value))));
}
void strtol(Cpu& c) { integerConversion(c, false, false, false); }
void strtoul(Cpu& c) { integerConversion(c, true, false, false); }
void strtoll(Cpu& c) { integerConversion(c, false, false, true); }
void strtoull(Cpu& c) { integerConversion(c, true, false, true); }
void wcstol(Cpu& c) { integerConversion(c, false, true, false); }

void atoi(Cpu& c) { returnCdecl(c, static_cast<u32>(decimalInt32(crtReadString(arg(c, 1))))); }
void wtoi(Cpu& c) { returnCdecl(c, static_cast<u32>(decimalInt32(utf16ToUtf8(crtReadWideString(arg(c, 1)))))); }
void atoi64(Cpu& c) { returnCdecl64(c, static_cast<u64>(std::strtoll(crtReadString(arg(c, 1)).c_str(), nullptr, 10))); }

void atof(Cpu& c) {
    const double v = std::strtod(crtReadString(arg(c, 1)).c_str(), nullptr);
    // The result of a double function goes on the FPU stack and not in eax, so the return gets
    // eax's own value to leave it unchanged.
    returnCdecl(c, c.eax);
    fpuPush(c, v);
}

static void doubleConversion(Cpu& c, bool wide) {
    const u32 s = arg(c, 1);
    const std::string text = wide ? utf16ToUtf8(crtReadWideString(s)) : crtReadString(s);
    const auto [v, used] = parsed<double>(text, [](const char* t, char** e) { return std::strtod(t, e); });
    // Set from the same count as in integerConversion; without a number the end pointer is the
    // start of the text.
    setEnd(arg(c, 2), s, wide ? 2 * used : used);
    returnCdecl(c, c.eax);
    fpuPush(c, v);
}
void strtod(Cpu& c) { doubleConversion(c, false); }
void wcstod(Cpu& c) { doubleConversion(c, true); }

// ---- multibyte conversions and the locale ----

void mbrtowc(Cpu& c) {
    const u32 pwc = arg(c, 1), s = arg(c, 2);
    if (!s) return returnCdecl(c, 0);
    const u32 byte = guest().rd8(s);
    if (pwc) guest().wr16(pwc, byte);
    // One byte is one character, so the length is 1, and 0 only for the NUL, which is stored all
    // the same.
    returnCdecl(c, byte ? 1 : 0);
}

void mbrlen(Cpu& c) { returnCdecl(c, arg(c, 1) && guest().rd8(arg(c, 1)) ? 1 : 0); }

void wcrtomb(Cpu& c) {
    const u32 wc = arg(c, 2) & 0xFFFF;
    // A null buffer stores nothing, and the length is still 1.
    if (const u32 s = arg(c, 1)) guest().wr8(s, wc < 256 ? wc : '?');
    returnCdecl(c, 1);
}

void mbsrtowcs(Cpu& c) {
    const u32 dst = arg(c, 1), src = arg(c, 2), len = arg(c, 3);
    const u32 address = guest().rd32(src);
    const std::string s = crtReadString(address);
    // A null dst only measures the text, and the guest's source pointer stays where it was.
    if (!dst) return returnCdecl(c, static_cast<u32>(s.size()));
    storeCountedWide(dst, widened(s), len);
    // Whole means that the terminator fitted too. "abc" with len of 3 stores three units without
    // one, moves the source pointer on by 3 and gives 3; with len of 4 the pointer becomes 0 and
    // the result is still 3.
    const bool whole = s.size() < len;
    guest().wr32(src, whole ? 0 : address + len);
    returnCdecl(c, whole ? static_cast<u32>(s.size()) : len);
}

void mbstowcs(Cpu& c) {
    const std::string s = crtReadString(arg(c, 2));
    if (const u32 dst = arg(c, 1)) storeCountedWide(dst, widened(s), arg(c, 3));
    returnCdecl(c, static_cast<u32>(s.size()));
}

void wcstombs(Cpu& c) {
    const std::string s = narrowed(crtReadWideString(arg(c, 2)));
    // The text is already one byte per unit, so n counts bytes and units alike.
    if (const u32 dst = arg(c, 1)) storeCounted(dst, s, arg(c, 3));
    returnCdecl(c, static_cast<u32>(s.size()));
}

void setlocale(Cpu& c) {
    // The string is made once and kept, so later calls return the same pointer. The locale asked
    // for is not looked at, since there is only this one.
    if (!g_cString) g_cString = host().newString("C");
    returnCdecl(c, g_cString);
}

void localeconv(Cpu& c) {
    // A failed attempt leaves 0 here, which is what makes the next call try again.
    if (!g_localeRecord) g_localeRecord = makeLocaleRecord();
    returnCdecl(c, g_localeRecord);
}

void mb_cur_max_func(Cpu& c) { returnCdecl(c, 1); }

}  // namespace crt

}  // namespace mh
