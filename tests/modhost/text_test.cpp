/*
 * Checks how text, error numbers, times and a matrix cross between guest memory and the host's
 * kernel32 and D3DX functions. A test places its input in guest memory, calls the function through
 * its thunk, then reads the result from guest memory or from the kept log lines. Several tests end
 * by comparing esp with the top of the main stack, which catches a function that pops the wrong
 * number of arguments.
 */
#include <gtest/gtest.h>

#include <bit>

#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::countLogged;

// Calls the kernel32 function through its thunk, as a mod would.
u32 win32(const char* name, std::initializer_list<u32> args) {
    return mh::host().cpu.call(mh::host().procAddress("kernel32.dll", name), args);
}

// Only the bytes themselves are written; the extra one allocated behind them is the terminating
// NUL, which relies on fresh guest memory being zero.
u32 guestBytes(std::string_view bytes) {
    const u32 a = mh::host().alloc(static_cast<u32>(bytes.size()) + 1);
    mh::host().memory.writeBlock(a, bytes.data(), static_cast<u32>(bytes.size()));
    return a;
}

u32 guestUnits(std::u16string_view units) {
    const u32 a = mh::host().alloc(2 * static_cast<u32>(units.size()) + 2);
    mh::putGuestWideString(a, units, static_cast<u32>(units.size()) + 1);
    return a;
}

// Reads a fixed number of units without stopping at a NUL, so a test can also see what lies at or
// behind the end of the text.
std::u16string units(u32 address, u32 count) {
    std::u16string s;
    for (u32 k = 0; k < count; ++k) s += static_cast<char16_t>(mh::host().memory.rd16(address + 2 * k));
    return s;
}

