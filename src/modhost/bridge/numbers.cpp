/*
 * Turns text into 32-bit numbers through one shared digit loop. Each reader settles sign, prefix
 * and base first, then passes the loop a limit, so out-of-range input is clamped instead of
 * wrapping.
 */
#include "modhost/bridge/numbers.h"

namespace mh {

namespace {

constexpr u64 kU32Max = 0xFFFFFFFF;

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Above every base in use, so any other character ends the number.
    return 99;
}

// The digits of base from `at` on, clamped to limit; `at` moves past them.
u64 readDigits(std::string_view text, std::size_t& at, int base, u64 limit) {
    u64 value = 0;
    for (; at < text.size() && digitValue(text[at]) < base; ++at) {
        value = value * base + digitValue(text[at]);
        if (value > limit) value = limit + 1;   // stays above the limit, never wraps
    }
    return value > limit ? limit : value;
}

// Skips a 0x prefix that a hex digit follows (a bare "0x" is the number 0 then "x").
std::size_t skipHexPrefix(std::string_view text, std::size_t at) {
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        digitValue(text[at + 2]) < 16)
        return at + 2;
    return at;
}

}  // namespace

u32 readHex(std::string_view text) {
    std::size_t at = skipHexPrefix(text, 0);
    return static_cast<u32>(readDigits(text, at, 16, kU32Max));
}

u32 readAuto(std::string_view text) {
    std::size_t at = skipHexPrefix(text, 0);
    // Position 2 means a prefix was skipped. "0x10" gives 16, "010" gives 8, "10" gives 10, and
    // "08" gives 0 because 8 is no octal digit.
    const int base = at == 2 ? 16 : !text.empty() && text[0] == '0' ? 8 : 10;
    return static_cast<u32>(readDigits(text, at, base, kU32Max));
}

s32 readDecimal(std::string_view text) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    // The negative side reaches one further, so "-2147483648" keeps its value; the negation is
    // done in 64 bits because that magnitude does not fit an s32.
    const u64 magnitude = readDigits(text, at, 10, negative ? 0x80000000 : 0x7FFFFFFF);
    return static_cast<s32>(negative ? -static_cast<s64>(magnitude) : static_cast<s64>(magnitude));
}

u32 readStrtoul16(std::string_view text, std::size_t* used) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    at = skipHexPrefix(text, at);
    const std::size_t first = at;
    // The limit lies one above the largest u32, which tells an overflow from a genuine FFFFFFFF.
    // The overflow test comes before the negation, so "-100000000" gives 0xFFFFFFFF while "-1"
    // reaches the same value by wrapping.
    const u64 value = readDigits(text, at, 16, kU32Max + 1);
    *used = at == first ? 0 : at;
    if (value > kU32Max) return 0xFFFFFFFF;
    return negative ? static_cast<u32>(0 - value) : static_cast<u32>(value);
}

}  // namespace mh
