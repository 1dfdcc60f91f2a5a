/*
 * Calls C runtime string, conversion and character functions by name on text placed in guest
 * memory, then checks what they return and what they leave in memory. Arguments are guest
 * addresses or plain words, so a string is first stored with guestBytes or guestUnits and its
 * address passed to crt. Results wider than one word are fetched separately: result64 after a
 * 64-bit conversion, popSt0 after a floating one, each before another call can replace them.
 * Several checks read a buffer left by an earlier call, so the order within a test matters.
 */
#include <gtest/gtest.h>

#include "crt_guest.h"

namespace {

using namespace modhost_test;

// Reads exactly n raw bytes, NULs included, so a check can see padding and the byte after a
// terminator, which readString would cut off.
std::string text(u32 at, u32 n) {
    std::string s(n, '\0');
    guest().readBlock(at, s.data(), n);
    return s;
}

TEST(CrtStrings, IntegerConversionsClampParseBasesAndSetTheEnd) {
    struct Case {
        const char* name;
        const char* in;
        u32 base;
        u32 result;
        u32 used;   // characters consumed, as the end pointer shows
    };
    // Octal is chosen for "  -077" because base 0 sees the leading 0: 7 * 8 + 7 = 63, negated,
    // with two blanks, a sign and three digits consumed. Where nothing converts, as with "zz" in
    // base 16 or with bases 1 and 37, the result is 0 and the end pointer is the start of the
    // string.
    for (const Case& k : {Case{"strtol", "99999999999", 10, 0x7FFFFFFF, 11},
                          {"strtol", "-99999999999", 10, 0x80000000, 12},
                          {"strtoul", "4294967296", 10, 0, 10},
                          {"strtoul", "-1", 10, 0xFFFFFFFF, 2},
                          {"strtol", "0x1A", 16, 26, 4},
                          {"strtol", "zz", 16, 0, 0},
                          {"strtol", "12", 1, 0, 0},
                          {"strtol", "12", 37, 0, 0},
                          {"strtol", "  -077", 0, static_cast<u32>(-63), 6},
                          {"strtoul", "z", 36, 35, 1}}) {
        const u32 s = guestBytes(k.in), end = mh::host().alloc(4);
        EXPECT_EQ(crt(k.name, {s, end, k.base}), k.result) << k.name << " " << k.in;
        EXPECT_EQ(guest().rd32(end), s + k.used) << k.name << " " << k.in;
    }
    // One below the smallest 64-bit value, so the result stops at that limit. The same text with
    // base 99 gives 0, which shows that the base is rejected before any clamping.
    const u32 big = guestBytes("-9223372036854775809");
    crt("strtoll", {big, 0, 10});
    EXPECT_EQ(result64(), 0x8000000000000000ull);
    crt("strtoll", {big, 0, 99});
    EXPECT_EQ(result64(), 0u);
    // Base 0 takes hexadecimal from the 0x prefix, and the largest unsigned value itself is not an
    // overflow.
    crt("strtoull", {guestBytes("0xFFFFFFFFFFFFFFFF"), 0, 0});
    EXPECT_EQ(result64(), ~0ull);
    crt("_atoi64", {guestBytes("-5000000000")});
    EXPECT_EQ(result64(), static_cast<u64>(-5000000000ll));
    EXPECT_EQ(crt("atoi", {guestBytes("99999999999")}), 0x7FFFFFFFu);
    EXPECT_EQ(crt("atol", {guestBytes(" -42x")}), static_cast<u32>(-42));

    // The blank counts as consumed: one blank and three digits are four units, hence the 8 bytes
    // below.
    const u32 wide = guestUnits(u" 123z"), end = mh::host().alloc(4);
    EXPECT_EQ(crt("wcstol", {wide, end, 10}), 123u);
    EXPECT_EQ(guest().rd32(end), wide + 8);   // two bytes per character
    EXPECT_EQ(crt("_wtoi", {guestUnits(u"-7")}), static_cast<u32>(-7));
}

TEST(CrtStrings, FloatingConversionsPushADouble) {
    const u32 s = guestBytes("2.5e1xyz"), end = mh::host().alloc(4);
    // A floating result comes back on the x87 stack, not in the word crt returns. The depth must
    // grow by exactly one, and each popSt0 removes the value so that it does not pile up for later
    // calls.
    const int depth = fpuDepth();
    crt("strtod", {s, end});
    EXPECT_EQ(fpuDepth(), depth + 1);
    EXPECT_EQ(popSt0(), 25.0);
    EXPECT_EQ(guest().rd32(end), s + 5);
    // A null end pointer is accepted. Had the value passed through a float, widening it again
    // would not compare equal to the double 0.1.
    crt("strtof", {guestBytes("0.1"), 0});
    EXPECT_EQ(popSt0(), 0.1);   // not rounded to single precision
    crt("atof", {guestBytes("-3.75")});
    EXPECT_EQ(popSt0(), -3.75);
    const u32 w = guestUnits(u"1.5!");
    crt("wcstod", {w, end});
    EXPECT_EQ(popSt0(), 1.5);
    EXPECT_EQ(guest().rd32(end), w + 6);
}

TEST(CrtStrings, SafeFormsReportTooLongAndTruncated) {
    const u32 ten = guestBytes("0123456789"), dst = guestBytes("ZZZZZZZZ");
    // A count of 0xFFFFFFFF asks for truncation: three characters and a NUL fill the 4 bytes, the
    // Z after them stays, and 80 reports the cut.
    EXPECT_EQ(crt("strncpy_s", {dst, 4, ten, 0xFFFFFFFF}), 80u);
    EXPECT_EQ(text(dst, 5), std::string("012\0Z", 5));
    // Only "01" and its NUL are needed here; the fourth byte is already 0 from the call before.
    EXPECT_EQ(crt("strncpy_s", {dst, 4, ten, 2}), 0u);
    EXPECT_EQ(text(dst, 4), std::string("01\0\0", 4));
    // Five characters and a NUL need 6 bytes, more than 4, so the call returns 34 and leaves an
    // empty string.
    EXPECT_EQ(crt("strncpy_s", {dst, 4, ten, 5}), 34u);
    EXPECT_EQ(guest().rd8(dst), 0u);

    const u32 d2 = guestBytes("abc");
    // A refused strcpy_s clears only the first byte, so "bc" is still there behind it.
    EXPECT_EQ(crt("strcpy_s", {d2, 3, ten}), 34u);
    EXPECT_EQ(text(d2, 3), std::string("\0bc", 3));
    EXPECT_EQ(crt("strcpy_s", {d2, 4, guestBytes("xyz")}), 0u);
    // "xyz" and "123" need 7 bytes with the NUL. Size 6 is refused and leaves "xyz" in place,
    // while size 7 fits exactly.
    EXPECT_EQ(crt("strcat_s", {d2, 6, guestBytes("123")}), 34u);
    EXPECT_EQ(text(d2, 4), std::string("xyz\0", 4));
    EXPECT_EQ(crt("strcat_s", {d2, 7, guestBytes("123")}), 0u);
    EXPECT_EQ(guest().readString(d2, 10), "xyz123");

    const u32 w = guestUnits(u"ab");
    // Sizes of the wide forms count characters, not bytes: "abcd" and its NUL fit exactly in 5.
    // Unlike strcpy_s above, the refused wcscpy_s leaves its destination unchanged.
    EXPECT_EQ(crt("wcscpy_s", {w, 3, guestUnits(u"long")}), 34u);
    EXPECT_EQ(mh::readGuestWide(w, 10), u"ab");
    EXPECT_EQ(crt("wcscat_s", {w, 5, guestUnits(u"cd")}), 0u);
    EXPECT_EQ(mh::readGuestWide(w, 10), u"abcd");
}

TEST(CrtStrings, SearchesAndComparisons) {
    const u32 s = guestBytes("hello, world");
    EXPECT_EQ(crt("strchr", {s, 0}), s + 12);   // the NUL itself
    EXPECT_EQ(crt("strchr", {s, 0x16F}), s + 4);   // the low byte 'o'
    EXPECT_EQ(crt("strrchr", {s, 'o'}), s + 8);
    EXPECT_EQ(crt("strchr", {s, 'z'}), 0u);
    EXPECT_EQ(crt("strrchr", {s, 0}), s + 12);
    EXPECT_EQ(crt("strstr", {s, guestBytes("wor")}), s + 7);
    EXPECT_EQ(crt("strstr", {s, guestBytes("")}), s);
    EXPECT_EQ(crt("strstr", {guestBytes("ab"), guestBytes("abc")}), 0u);
    EXPECT_EQ(crt("strspn", {s, guestBytes("leh")}), 4u);
    EXPECT_EQ(crt("strcspn", {s, guestBytes(",")}), 5u);
    EXPECT_EQ(crt("strcspn", {s, guestBytes("")}), 12u);
    EXPECT_EQ(crt("strpbrk", {s, guestBytes("wr")}), s + 7);
    EXPECT_EQ(crt("strpbrk", {s, guestBytes("")}), 0u);
    EXPECT_EQ(crt("memchr", {s, 'w', 12}), s + 7);
    // A count of 7 covers offsets 0 to 6, so the 'w' at offset 7 is just out of reach.
    EXPECT_EQ(crt("memchr", {s, 'w', 7}), 0u);
    EXPECT_EQ(crt("strnlen", {s, 5}), 5u);
    EXPECT_EQ(crt("strnlen", {s, 0xFFFFFFFF}), 12u);
    EXPECT_EQ(crt("strlen", {0}), 0u);

    struct Case {
        const char* name;
        const char *a, *b;
        u32 n, result;
    };
    // Results are exactly -1, 0 or 1, not the byte difference. Each function gets n as a third
    // argument; those that take two ignore it, which the caller-cleaned stack permits. A count of
    // 0 makes even "a" and "b" equal.
    for (const Case& k : {Case{"_stricmp", "ABC", "abd", 0, static_cast<u32>(-1)},
                          {"_stricmp", "ABC", "abc", 0, 0},
                          {"strcmp", "ABC", "abc", 0, static_cast<u32>(-1)},
                          {"strcmp", "\xFF", "a", 0, 1},   // bytes compare unsigned
                          {"strcmp", "ab", "abc", 0, static_cast<u32>(-1)},
                          {"strcoll", "b", "a", 0, 1},
                          {"strncmp", "abcx", "abcy", 3, 0},
                          {"strncmp", "abcx", "abcy", 4, static_cast<u32>(-1)},
                          {"strncmp", "a", "b", 0, 0},
                          {"_strnicmp", "HELLO1", "hello2", 5, 0}})
        EXPECT_EQ(crt(k.name, {guestBytes(k.a), guestBytes(k.b), k.n}), k.result) << k.name << " " << k.a << " " << k.b;
    // 0x01 is below 0xF0 only when bytes are unsigned; as a signed byte 0xF0 would be negative and
    // turn the result around.
    EXPECT_EQ(crt("memcmp", {guestBytes("ab\x01"), guestBytes("ab\xF0"), 3}), static_cast<u32>(-1));
    EXPECT_EQ(crt("memcmp", {guestBytes("ab\x01"), guestBytes("ab\xF0"), 2}), 0u);
    EXPECT_EQ(crt("_wcsicmp", {guestUnits(u"ABC"), guestUnits(u"abc")}), 0u);
    EXPECT_EQ(crt("_wcsicmp", {guestUnits(u"\u00C9"), guestUnits(u"\u00E9")}), static_cast<u32>(-1));   // only below 128
    EXPECT_EQ(crt("wcsncmp", {guestUnits(u"abX"), guestUnits(u"abY"), 2}), 0u);
    // The symbol sits at units 1 and 3 and the NUL at unit 4, so the byte offsets are 2, 6 and 8.
    // Only the low 16 bits of the searched character count: 0x1263A finds 0x263A.
    const u32 w = guestUnits(u"a\u263Ab\u263A");
    EXPECT_EQ(crt("wcschr", {w, 0x1263A}), w + 2);
    EXPECT_EQ(crt("wcsrchr", {w, 0x263A}), w + 6);
    EXPECT_EQ(crt("wcschr", {w, 0}), w + 8);
    EXPECT_EQ(crt("wcsnlen", {w, 2}), 2u);
}

TEST(CrtStrings, CopiesKeepTheirSourceWhenTheyOverlap) {
    // Across a page boundary and far beyond one host piece.
    const u32 n = 0x30000, block = mh::host().alloc(n + 0x3000);
    std::vector<u8> bytes(n);
    // k * 7 alone repeats every 256 bytes. The k / 251 term adds 16 or 17 over a 4096-byte page,
    // so a piece copied from the wrong page shows up.
    for (u32 k = 0; k < n; ++k) bytes[k] = static_cast<u8>(k * 7 + k / 251);
    // A positive shift puts the destination above the source, where a plain forward copy would
    // overwrite bytes not yet read; a negative shift needs the opposite order. memcpy is held to
    // the overlap rule too, although C does not promise it.
    for (const int shift : {0x1001, -0x1001, 3, -3}) {
        const u32 src = block + 0x1000, dst = src + static_cast<u32>(shift);
        // Written anew each round, because the previous overlapping copy changed the source.
        guest().writeBlock(src, bytes.data(), n);
        EXPECT_EQ(crt(shift > 0 ? "memmove" : "memcpy", {dst, src, n}), dst);
        std::vector<u8> moved(n);
        guest().readBlock(dst, moved.data(), n);
        EXPECT_EQ(moved, bytes) << shift;
    }
    // The fill value is cut to its low byte, 0xAB, and covers offsets 0 to 0x12344. The byte after
    // it still holds the last copy's pattern, 0x10 there, so an overrun would be seen.
    EXPECT_EQ(crt("memset", {block, 0x1AB, 0x12345}), block);
    EXPECT_EQ(crt("memchr", {block, 0xAB, 0x12346}), block);
    EXPECT_EQ(guest().rd8(block + 0x12344), 0xABu);
    EXPECT_NE(guest().rd8(block + 0x12345), 0xABu);

    const u32 dst = guestBytes("XXXXXXXX");
    // strncpy fills the rest of its count with NULs: two letters and three zeros, leaving the X at
    // offset 5.
    EXPECT_EQ(crt("strncpy", {dst, guestBytes("ab"), 5}), dst);
    EXPECT_EQ(text(dst, 6), std::string("ab\0\0\0X", 6));
    // The second argument asks for room beyond the text, which appending in place needs.
    const u32 cat = guestBytes("12", 8);
    crt("strncat", {cat, guestBytes("3456"), 2});
    EXPECT_EQ(guest().readString(cat, 10), "1234");
    const u32 big = guestBytes("ab", 8);
    crt("strcat", {big, guestBytes("cd")});
    EXPECT_EQ(guest().readString(big, 10), "abcd");
    // Returns the length needed without the NUL. The "ab" checked next comes from the strncpy
    // above.
    EXPECT_EQ(crt("strxfrm", {dst, guestBytes("long text"), 4}), 9u);
    EXPECT_EQ(text(dst, 2), "ab");   // not stored: it does not fit
    EXPECT_EQ(crt("_strdup", {0}), 0u);
    EXPECT_EQ(guest().readString(crt("_strdup", {guestBytes("copy")}), 10), "copy");
    EXPECT_EQ(mh::readGuestWide(crt("_wcsdup", {guestUnits(u"w\u263A")}), 10), u"w\u263A");
    EXPECT_EQ(mh::readGuestWide(crt("_wcsdup", {0}), 10), u"");
}

TEST(CrtStrings, CharacterClassesAreThoseOfTheCLocale) {
    const u32 table = crt("__pctype_func");
    EXPECT_EQ(crt("__pctype_func"), table);
    // The table can be indexed with -1, so an entry must exist before the address returned.
    EXPECT_EQ(guest().rd16(table - 2), 0u);   // end of file
    // Entries are sums of class bits: 'A' is upper case 1, hexadecimal 0x80 and alphabetic 0x100.
    EXPECT_EQ(guest().rd16(table + 2 * 'A'), 0x181u);
    EXPECT_EQ(guest().rd16(table + 2 * ' '), 0x48u);
    EXPECT_EQ(guest().rd16(table + 2 * 'f'), 0x182u);
    EXPECT_EQ(guest().rd16(table + 2 * '\t'), 0x28u);
    EXPECT_EQ(guest().rd16(table + 2 * 0xE9), 0u);
    struct Case {
        const char* name;
        u32 c, result;
    };
    // The narrow tests return the whole mask of their class, not the character's own bits: 'q'
    // gives 259, that is 0x100 + 2 + 1, though it is not upper case. toupper maps the low byte and
    // keeps the rest, so 0x161 becomes 0x141. The second argument, 0x100, matters only to
    // iswctype.
    for (const Case& k : {Case{"isalpha", 0xE9, 0}, {"isalpha", 'q', 259}, {"isalpha", 0x100 + 'q', 259}, {"isalnum", '5', 263},
                          {"isdigit", '9', 4}, {"isdigit", 'a', 0}, {"isspace", '\n', 8}, {"isxdigit", 'F', 128},
                          {"isupper", 'a', 0}, {"islower", 'a', 2}, {"isprint", ' ', 343}, {"isprint", 0x7F, 0},
                          {"ispunct", '!', 16}, {"iswctype", 0xE9 | 0x10000, 0x100}, {"toupper", 0x161, 0x141},
                          {"tolower", 0xFFFFFFFF, 0xFFFFFFFF}, {"tolower", 'Q', 'q'}, {"towupper", 0xE9, 0xE9},
                          {"towupper", 'a', 'A'}, {"towlower", 0x1C9, 0x1C9}})
        EXPECT_EQ(crt(k.name, {k.c, 0x100}), k.result) << k.name << " " << k.c;
    // iswctype returns just the bits shared with the mask: 0x181 & 0x3 is 1.
    EXPECT_EQ(crt("iswctype", {'A', 0x3}), 1u);
    EXPECT_EQ(crt("wctype", {guestBytes("print")}), 343u);
    EXPECT_EQ(crt("wctype", {guestBytes("blank")}), 64u);
    EXPECT_EQ(crt("wctype", {guestBytes("nothing")}), 0u);
}

TEST(CrtStrings, MultibyteConversionsAreOneBytePerCharacter) {
    const u32 wide = guestUnits(u"ab\u263Acd"), dst = guestBytes("ZZZZZZZ");
    // The return value is the full converted length even when the limit stores less. Three bytes
    // are stored with no NUL, so the Z stays, and a character with no single-byte form becomes
    // '?'.
    EXPECT_EQ(crt("wcstombs", {dst, wide, 3}), 5u);
    EXPECT_EQ(text(dst, 4), "ab?Z");
    EXPECT_EQ(crt("wcstombs", {dst, wide, 0xFFFFFFFF}), 5u);
    EXPECT_EQ(text(dst, 6), std::string("ab?cd\0", 6));
    EXPECT_EQ(crt("wcstombs", {0, wide, 0}), 5u);
    EXPECT_EQ(crt("wcrtomb", {dst, 0x263A, 0}), 1u);
    EXPECT_EQ(guest().rd8(dst), u32{'?'});
    EXPECT_EQ(crt("wcrtomb", {dst, 0xE9, 0}), 1u);
    EXPECT_EQ(guest().rd8(dst), 0xE9u);

    const u32 units = guestUnits(u"ZZZZZZ"), bytes = guestBytes("a\xE9z");
    EXPECT_EQ(crt("mbstowcs", {units, bytes, 2}), 3u);
    EXPECT_EQ(mh::readGuestWide(units, 6), u"a\u00E9ZZZZ");
    EXPECT_EQ(crt("mbstowcs", {units, bytes, 10}), 3u);
    EXPECT_EQ(mh::readGuestWide(units, 6), u"a\u00E9z");
    EXPECT_EQ(crt("mbrtowc", {units, bytes + 1, 1, 0}), 1u);
    EXPECT_EQ(guest().rd16(units), 0xE9u);
    // The byte at offset 3 is the terminator, for which the length is 0.
    EXPECT_EQ(crt("mbrtowc", {units, bytes + 3, 1, 0}), 0u);
    EXPECT_EQ(crt("mbrtowc", {units, 0, 1, 0}), 0u);
    EXPECT_EQ(crt("mbrlen", {bytes, 5, 0}), 1u);

    // mbsrtowcs: the source pointer moves on, or becomes 0 when the whole string was stored.
    const u32 source = mh::host().alloc(4);
    guest().wr32(source, bytes);
    // With no destination the call only measures, and the source pointer stays put.
    EXPECT_EQ(crt("mbsrtowcs", {0, source, 1, 0}), 3u);
    EXPECT_EQ(guest().rd32(source), bytes);
    // Unlike mbstowcs, this returns the number stored, 2, not the full length of 3.
    EXPECT_EQ(crt("mbsrtowcs", {units, source, 2, 0}), 2u);
    EXPECT_EQ(guest().rd32(source), bytes + 2);
    guest().wr32(source, bytes);
    // A limit of 4 has room for three characters and the NUL, which is what sets the pointer to 0.
    EXPECT_EQ(crt("mbsrtowcs", {units, source, 4, 0}), 3u);
    EXPECT_EQ(guest().rd32(source), 0u);
    EXPECT_EQ(mh::readGuestWide(units, 6), u"a\u00E9z");
}

TEST(CrtStrings, TheLocaleIsTheOneCLocale) {
    // A request for another locale is answered with "C", not with a null pointer.
    const u32 c = crt("setlocale", {0, guestBytes("German")});
    EXPECT_EQ(guest().readString(c, 4), "C");
    EXPECT_EQ(crt("setlocale", {0, 0}), c);
    const u32 record = crt("localeconv");
    EXPECT_EQ(crt("localeconv"), record);
    EXPECT_EQ(guest().readString(guest().rd32(record), 4), ".");
    EXPECT_EQ(guest().rd16(guest().rd32(record + 36)), 0u);   // the negative sign, empty in either width
    EXPECT_EQ(guest().rd16(guest().rd32(record + 76)), 0u);
    // 127 is the largest signed char, by which C marks a numeric field as unspecified.
    EXPECT_EQ(guest().rd8(record + 40), 127u);
    EXPECT_EQ(crt("___mb_cur_max_func"), 1u);
}

}  // namespace
