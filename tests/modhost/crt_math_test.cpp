/*
 * Calls the runtime's math, float-to-integer, time and setjmp functions as guest code would and
 * compares results with exact host values. Doubles go in as two stack words, low word first, and
 * come back in st(0), so a test has to pop what a call pushes; the processor is shared, and a
 * value left behind would shift the x87 depth for later tests. The register forms take their
 * operands from the x87 stack or xmm registers instead. Time tests run under UTC, and the jump
 * test assembles a small guest function, because setjmp needs a real guest frame to come back to.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "crt_guest.h"
#include "modhost/win/api.h"
#include "platform/platform.h"

namespace {

using namespace modhost_test;

// The comma operator finishes the guest call before popSt0 runs, so the value popped is this
// call's result.
double stackCall(const char* name, double a) { return crt(name, {lowWord(a), highWord(a)}), popSt0(); }
double stackCall(const char* name, double a, double b) {
    return crt(name, {lowWord(a), highWord(a), lowWord(b), highWord(b)}), popSt0();
}
// Two words are passed even to one-argument functions; the callee leaves the second unread. The
// float result returns in st(0), which is why it is handed back as a double.
double floatCall(const char* name, float a, float b = 0) {
    return crt(name, {std::bit_cast<u32>(a), std::bit_cast<u32>(b)}), popSt0();
}

TEST(CrtMath, StackFormsPushTheirResult) {
    struct Case {
        const char* name;
        double a, result;
    };
    // The cases sit on edges: ceil of -0.5 must keep the minus sign of zero, fabs must drop it,
    // and round takes halves away from zero, so 2.5 gives 3 where rounding to even would give 2.
    for (const Case& k : {Case{"ceil", -0.5, -0.0}, {"floor", -0.5, -1.0}, {"round", 2.5, 3.0}, {"round", -2.5, -3.0},
                          {"fabs", -0.0, 0.0}, {"sqrt", 2.0, std::sqrt(2.0)}, {"exp", 1.0, std::numbers::e},
                          {"log10", 1000.0, 3.0}, {"atan", 1.0, std::numbers::pi / 4}}) {
        // Taken before the call and compared after stackCall has popped once, so equality means
        // that the call pushed exactly one value.
        const int depth = fpuDepth();
        const double r = stackCall(k.name, k.a);
        EXPECT_EQ(fpuDepth(), depth) << k.name;
        // Bits are compared because -0.0 == 0.0 holds for doubles and would hide a lost sign.
        EXPECT_EQ(std::bit_cast<u64>(r), std::bit_cast<u64>(k.result)) << k.name << " " << k.a;
    }
    EXPECT_TRUE(std::isnan(stackCall("sqrt", -1.0)));
    EXPECT_EQ(stackCall("pow", 2.0, 10.0), 1024.0);
    EXPECT_EQ(stackCall("fmod", 7.5, 2.0), 1.5);
    EXPECT_EQ(stackCall("atan2", 1.0, 0.0), std::numbers::pi / 2);
    // The expected value is the float nearest to the root of 2, widened. An unrounded double
    // result, 1.41421356..., would fail here.
    EXPECT_EQ(floatCall("sqrtf", 2.0f), 1.41421353816986083984375);   // rounded to single precision
    EXPECT_EQ(floatCall("powf", 2.0f, 0.5f), static_cast<double>(std::sqrt(2.0f)));
    EXPECT_EQ(floatCall("floorf", -1.5f), -2.0);
}

TEST(CrtMath, RegisterFormsWorkInPlace) {
    mh::Cpu& c = cpu();
    // The base goes in first, so the exponent is in st(0). The call uses up both and leaves one
    // result, hence depth - 1; with the operands swapped the result would be 100, not 1024.
    mh::fpuPush(c, 2.0);
    mh::fpuPush(c, 10.0);
    const int depth = fpuDepth();
    crt("_CIpow");
    EXPECT_EQ(fpuDepth(), depth - 1);
    EXPECT_EQ(popSt0(), 1024.0);
    // y is pushed before x: atan2(1, 0) is pi/2, while the swapped order would give 0.
    mh::fpuPush(c, 1.0);
    mh::fpuPush(c, 0.0);
    crt("_CIatan2");
    EXPECT_EQ(popSt0(), std::numbers::pi / 2);
    mh::fpuPush(c, 4.0);
    crt("_CIsqrt");
    // depth was taken with two values on the stack. Both are gone by now and one was pushed for
    // the root, so depth - 1 means the result replaced its operand.
    EXPECT_EQ(fpuDepth(), depth - 1);
    EXPECT_EQ(popSt0(), 2.0);

    // The SSE2 forms take operands in xmm0 and xmm1 and answer in xmm0, so the x87 depth must not
    // move.
    const int before = fpuDepth();
    c.xmm[0].pd[0] = 2.0;
    c.xmm[1].pd[0] = 0.5;
    crt("__libm_sse2_pow");
    EXPECT_EQ(c.xmm[0].pd[0], std::sqrt(2.0));
    c.xmm[0].pd[0] = 0.0;
    crt("__libm_sse2_cos");
    EXPECT_EQ(c.xmm[0].pd[0], 1.0);
    EXPECT_EQ(fpuDepth(), before);
}

TEST(CrtMath, FtolTruncatesAndPops) {
    struct Case {
        double v;
        u64 result;
    };
    // Truncation goes toward zero: -1.9 gives -1, all 64 bits set. NaN and 1e19, which is above
    // 2^63, give 0x8000000000000000; -2^63 has the same bits as a proper result. 4294967296.5
    // gives 2^32, which needs edx = 1 with eax = 0 and so shows that both halves are filled.
    for (const Case& k : {Case{-1.9, ~0ull}, {1.9, 1}, {std::nan(""), 0x8000000000000000ull}, {1e19, 0x8000000000000000ull},
                          {-9.2233720368547758e18, 0x8000000000000000ull}, {4294967296.5, 0x100000000ull}}) {
        for (const char* name : {"_ftol2", "_ftol2_sse"}) {
            mh::fpuPush(cpu(), k.v);
            const int depth = fpuDepth();
            crt(name);
            EXPECT_EQ(fpuDepth(), depth - 1);
            EXPECT_EQ(result64(), k.result) << name << " " << k.v;
        }
    }
}

// Fixes the zone to UTC before each time test, so that local time and _mktime64 give the same
// numbers on any machine. tzset has to follow the change of TZ for the C library to take it up.
class CrtTime : public ::testing::Test {
protected:
    void SetUp() override { platform::setEnv("TZ", "UTC"), tzset(); }
};

// The nine words of a struct tm in order: seconds, minutes, hours, day of month, month from 0,
// years since 1900, weekday from Sunday = 0, day of year from 0, daylight saving flag.
std::vector<u32> tmWords(u32 at) {
    std::vector<u32> w;
    for (u32 k = 0; k < 9; ++k) w.push_back(guest().rd32(at + 4 * k));
    return w;
}

// The block holds nine words, so callers pass all nine fields; a tenth would be written past its
// end.
u32 guestTm(std::initializer_list<u32> fields) {
    const u32 at = mh::host().alloc(36);
    u32 k = 0;
    for (u32 f : fields) guest().wr32(at + 4 * k++, f);
    return at;
}

// _gmtime64 and _localtime64 fill the same buffer in the thread's data, so a second call
// overwrites the first result; the words are checked before the next call.
TEST_F(CrtTime, BrokenDownTimesFillTheThreadsBuffer) {
    const u32 t = mh::host().alloc(8);
    guest().wr64(t, 0);
    const u32 buffer = crt("_gmtime64", {t});
    EXPECT_EQ(buffer, cpu().fsBase + 0x1020);
    EXPECT_EQ(tmWords(buffer), (std::vector<u32>{0, 0, 0, 1, 0, 70, 4, 0, 0}));
    guest().wr64(t, 1709210096);   // 2024-02-29 12:34:56, a Thursday
    EXPECT_EQ(crt("_localtime64", {t}), buffer);
    // Month 1 is February and 124 is 2024. The day of the year is 59: 31 days of January plus 28
    // earlier days of February.
    EXPECT_EQ(tmWords(buffer), (std::vector<u32>{56, 34, 12, 29, 1, 124, 4, 59, 0}));
    crt("_mktime64", {buffer});
    EXPECT_EQ(result64(), 1709210096u);
    const u32 january32 = guestTm({0, 0, 0, 32, 0, 124, 0, 0, 0});
    crt("_mktime64", {january32});
    EXPECT_EQ(result64(), 1706745600u);   // 2024-02-01
    EXPECT_EQ(guest().rd32(january32 + 12), 32u);   // the guest's fields stay as they were
}

// The size given to strftime counts the terminator: "2024" needs 5 bytes, so 5 succeeds and
// returns 4, while 4 returns 0. The Z put back in between shows that the failed call left the
// first byte alone.
TEST_F(CrtTime, StrftimeStoresOnlyWhatFits) {
    const u32 tm = guestTm({56, 34, 12, 29, 1, 124, 4, 59, 0}), out = guestBytes("ZZZZZZZZ");
    EXPECT_EQ(crt("strftime", {out, 5, guestBytes("%Y"), tm}), 4u);
    EXPECT_EQ(guest().readString(out, 8), "2024");
    guest().wr8(out, 'Z');
    EXPECT_EQ(crt("strftime", {out, 4, guestBytes("%Y"), tm}), 0u);
    EXPECT_EQ(guest().rd8(out), u32{'Z'});
    const u32 big = mh::host().alloc(64);
    // The size is far larger than the 64-byte block and must still be accepted. %j counts days
    // from 1, so day 59 prints as 060.
    EXPECT_EQ(crt("strftime", {big, 0xFFFFFFFF, guestBytes("%Y-%m-%d %H:%M:%S %a %j"), tm}), 27u);
    EXPECT_EQ(guest().readString(big, 64), "2024-02-29 12:34:56 Thu 060");
    // A field outside its range gives 0 when a conversion needs it, and only then.
    const u32 badHour = guestTm({0, 0, 99, 1, 0, 124, 1, 0, 0});
    EXPECT_EQ(crt("strftime", {big, 64, guestBytes("%H"), badHour}), 0u);
    EXPECT_EQ(crt("strftime", {big, 64, guestBytes("%Y"), badHour}), 4u);
    EXPECT_EQ(crt("strftime", {big, 64, guestBytes("%a"), guestTm({0, 0, 0, 1, 0, 124, 9, 0, 0})}), 0u);

    const u32 wide = mh::host().alloc(64);
    // Sizes and results are in UTF-16 units, not bytes: ten units and the terminator fit in 11 and
    // not in 10.
    EXPECT_EQ(crt("wcsftime", {wide, 11, guestUnits(u"%d.%m.%Y"), tm}), 10u);
    EXPECT_EQ(mh::readGuestWide(wide, 20), u"29.02.2024");
    EXPECT_EQ(crt("wcsftime", {wide, 10, guestUnits(u"%d.%m.%Y"), tm}), 0u);
}

TEST_F(CrtTime, ClocksReadTheHost) {
    const u32 slot = mh::host().alloc(8);
    const u64 now = static_cast<u64>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    crt("_time64", {slot});
    EXPECT_NEAR(static_cast<double>(result64()), static_cast<double>(now), 2.0);
    EXPECT_EQ(guest().rd64(slot), result64());
    EXPECT_NEAR(static_cast<double>(crt("time", {0})), static_cast<double>(static_cast<u32>(now)), 2.0);
    // All bits are set first, so the upper half staying FFFFFFFF shows that _time32 writes only
    // the low word.
    guest().wr64(slot, ~0ull);
    const u32 low = crt("_time32", {slot});
    EXPECT_EQ(guest().rd64(slot), 0xFFFFFFFF00000000ull | low);   // four bytes stored
    // clock must advance by at least 50 during a 50 ms sleep, so it counts milliseconds of elapsed
    // time and not processor time. The upper bound leaves room for a slow machine but would catch
    // a count in microseconds.
    const u32 first = crt("clock");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const u32 later = crt("clock");
    EXPECT_GE(later - first, 50u);
    EXPECT_LT(later - first, 2000u);
}

// A guest function f(buffer, value, seh): _setjmp3(buffer, 0); on its first return it puts seh at
// fs:[0] and calls longjmp(buffer, value); on the second it returns what _setjmp3 gave.
u32 jumper() {
    // Both byte runs before a le32 end in B8, mov eax with a 32-bit operand, which le32 then
    // supplies. The jump distance 0x1A covers the 26 bytes from the fs:[0] store through the CC,
    // landing on the final ret; it must change with any edit in between. The two pushes read the
    // same offset, [esp+8], because the first one moves esp by 4: it takes value, the next one
    // buffer.
    std::vector<u8> code = {0x8B, 0x4C, 0x24, 0x04, 0x6A, 0x00, 0x51, 0xB8};   // mov ecx,[esp+4]; push 0; push ecx
    le32(code, crtThunk("_setjmp3"));
    code.insert(code.end(), {0xFF, 0xD0, 0x83, 0xC4, 0x08, 0x85, 0xC0, 0x75, 0x1A,   // call; add esp,8; jnz done
                             0x8B, 0x44, 0x24, 0x0C, 0x64, 0xA3, 0, 0, 0, 0,        // fs:[0] = seh
                             0xFF, 0x74, 0x24, 0x08, 0xFF, 0x74, 0x24, 0x08, 0xB8}); // push value; push buffer
    le32(code, crtThunk("longjmp"));
    code.insert(code.end(), {0xFF, 0xD0, 0xCC, 0xC3});   // call (never returns here); done: ret
    return guestCode(code);
}

TEST(CrtJumps, LongjmpResumesAtSetjmpAndDropsTheNewerRecords) {
    const u32 f = jumper(), buffer = mh::host().alloc(64);
    const u32 head = guest().rd32(cpu().fsBase), esp = cpu().esp;
    // A value of 0 must come back as 1. Otherwise the second return would look like the first, the
    // jnz in the guest function would not be taken and it would jump again without end.
    for (const auto& [value, result] : {std::pair<u32, u32>{7, 7}, {0, 1}}) {
        EXPECT_EQ(cpu().call(f, {buffer, value, 0x12345678}), result);
        EXPECT_EQ(guest().rd32(cpu().fsBase), head);
        EXPECT_EQ(cpu().esp, esp);
        // The caller's esp after _setjmp3 returned: below call's three arguments and return
        // address, f's two pushes, and above _setjmp3's return address.
        EXPECT_EQ(guest().rd32(buffer + 16), esp - 16 - 8);
        EXPECT_EQ(guest().rd32(buffer + 28), 0xFFFFFFFFu);
        EXPECT_EQ(guest().rd32(buffer + 32), 0x56433230u);
    }
}

}  // namespace
