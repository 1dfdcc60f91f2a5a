// The clocks mods read, the calendar records they get, the few window and keyboard
// queries (answered as if no key were down and one fixed window existed) and the
// orthographic matrix of d3dx9.
#include <bit>
#include <chrono>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

// Answers time queries from two clocks. The system clock becomes a FILETIME in fileTimeNow, which
// putFileTimeAsSystemTime splits into seconds and milliseconds for putSystemTime to lay out as a
// calendar record. The steady clock feeds both the performance counter and the tick counts, so
// these share one starting point. The remaining handlers give fixed answers, apart from the
// matrix, which is computed from its arguments.
constexpr u64 kFileTime1970 = 116444736000000000ull;   // 100 ns units from 1601 to 1970
constexpr u32 kWindow = 0x10010;

u64 steadyNanoseconds() {
    // Set once, at the first call from any reader, so counts start near 0.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void putFileTimeAsSystemTime(u32 record, u64 fileTime) {
    const u64 v = fileTime - kFileTime1970;
    // For v = 15000000 this gives 1 second and 1500 % 1000 = 500 milliseconds.
    putSystemTime(record, v / 10000000, static_cast<u32>(v / 10000 % 1000));
}

}  // namespace

u64 fileTimeNow() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return kFileTime1970 + static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

u64 steadyMilliseconds() { return steadyNanoseconds() / 1000000; }

void putSystemTime(u32 record, u64 seconds, u32 milliseconds) {
    using namespace std::chrono;
    const sys_days day{days{static_cast<s64>(seconds / 86400)}};
    const year_month_day date{day};
    const u32 inDay = static_cast<u32>(seconds % 86400);
    // SYSTEMTIME order, with the weekday (Sunday is 0) before the day. 90061 seconds is one day
    // and 3661 seconds: 1970, 1, 5, 2, then 1:01:01.
    const u32 fields[8] = {static_cast<u32>(static_cast<int>(date.year())), static_cast<unsigned>(date.month()),
                           weekday{day}.c_encoding(), static_cast<unsigned>(date.day()), inDay / 3600, inDay / 60 % 60,
                           inDay % 60, milliseconds};
    Memory& m = host().memory;
    for (u32 k = 0; k < 8; ++k) m.wr16(record + 2 * k, fields[k]);
}

namespace win {

void getSystemTimeAsFileTime(Cpu& c) {
    c.memory->wr64(arg(c, 1), fileTimeNow());
    returnStdcall(c, 0, 1);
}

void queryPerformanceCounter(Cpu& c) {
    c.memory->wr64(arg(c, 1), steadyNanoseconds());
    returnStdcall(c, 1, 1);
}

void queryPerformanceFrequency(Cpu& c) {
    // Must match the counter's unit, nanoseconds, or the times mods compute from it are scaled
    // wrongly.
    c.memory->wr64(arg(c, 1), 1000000000);
    returnStdcall(c, 1, 1);
}

// The cast wraps to 0 after 2^32 ms, about 49.7 days, as on Windows.
void getTickCount(Cpu& c) { returnStdcall(c, static_cast<u32>(steadyMilliseconds()), 0); }

void getTickCount64(Cpu& c) {
    const u64 ms = steadyMilliseconds();
    // A 64-bit result is returned in edx:eax, high half in edx.
    c.edx = static_cast<u32>(ms >> 32);
    returnStdcall(c, static_cast<u32>(ms), 0);
}

void fileTimeToSystemTime(Cpu& c) {
    putFileTimeAsSystemTime(arg(c, 2), c.memory->rd64(arg(c, 1)));
    returnStdcall(c, 1, 2);
}

// GetLocalTime too: the mod host's local time is UTC.
void getSystemTime(Cpu& c) {
    putFileTimeAsSystemTime(arg(c, 1), fileTimeNow());
    returnStdcall(c, 0, 1);
}

void setSystemTime(Cpu& c) {
    setLastError(c, 5);   // ERROR_ACCESS_DENIED
    returnStdcall(c, 0, 1);
}

void getSystemTimeAdjustment(Cpu& c) {
    // In 100 ns units, 15.625 ms. Adjustment equals increment and the disabled flag is 1, so the
    // clock is reported as running at its normal rate.
    c.memory->wr32(arg(c, 1), 156250);
    c.memory->wr32(arg(c, 2), 156250);
    c.memory->wr32(arg(c, 3), 1);
    returnStdcall(c, 1, 3);
}

void initializeSListHead(Cpu& c) {
    // A 32-bit list header is 8 bytes, and all zeros is the empty list.
    c.memory->wr64(arg(c, 1), 0);
    returnStdcall(c, 0, 1);
}

void getKeyState(Cpu& c) { returnStdcall(c, 0, 1); }

// D3DXMatrixOrthoRH(out, width, height, near, far): the right-handed orthographic projection.
void d3dxMatrixOrthoRH(Cpu& c) {
    // Float arguments arrive as raw bits in 32-bit stack slots, so they are reinterpreted, not
    // converted.
    const auto f = [&](int i) { return std::bit_cast<float>(arg(c, i)); };
    const float width = f(2), height = f(3), zn = f(4), zf = f(5);
    float m[16] = {};
    m[0] = 2 / width;
    m[5] = 2 / height;
    // Depth maps z = -zn to 0 and z = -zf to 1. With zn = 1 and zf = 3 both terms are -0.5: z = -3
    // gives 1.5 - 0.5 = 1.
    m[10] = 1 / (zn - zf);
    m[14] = zn / (zn - zf);
    m[15] = 1;
    const u32 out = arg(c, 1);
    for (u32 k = 0; k < 16; ++k) c.memory->wr32(out + 4 * k, std::bit_cast<u32>(m[k]));
    returnStdcall(c, out, 5);
}
void getActiveWindow(Cpu& c) { returnStdcall(c, kWindow, 0); }
void findWindowA(Cpu& c) { returnStdcall(c, kWindow, 2); }

}  // namespace win

}  // namespace mh
