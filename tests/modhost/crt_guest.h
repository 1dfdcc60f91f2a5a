// Calls of the C runtime's handlers as mod code makes them (through their thunks, on the host's
// main processor), and guest data for them.
#pragma once
#include <bit>
#include <initializer_list>
#include <string>
#include <vector>

#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace modhost_test {

using mh::u32;
using mh::u64;
using mh::u8;

inline mh::Cpu& cpu() { return mh::host().cpu; }
inline mh::Memory& guest() { return mh::host().memory; }

inline u32 crtThunk(const char* name) { return mh::host().procAddress("ucrtbase.dll", name); }
inline u32 crt(const char* name, std::initializer_list<u32> args = {}) { return cpu().call(crtThunk(name), args); }
// The edx:eax result of the last call.
inline u64 result64() { return u64{cpu().edx} << 32 | cpu().eax; }

inline u32 lowWord(double v) { return static_cast<u32>(std::bit_cast<u64>(v)); }
inline u32 highWord(double v) { return static_cast<u32>(std::bit_cast<u64>(v) >> 32); }

// st(0), taken off the x87 stack.
inline double popSt0() {
    mh::Cpu& c = cpu();
    const double v = c.st[c.fpuTop];
    c.fpuEmpty |= static_cast<u8>(1u << c.fpuTop);
    c.fpuTop = (c.fpuTop + 1) & 7;
    return v;
}
inline int fpuDepth() { return 8 - std::popcount(static_cast<unsigned>(cpu().fpuEmpty)); }

inline u32 guestBytes(std::string_view bytes, u32 extra = 1) {
    const u32 a = mh::host().alloc(static_cast<u32>(bytes.size()) + extra);
    guest().writeBlock(a, bytes.data(), static_cast<u32>(bytes.size()));
    for (u32 k = 0; k < extra; ++k) guest().wr8(a + static_cast<u32>(bytes.size()) + k, 0);
    return a;
}

inline u32 guestUnits(std::u16string_view units) {
    const u32 a = mh::host().alloc(2 * static_cast<u32>(units.size()) + 2);
    mh::putGuestWideString(a, units, static_cast<u32>(units.size()) + 1);
    return a;
}

inline u32 guestCode(const std::vector<u8>& code) {
    const u32 at = mh::host().alloc(static_cast<u32>(code.size()));
    guest().writeBlock(at, code.data(), static_cast<u32>(code.size()));
    return at;
}

inline void le32(std::vector<u8>& code, u32 v) {
    for (int k = 0; k < 4; ++k) code.push_back(static_cast<u8>(v >> 8 * k));
}

// The text of the ModFault that the call raised, or "" when it returned; the processor's
// stack is put back as it was.
inline std::string faultOf(const char* name, std::initializer_list<u32> args = {}) {
    const u32 esp = cpu().esp, eip = cpu().eip;
    try {
        crt(name, args);
        return "";
    } catch (const mh::ModFault& f) {
        cpu().esp = esp;
        cpu().eip = eip;
        return f.what();
    }
}

inline u32 errnoValue() { return guest().rd32(cpu().fsBase + 0x1000); }
inline void setErrnoValue(u32 v) { guest().wr32(cpu().fsBase + 0x1000, v); }

}  // namespace modhost_test
