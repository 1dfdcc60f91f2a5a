/*
 * Formats guest argument lists with formatGuest directly, then through the sprintf, wsprintf and
 * __stdio_common entries, and compares text, counts and buffers. The words helper lays 32-bit
 * arguments out in guest memory and returns the address a conversion starts reading from, with a
 * double taking two words. The last test follows text one step further, into the per-stream
 * pending line that becomes a log line at its newline. Log counts are taken relative to earlier
 * output where other lines may carry the same prefix.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "crt_guest.h"
#include "modhost/win/crt_stdio.h"
#include "modhost/win/printf.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;

u32 words(const std::vector<u32>& w) {
    // The extra word keeps the request at 4 bytes when there are no arguments, so an empty list
    // still has an address.
    const u32 at = mh::host().alloc(4 * static_cast<u32>(w.size()) + 4);
    for (size_t k = 0; k < w.size(); ++k) guest().wr32(at + 4 * static_cast<u32>(k), w[k]);
    return at;
}

// Low word first, as a little-endian double lies in an argument list: 1.0 gives 0 and then
// 0x3FF00000.
std::vector<u32> doubleWords(double v) { return {lowWord(v), highWord(v)}; }

// Floating-point expectations come from the host's own snprintf, so the table does not fix the
// digits or exponent form of one C library.
template <class... T>
std::string host(const char* format, T... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

TEST(Printf, ConversionsRenderAsTheHostRendersEachPiece) {
    const u32 narrow = guestBytes("abc"), wide = guestUnits(u"w\u00E9"), eAcute = guestUnits(u"\u00E9");
    struct Case {
        const char* format;
        std::vector<u32> args;
        bool wide;
        std::string text;
    };
    // A trailing %d shows how many words the conversion before it consumed. For %I64d the words 0
    // and 1 make 1 * 2^32 = 4294967296, and 5 is left for %d. Short sizes keep the low bits:
    // 0x12345678 under %hd is 0x5678, or 22136. The unknown %y is copied out and takes no
    // argument, so 5 still reaches %d.
    const std::vector<Case> cases = {
        {"%5.2f", doubleWords(3.14159), false, " 3.14"},
        {"%-*d|", {static_cast<u32>(-4), 7}, false, "7   |"},
        {"%I64d %d", {0, 1, 5}, false, "4294967296 5"},   // reads 8 bytes, then goes on after them
        {"%lld %d", {0xFFFFFFFF, 0xFFFFFFFF, 5}, false, "-1 5"},
        {"%jd %zu %Iu %I32d", {2, 0, 3, 4, 5}, false, "2 3 4 5"},
        {"%ld %d", {0xFFFFFFFF, 5}, false, "-1 5"},
        {"%hd", {0x12345678}, false, "22136"},
        {"%hhx", {0x1FF}, false, "ff"},
        {"%hhd", {0x80}, false, "-128"},
        {"%u %o %X %#x", {0xFFFFFFFF, 8, 0xBEEF, 255}, false, "4294967295 10 BEEF 0xff"},
        {"%+05d|% d", {42, 7}, false, "+0042| 7"},
        {"%s|%.2s|%5s|%-5s|", {narrow, narrow, narrow, narrow}, false, "abc|ab|  abc|abc  |"},
        {"%.*s|%.*s", {static_cast<u32>(-1), narrow, 1, narrow}, false, "abc|a"},   // a negative precision is omitted
        {"%s", {0}, false, "(null)"},
        {"%ls %S %s", {wide, wide, narrow}, false, "w\xC3\xA9 w\xC3\xA9 abc"},
        {"%s %S %hs %ws", {wide, narrow, narrow, wide}, true, "w\xC3\xA9 abc abc w\xC3\xA9"},
        {"%c%c%C%lc", {'x', 0x1E9, 0xE9, 0x263A}, false, "x\xE9\xC3\xA9\xE2\x98\xBA"},
        {"a%cb", {0}, false, "ab"},
        {"%10p|%p", {0x1234, 0xDEADBEEF}, false, "00001234|DEADBEEF"},
        {"%y%d", {5}, false, "%y5"},
        {"100%%", {}, false, "100%"},
        {"ab%", {}, false, "ab"},
        {"ab%-5", {}, false, "ab"},
        {"ab%l", {}, false, "ab"},
        {"%.f|%.3e|%g", [] {
             std::vector<u32> w = doubleWords(2.5);
             for (double v : {12345.678, 1e-5}) w.insert(w.end(), {lowWord(v), highWord(v)});
             return w;
         }(), false, host("%.f|%.3e|%g", 2.5, 12345.678, 1e-5)},
        {"%a %E %G", [] {
             // Negative zero checks that the sign bit survives the trip through two words.
             std::vector<u32> w = doubleWords(1.0);
             for (double v : {-0.0, 1e300}) w.insert(w.end(), {lowWord(v), highWord(v)});
             return w;
         }(), false, host("%a %E %G", 1.0, -0.0, 1e300)},
    };
    for (const Case& k : cases) EXPECT_EQ(mh::formatGuest(k.format, words(k.args), k.wide), k.text) << k.format;

    // %n stores the bytes so far: UTF-8 bytes where wide text was converted.
    const u32 count = mh::host().alloc(4);
    // In wide mode %s reads UTF-16: the one unit of eAcute becomes two UTF-8 bytes, and %n stores
    // 2, not 1.
    EXPECT_EQ(mh::formatGuest("%s%n!", words({eAcute, count}), true), "\xC3\xA9!");
    EXPECT_EQ(guest().rd32(count), 2u);
}

TEST(Printf, HugeFieldsStayBounded) {
    const u32 n = guestBytes("x");
    // INT_MIN has no positive counterpart in 32 bits, so negating this width as a plain int would
    // overflow.
    EXPECT_LE(mh::formatGuest("%*d", words({static_cast<u32>(INT_MIN), 5}), false).size(), 511u);
    EXPECT_EQ(mh::formatGuest("%*d", words({static_cast<u32>(INT_MIN), 5}), false).substr(0, 2), "5 ");   // left-justified
    // The field stops at 511 characters and the bar makes 512, so text after a capped field is
    // still written.
    EXPECT_EQ(mh::formatGuest("%999999999d|", words({5}), false).size(), 512u);
    EXPECT_EQ(mh::formatGuest("%.999999999f", words(doubleWords(1.0)), false).size(), 511u);
    // This width exceeds even 64 bits, so reading its digits has to saturate instead of wrapping
    // to a small number.
    EXPECT_EQ(mh::formatGuest("%99999999999999999999s", words({n}), false).size(), 512u);
    EXPECT_EQ(mh::formatGuest("%.0s|", words({n}), false), "|");
    // The whole result is capped.
    std::string many;
    // Uncapped, this would be 40000 * 500 = 20,000,000 characters. The conversions read past the
    // empty list, but any 32-bit value fits in 500 columns, so the words found there do not affect
    // the length.
    for (int k = 0; k < 40000; ++k) many += "%500d";
    EXPECT_EQ(mh::formatGuest(many, words({}), false).size(), mh::kFormatLimit);
}

TEST(Printf, SprintfAndWsprintf) {
    const u32 buffer = mh::host().alloc(2048), format = guestBytes("%d-%s"), s = guestBytes("ab");
    EXPECT_EQ(crt("sprintf", {buffer, format, 12, s}), 5u);
    EXPECT_EQ(guest().readString(buffer, 100), "12-ab");
    EXPECT_EQ(crt("sprintf", {0, format, 12, s}), 0u);

    const std::string long1100(1100, 'q');
    const u32 longText = guestBytes(long1100), percentS = guestBytes("%s");
    const u32 wsprintfA = mh::host().procAddress("user32.dll", "wsprintfA");
    // wsprintfA is cdecl because its argument count varies: the caller removes the arguments, and
    // esp must end where it began.
    const u32 esp = cpu().esp;
    // The 1024-byte limit of wsprintf includes the terminator, so 1023 of the 1100 characters
    // remain.
    EXPECT_EQ(cpu().call(wsprintfA, {buffer, percentS, longText}), 1023u);
    EXPECT_EQ(cpu().esp, esp);
    EXPECT_EQ(guest().readString(buffer, 2048), long1100.substr(0, 1023));
    const u32 wsprintfW = mh::host().procAddress("user32.dll", "wsprintfW");
    // The count is in UTF-16 units, 3 here, where the same text in UTF-8 would be 5 bytes.
    EXPECT_EQ(cpu().call(wsprintfW, {buffer, guestUnits(u"%d\u263A%s"), 7, guestUnits(u"x")}), 3u);
    EXPECT_EQ(mh::readGuestWide(buffer, 10), u"7\u263Ax");
}

TEST(Printf, BufferEntriesFollowTheirOwnFitRules) {
    const u32 buffer = guestBytes("ZZZZZZZZZZZZ"), format = guestBytes("hello world");
    // options (two words), buffer, count, format, locale, argument list
    EXPECT_EQ(crt("__stdio_common_vsprintf", {0, 0, buffer, 5, format, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(guest().readString(buffer, 12), "hell");
    EXPECT_EQ(crt("__stdio_common_vsprintf", {2, 0, buffer, 5, format, 0, 0}), 11u);
    EXPECT_EQ(crt("__stdio_common_vsprintf", {0, 0, 0, 0, format, 0, 0}), 11u);
    EXPECT_EQ(crt("__stdio_common_vsprintf", {0, 0, buffer, 12, format, 0, 0}), 11u);
    EXPECT_EQ(guest().readString(buffer, 12), "hello world");

    setErrnoValue(0);
    // The _s form rejects a short buffer: it clears the first byte, leaves the 'e' after it, and
    // sets errno to 34 (ERANGE).
    EXPECT_EQ(crt("__stdio_common_vsprintf_s", {0, 0, buffer, 5, format, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(guest().rd8(buffer), 0u);
    EXPECT_EQ(guest().rd8(buffer + 1), u32{'e'});
    EXPECT_EQ(errnoValue(), 34u);

    // Here 10 is the buffer size and 3 the most characters to store. A maximum of 0xFFFFFFFF means
    // as many as fit, which is 9 and the terminator.
    EXPECT_EQ(crt("__stdio_common_vsnprintf_s", {0, 0, buffer, 10, 3, format, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(guest().readString(buffer, 12), "hel");
    EXPECT_EQ(crt("__stdio_common_vsnprintf_s", {0, 0, buffer, 10, 0xFFFFFFFF, format, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(guest().readString(buffer, 12), "hello wor");

    const u32 wide = mh::host().alloc(64), wideFormat = guestUnits(u"%d\u263A"), args = words({42});
    EXPECT_EQ(crt("__stdio_common_vswprintf", {0, 0, wide, 8, wideFormat, 0, args}), 3u);
    EXPECT_EQ(mh::readGuestWide(wide, 8), u"42\u263A");
    // Three units of text need a fourth for the terminator, so a size of 3 fails.
    EXPECT_EQ(crt("__stdio_common_vswprintf_s", {0, 0, wide, 3, wideFormat, 0, args}), 0xFFFFFFFFu);
    EXPECT_EQ(guest().rd16(wide), 0u);
    EXPECT_EQ(crt("__stdio_common_vsnwprintf_s", {0, 0, wide, 8, 1, wideFormat, 0, args}), 0xFFFFFFFFu);
    EXPECT_EQ(mh::readGuestWide(wide, 8), u"4");
}

TEST(Printf, StandardOutputBecomesLogLinesUnderTheModsName) {
    mh::host().modName = "printer";
    const int before = countLogged("[printer] ");
    crt("printf", {guestBytes("one\ntw")});
    EXPECT_EQ(countLogged("[printer] one\n"), 1);
    // Just one line was added: "tw" has no newline yet and waits for the next write to this
    // stream.
    EXPECT_EQ(countLogged("[printer] "), before + 1);
    const u32 out = crt("__acrt_iob_func", {1});
    EXPECT_EQ(out, mh::g_crtStdStreams[1]);
    EXPECT_EQ(crt("__acrt_iob_func", {3}), 0u);
    // The 5 counts this call's "o 2\r\n" alone, although the logged line also holds the pending
    // "tw".
    EXPECT_EQ(crt("__stdio_common_vfprintf", {0, 0, out, guestBytes("o %d\r\n"), 0, words({2})}), 5u);
    EXPECT_EQ(countLogged("[printer] two 2\r\n"), 1);
    const u32 err = crt("__acrt_iob_func", {2});
    crt("__stdio_common_vfwprintf", {0, 0, err, guestUnits(u"\u00E9"), 0, 0});
    EXPECT_EQ(countLogged("[printer] \xC3\xA9"), 0);   // pending until its newline
    crt("__stdio_common_vfwprintf", {0, 0, err, guestUnits(u"!\n"), 0, 0});
    EXPECT_EQ(countLogged("[printer] \xC3\xA9!\n"), 1);

    // A line that never ends is logged once it reaches 64 KiB.
    const std::string chunk(0x8000, 'L');
    // Each chunk is 32768 bytes, so the first stays pending and the second reaches 65536.
    mh::crtWriteStream(out, chunk.data(), static_cast<u32>(chunk.size()));
    EXPECT_EQ(countLogged("[printer] LLLL"), 0);
    mh::crtWriteStream(out, chunk.data(), static_cast<u32>(chunk.size()));
    EXPECT_EQ(countLogged("[printer] LLLL"), 1);
    EXPECT_EQ(mh::crtWriteStream(0x1234, "x", 1), 0u);
}

}  // namespace