TEST(ModHostText, Utf8ToUtf16CarriesMalformedBytesThrough) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A byte that does not belong to a well-formed sequence becomes the unit of the same value.
    // The cut-off "\xE2\x82" therefore gives two units, while the full "\xE2\x82\xAC" gives one.
    for (const Case& c : {Case{"abc", u"abc"}, {"\xC3\xA9", u"\u00E9"}, {"\xE9", u"\u00E9"}, {"\xF0\x9F\x98\x80", u"\U0001F600"},
                          {"\xE2\x82\xAC", u"\u20AC"}, {"\x80x", u"\u0080x"}, {"\xFF", u"\u00FF"}, {"\xE2\x82", u"\u00E2\u0082"}})
        EXPECT_EQ(mh::utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(ModHostText, Utf16ToUtf8JoinsPairsAndKeepsLoneSurrogates) {
    EXPECT_EQ(mh::utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A lone surrogate is encoded like any other three-byte value: 0xD83D splits into 0xD, 0x20
    // and 0x3D, giving ED A0 BD.
    EXPECT_EQ(mh::utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xED\xA0\xBD");
    EXPECT_EQ(mh::utf16ToUtf8(std::u16string{char16_t(0xDE00), u'x'}), "\xED\xB8\x80x");
}

TEST(ModHostText, MultiByteToWideCharCountsTheNulOnlyWhenItReadsToIt) {
    const u32 abc = guestBytes(std::string("abc\0", 4)), out = mh::host().alloc(64);
    // A length of -1 reads up to the NUL and counts it, giving 4; the explicit 3 below gives 3. An
    // output size of 0 asks for the needed length alone.
    EXPECT_EQ(win32("MultiByteToWideChar", {65001, 0, abc, 0xFFFFFFFF, 0, 0}), 4u);
    EXPECT_EQ(win32("MultiByteToWideChar", {65001, 0, abc, 3, 0, 0}), 3u);
    EXPECT_EQ(win32("MultiByteToWideChar", {0, 0, abc, 0xFFFFFFFF, out, 2}), 2u);   // too small: filled, no NUL
    EXPECT_EQ(units(out, 3), std::u16string(u"ab\0", 3));
    const u32 smiley = guestBytes("\xF0\x9F\x98\x80");
    // Four bytes become two units, because a character above U+FFFF takes a surrogate pair.
    EXPECT_EQ(win32("MultiByteToWideChar", {65001, 0, smiley, 4, out, 8}), 2u);
    EXPECT_EQ(units(out, 2), u"\U0001F600");
}

TEST(ModHostText, WideCharToMultiByteSubstitutesOutsideUtf8) {
    const u32 euro = guestUnits(u"\u20AC"), out = mh::host().alloc(16), used = mh::host().alloc(4);
    // Preset to 7 so that the 0 expected later proves the call wrote the word.
    mh::host().memory.wr32(used, 7);
    EXPECT_EQ(win32("WideCharToMultiByte", {1252, 0, euro, 1, out, 16, 0, used}), 1u);
    // 0x3F is the question mark put in place of a character outside ASCII.
    EXPECT_EQ(mh::host().memory.rd8(out), 0x3Fu);
    EXPECT_EQ(mh::host().memory.rd32(used), 0u);
    // Three bytes for the euro sign plus the NUL that a length of -1 includes. With room for two
    // bytes, the next call cuts the character in the middle.
    EXPECT_EQ(win32("WideCharToMultiByte", {65001, 0, euro, 0xFFFFFFFF, 0, 0, 0, 0}), 4u);
    EXPECT_EQ(win32("WideCharToMultiByte", {65001, 0, euro, 1, out, 2, 0, 0}), 2u);
    EXPECT_EQ(mh::host().memory.readString(out, 2), "\xE2\x82");
}

// A count given outright never sizes a host buffer beyond what a terminated string may hold.
TEST(ModHostText, ConversionCountsAboveTheLongestStringFail) {
    std::string pairs;   // "a" as bytes and as units: 0x100000 elements either way
    for (int k = 0; k < 0x100000; ++k) pairs += std::string("a\0", 2);
    const u32 text = guestBytes(pairs), out = mh::host().alloc(16);
    struct Case {
        const char* name;
        u32 count, result, error;
    };
    // The limit is inclusive: 0x100000 elements convert, one more fails with 87,
    // ERROR_INVALID_PARAMETER. The failing rows must also leave the stack balanced.
    for (const Case& k : {Case{"MultiByteToWideChar", 0x100001, 0, 87}, {"MultiByteToWideChar", 0x7FFFFFFF, 0, 87},
                          {"WideCharToMultiByte", 0x100001, 0, 87}, {"WideCharToMultiByte", 0x7FFFFFFF, 0, 87},
                          {"MultiByteToWideChar", 0x100000, 0x100000, 0}, {"WideCharToMultiByte", 0x100000, 0x100000, 0}}) {
        // Cleared for each row, so that an 87 from an earlier row cannot show up in the rows that
        // expect 0.
        mh::setLastError(mh::host().cpu, 0);
        const bool narrow = std::string_view(k.name) == "MultiByteToWideChar";
        // The two functions take six and eight arguments, and the callee pops them, so a wrong
        // count would upset esp. The output size of 0 only measures, which is why 16 bytes at out
        // are enough.
        const u32 result = narrow ? win32(k.name, {65001, 0, text, k.count, out, 0})
                                  : win32(k.name, {65001, 0, text, k.count, out, 0, 0, 0});
        EXPECT_EQ(result, k.result) << k.name << " " << k.count;
        EXPECT_EQ(mh::lastError(mh::host().cpu), k.error) << k.name << " " << k.count;
        EXPECT_EQ(mh::host().cpu.esp, mh::kMainStackTop) << k.name;
    }
}

TEST(ModHostText, FormatMessageWritesTheErrorNumber) {
    const u32 buffer = mh::host().alloc(100), slot = mh::host().alloc(4);
    EXPECT_EQ(win32("FormatMessageA", {0x1000, 0, 2, 0, buffer, 100, 0}), 10u);
    EXPECT_EQ(mh::host().memory.readString(buffer, 100), "Error 2.\r\n");
    // Flag 0x100 is FORMAT_MESSAGE_ALLOCATE_BUFFER: slot receives the address of a new buffer
    // instead of the text. The number is printed as signed, so 0xFFFFFFFF reads -1 and the text is
    // 11 units long.
    EXPECT_EQ(win32("FormatMessageW", {0x1100, 0, 0xFFFFFFFF, 0, slot, 0, 0}), 11u);
    EXPECT_EQ(mh::readGuestWide(mh::host().memory.rd32(slot), 100), u"Error -1.\r\n");
    // A buffer of 4 holds three characters and the NUL, and the result counts the three.
    EXPECT_EQ(win32("FormatMessageA", {0, 0, 5, 0, buffer, 4, 0}), 3u);
    EXPECT_EQ(mh::host().memory.readString(buffer, 100), "Err");
}

TEST(ModHostText, LastErrorBelongsToTheThreadsTeb) {
    EXPECT_EQ(win32("SetLastError", {183}), 0u);
    EXPECT_EQ(win32("GetLastError", {}), 183u);
    // Offset 0x34 is the last-error field of a 32-bit TEB, so code that reads it through fs sees
    // the same value as GetLastError.
    EXPECT_EQ(mh::host().memory.rd32(mh::kMainTeb + 0x34), 183u);
}

TEST(ModHostText, LengthsAndLoggedTexts) {
    EXPECT_EQ(win32("lstrlenA", {guestBytes("four")}), 4u);
    EXPECT_EQ(win32("lstrlenA", {0}), 0u);
    EXPECT_EQ(win32("lstrlenW", {guestUnits(u"\u00E9t\u00E9")}), 3u);
    mh::host().modName = "Tester";
    EXPECT_EQ(win32("MessageBoxW", {0, guestUnits(u"caf\u00E9"), guestUnits(u"Titre"), 0}), 1u);
    EXPECT_EQ(countLogged("[Tester] message box \"Titre\": caf\xC3\xA9\n"), 1);
    EXPECT_EQ(win32("OutputDebugStringA", {guestBytes("checkpoint")}), 0u);
    EXPECT_EQ(win32("OutputDebugStringA", {0}), 0u);
    EXPECT_EQ(countLogged("[Tester] checkpoint\n"), 1);
    // A null text is logged as an empty one. The newline directly after the prefix keeps the other
    // messages from matching.
    EXPECT_EQ(countLogged("[Tester] \n"), 1);
    EXPECT_EQ(mh::host().cpu.esp, mh::kMainStackTop);
}

// Reads the eight 16-bit fields of a SYSTEMTIME in order: year, month, day of week, day, hour,
// minute, second, millisecond.
std::vector<u32> systemTime(u32 record) {
    std::vector<u32> fields;
    for (u32 k = 0; k < 8; ++k) fields.push_back(mh::host().memory.rd16(record + 2 * k));
    return fields;
}

TEST(ModHostTime, FileTimeToSystemTimeBreaksTheTimeDownInUtc) {
    const u32 fileTime = mh::host().alloc(8), record = mh::host().alloc(16);
    // A FILETIME counts 100 ns steps, so the trailing 2500000 is the 250 ms.
    mh::host().memory.wr64(fileTime, 133536879302500000ull);   // 2024-02-29 13:45:30.250, a Thursday
    EXPECT_EQ(win32("FileTimeToSystemTime", {fileTime, record}), 1u);
    EXPECT_EQ(systemTime(record), (std::vector<u32>{2024, 2, 4, 29, 13, 45, 30, 250}));
}

TEST(ModHostTime, LocalTimeIsSystemTimeAndTheCountersGoForward) {
    const u32 a = mh::host().alloc(16), b = mh::host().alloc(16), value = mh::host().alloc(8);
    win32("GetSystemTime", {a});
    win32("GetLocalTime", {b});
    EXPECT_EQ(systemTime(a)[0], systemTime(b)[0]);
    EXPECT_GE(systemTime(a)[0], 2024u);
    EXPECT_EQ(win32("QueryPerformanceFrequency", {value}), 1u);
    // At 1000000000 ticks per second the counter counts nanoseconds. Two readings may still be
    // equal, hence the comparison with "at least" below.
    EXPECT_EQ(mh::host().memory.rd64(value), 1000000000u);
    win32("QueryPerformanceCounter", {value});
    const mh::u64 first = mh::host().memory.rd64(value);
    win32("QueryPerformanceCounter", {value});
    EXPECT_GE(mh::host().memory.rd64(value), first);
    // Setting the clock is refused with error 5, ERROR_ACCESS_DENIED.
    EXPECT_EQ(win32("SetSystemTime", {a}), 0u);
    EXPECT_EQ(win32("GetLastError", {}), 5u);
    EXPECT_EQ(win32("FindWindowA", {0, 0}), 0x10010u);
    EXPECT_EQ(win32("GetKeyState", {0x20}), 0u);
    EXPECT_EQ(mh::host().cpu.esp, mh::kMainStackTop);
}

TEST(ModHostTime, OrthographicMatrixIsRightHanded) {
    const u32 out = mh::host().alloc(64);
    // Float arguments travel as raw 32-bit words, so their bits are passed on, not their rounded
    // values.
    const auto bits = [](float v) { return std::bit_cast<u32>(v); };
    EXPECT_EQ(win32("D3DXMatrixOrthoRH", {out, bits(640), bits(480), bits(1), bits(5)}), out);
    std::vector<float> m;
    for (u32 k = 0; k < 16; ++k) m.push_back(std::bit_cast<float>(mh::host().memory.rd32(out + 4 * k)));
    // With near 1 and far 5, the depth scale 1 / (near - far) and the offset near / (near - far)
    // are both -0.25. The offset stands in the last row, as Direct3D's row vectors need. These
    // values are exact in binary, so comparing for equality works.
    EXPECT_EQ(m, (std::vector<float>{2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, -0.25f, 0, 0, 0, -0.25f, 1}));
}

}  // namespace
