// What the emulated C runtime's units share: the per-thread data in each guest thread's TEB,
// whole-string reads, the one "C" locale's character classes and comparisons, and walks of
// guest memory a page at a time.
#pragma once
#include <algorithm>
#include <ctime>
#include <string>

#include "modhost/x86/cpu.h"
#include "modhost/x86/memory.h"

namespace mh {

// The C runtime's per-thread data starts at TEB+0x1000: errno at +0, _doserrno at +4, the
// tm buffer at +0x20, the strerror text at +0x100.
inline constexpr u32 kCrtThreadData = 0x1000;
inline constexpr u32 kCrtDosErrno = 4, kCrtTmBuffer = 0x20, kCrtErrorText = 0x100;
inline u32 crtThreadData(const Cpu& c) { return c.fsBase + kCrtThreadData; }
inline void setErrno(Cpu& c, u32 value) { c.memory->wr32(crtThreadData(c), value); }

inline constexpr u32 kErrnoNoEntry = 2, kErrnoNoMemory = 12, kErrnoExists = 17, kErrnoInvalid = 22,
                     kErrnoRange = 34;

// The longest string a whole-string read takes, in bytes or UTF-16 units; longer ones are cut.
inline constexpr u32 kCrtLongest = 0x100000;
// A NUL-terminated guest string (a null pointer reads as empty).
std::string crtReadString(u32 address);
std::u16string crtReadWideString(u32 address);

// Copies n guest bytes from src to dst through the host a piece at a time; backwards when dst
// lies inside [src, src + n), so an overlapping move keeps its source.
void crtMove(u32 dst, u32 src, u32 n);
void crtFill(u32 dst, u8 value, u32 n);

// The guest tm record (nine 32-bit fields) to and from the host's.
std::tm crtLoadTm(u32 record);
void crtStoreTm(u32 record, const std::tm& t);
// Fills the calling thread's tm buffer from the 64-bit time at timePointer, in local time or
// UTC, and gives the buffer's address.
u32 crtBrokenDownTime(Cpu& c, u32 timePointer, bool local);

// The class bits of the C runtime: 0x1 upper, 0x2 lower, 0x4 digit, 0x8 space, 0x10
// punctuation, 0x20 control, 0x40 blank, 0x80 hexadecimal digit, 0x100 alphabetic. Characters
// from 128 up are 0x140.
u32 crtClassMask(u32 c);

// -1, 0 or 1 over at most n bytes (n = 0xFFFFFFFF: unlimited), ending at a NUL in both; the
// case-insensitive form compares the host tolower of each byte.
int crtCompare(u32 a, u32 b, u32 n, bool ignoreCase);
int crtCompareWide(u32 a, u32 b, u32 n, bool ignoreCase);

// Walks [address, address + n) a page at a time: visit(bytes, count) gives how many of the
// bytes it went past; fewer than count ends the walk. Gives the offset where the walk stopped,
// n when it never did. The windows and unmapped pages read as Memory reads them.
template <class Visit>
u64 visitGuest(const Memory& m, u32 address, u64 n, Visit visit) {
    u8 copy[kPageSize];
    for (u64 done = 0; done < n;) {
        const u32 a = static_cast<u32>(address + done);
        const u32 count = static_cast<u32>(std::min<u64>(n - done, kPageSize - (a & 0xFFF)));
        const u8* bytes = m.pageOf(a);
        if (bytes) {
            bytes += a & 0xFFF;
        } else {
            m.readBlock(a, copy, count);
            bytes = copy;
        }
        if (const u32 used = visit(bytes, count); used != count) return done + used;
        done += count;
    }
    return n;
}

}  // namespace mh
