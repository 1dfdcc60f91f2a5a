// Small pieces of guest code for the emulated Windows' tests: calls of the registry's handlers
// from the host and from guest threads, placed in the guest heap.
#pragma once
#include <initializer_list>
#include <vector>

#include "modhost/x86/host.h"

namespace modhost_test {

inline mh::u32 thunkOf(const char* name) { return mh::host().procAddress("kernel32.dll", name); }

// Calls the handler of name on the main processor as guest code would.
inline mh::u32 callApi(const char* name, std::initializer_list<mh::u32> args = {}) {
    return mh::host().cpu.call(thunkOf(name), args);
}

inline void le(std::vector<mh::u8>& code, mh::u32 v) {
    for (int k = 0; k < 4; ++k) code.push_back(static_cast<mh::u8>(v >> 8 * k));
}

inline mh::u32 place(const std::vector<mh::u8>& code) {
    const mh::u32 at = mh::host().alloc(static_cast<mh::u32>(code.size()));
    mh::host().memory.writeBlock(at, code.data(), static_cast<mh::u32>(code.size()));
    return at;
}

// A thread start routine that calls the handler of name with its parameter as the one argument
// (a handler of none leaves it) and returns the handler's result as its exit code.
inline mh::u32 threadCalling(const char* name) {
    std::vector<mh::u8> code = {0x56, 0x89, 0xE6, 0xFF, 0x74, 0x24, 0x08, 0xB8};   // push esi; mov esi,esp; push [esp+8]; mov eax,
    le(code, thunkOf(name));
    code.insert(code.end(), {0xFF, 0xD0, 0x89, 0xF4, 0x5E, 0xC2, 0x04, 0x00});   // call eax; mov esp,esi; pop esi; ret 4
    return place(code);
}

}  // namespace modhost_test
