// The C runtime's time functions over the host's clock and time zone, and the non-local jump
// of _setjmp3 and longjmp over the interpreter's registers.
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/text.h"
#include "platform/platform.h"

namespace mh {

namespace {

constexpr u32 kTmWords = 9;
// The most bytes a strftime result is formatted into on the host; a larger maximum acts as it.
constexpr u32 kFormatCap = 0x10000;

s64 secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether every tm field a conversion of the format reads lies in its range in the C standard:
// the host strftime is undefined otherwise.
bool fieldsFit(std::string_view format, const std::tm& t) {
    const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    const bool sec = in(t.tm_sec, 0, 60), min = in(t.tm_min, 0, 59), hour = in(t.tm_hour, 0, 23),
               mday = in(t.tm_mday, 1, 31), mon = in(t.tm_mon, 0, 11), wday = in(t.tm_wday, 0, 6),
               yday = in(t.tm_yday, 0, 365);
    for (size_t k = 0; k + 1 < format.size(); ++k) {
        if (format[k] != '%') continue;
        ++k;
        while (k + 1 < format.size() && (format[k] == 'E' || format[k] == 'O' || format[k] == '#')) ++k;
        bool fits = true;
        switch (format[k]) {
        case 'a': case 'A': case 'u': case 'w': fits = wday; break;
        case 'b': case 'B': case 'h': case 'm': fits = mon; break;
        case 'd': case 'e': fits = mday; break;
        case 'D': case 'F': case 'x': fits = mon && mday; break;
        case 'H': case 'I': case 'k': case 'l': case 'p': case 'P': fits = hour; break;
        case 'M': fits = min; break;
        case 'S': fits = sec; break;
        case 'R': fits = hour && min; break;
        case 'r': case 'T': case 'X': fits = hour && min && sec; break;
        case 'j': fits = yday; break;
        case 'U': case 'W': case 'V': case 'G': case 'g': fits = yday && wday; break;
        case 'c': case 's': fits = sec && min && hour && mday && mon && wday && yday; break;
        default: break;
        }
        if (!fits) return false;
    }
    return true;
}

// The host strftime of the format into at most maximum - 1 bytes (capped); empty when the
// result is empty or does not fit.
std::string hostStrftime(const std::string& format, const std::tm& t, u64 maximum) {
    if (!fieldsFit(format, t)) return {};
    std::vector<char> out(static_cast<size_t>(std::min<u64>(maximum, kFormatCap)) + 1);
    const size_t length = std::strftime(out.data(), out.size(), format.c_str(), &t);
    return std::string(out.data(), length);
}

}  // namespace

std::tm crtLoadTm(u32 record) {
    std::tm t{};
    int* fields[kTmWords] = {&t.tm_sec, &t.tm_min, &t.tm_hour, &t.tm_mday, &t.tm_mon, &t.tm_year, &t.tm_wday, &t.tm_yday, &t.tm_isdst};
    for (u32 k = 0; k < kTmWords; ++k) *fields[k] = static_cast<s32>(currentCpu().memory->rd32(record + 4 * k));
    return t;
}

void crtStoreTm(u32 record, const std::tm& t) {
    const int fields[kTmWords] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
    for (u32 k = 0; k < kTmWords; ++k) currentCpu().memory->wr32(record + 4 * k, static_cast<u32>(fields[k]));
}

// A time the host can't break down leaves the fields zero.
u32 crtBrokenDownTime(Cpu& c, u32 timePointer, bool local) {
    std::tm t{};
    if (!platform::calendarTime(static_cast<s64>(c.memory->rd64(timePointer)), local, t)) t = std::tm{};
    const u32 buffer = crtThreadData(c) + kCrtTmBuffer;
    crtStoreTm(buffer, t);
    return buffer;
}

namespace crt {

void time64(Cpu& c) {
    const u64 now = static_cast<u64>(secondsNow());
    if (const u32 p = arg(c, 1)) c.memory->wr64(p, now);
    returnCdecl64(c, now);
}

void time32(Cpu& c) {
    const u32 now = static_cast<u32>(secondsNow());
    if (const u32 p = arg(c, 1)) c.memory->wr32(p, now);
    returnCdecl(c, now);
}

void localtime64(Cpu& c) { returnCdecl(c, crtBrokenDownTime(c, arg(c, 1), true)); }
void gmtime64(Cpu& c) { returnCdecl(c, crtBrokenDownTime(c, arg(c, 1), false)); }
void mktime64(Cpu& c) { returnCdecl64(c, static_cast<u64>(platform::localTimeSeconds(crtLoadTm(arg(c, 1))))); }

void strftime(Cpu& c) {
    const u32 buffer = arg(c, 1), maximum = arg(c, 2);
    const std::string text = hostStrftime(crtReadString(arg(c, 3)), crtLoadTm(arg(c, 4)), maximum);
    if (text.empty() || text.size() >= maximum) return returnCdecl(c, 0);
    putGuestString(buffer, text, maximum);
    returnCdecl(c, static_cast<u32>(text.size()));
}

void wcsftime(Cpu& c) {
    const u32 buffer = arg(c, 1), maximum = arg(c, 2);
    const std::string format = utf16ToUtf8(crtReadWideString(arg(c, 3)));
    const std::u16string text = utf8ToUtf16(hostStrftime(format, crtLoadTm(arg(c, 4)), 4 * u64{maximum}));
    if (text.empty() || text.size() >= maximum) return returnCdecl(c, 0);
    putGuestWideString(buffer, text, maximum);
    returnCdecl(c, static_cast<u32>(text.size()));
}

void clock(Cpu& c) {
    static const s64 start = platform::steadyNowNs();
    returnCdecl(c, static_cast<u32>((platform::steadyNowNs() - start) / 1000000));
}

// The jump buffer: ebp, ebx, edi, esi, the caller's esp after the return, the return address,
// the exception registration head, then the try level, a cookie and the unwind function.
void setjmp3(Cpu& c) {
    Memory& m = *c.memory;
    const u32 buffer = arg(c, 1);
    const u32 words[10] = {c.ebp, c.ebx, c.edi, c.esi, c.esp + 4, m.rd32(c.esp), m.rd32(c.fsBase), 0xFFFFFFFF, 0x56433230, 0};
    for (u32 k = 0; k < 10; ++k) m.wr32(buffer + 4 * k, words[k]);
    returnCdecl(c, 0);
}

// Resumes at _setjmp3's return with its registers; the exception registrations made since are
// dropped, and nothing between the two points is unwound.
void longjmp(Cpu& c) {
    Memory& m = *c.memory;
    const u32 buffer = arg(c, 1), value = arg(c, 2);
    c.ebp = m.rd32(buffer);
    c.ebx = m.rd32(buffer + 4);
    c.edi = m.rd32(buffer + 8);
    c.esi = m.rd32(buffer + 12);
    c.esp = m.rd32(buffer + 16);
    c.eip = m.rd32(buffer + 20);
    m.wr32(c.fsBase, m.rd32(buffer + 24));
    c.eax = value ? value : 1;
}

}  // namespace crt

}  // namespace mh
