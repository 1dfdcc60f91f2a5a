// A processor over bare guest memory for the interpreter's tests: code and a stack mapped,
// and a foreign side that records the hand-overs to native code.
#pragma once
#include <initializer_list>
#include <utility>
#include <vector>

#include "modhost/x86/ops.h"

namespace modhost_test {

inline constexpr mh::u32 kCode = 0x00100000, kStackTop = 0x00200000;

struct Machine : mh::Foreign {
    mh::Memory memory;
    mh::Cpu cpu{memory};
    std::vector<std::pair<const char*, mh::u32>> calls;

    Machine() {
        memory.foreign = this;
        memory.map(kCode, 0x10000);
        memory.map(kStackTop - 0x10000, 0x10000);
        cpu.esp = kStackTop - 16;
        cpu.eip = kCode;
    }
    void put(mh::u32 at, std::initializer_list<mh::u8> bytes) {
        memory.writeBlock(at, std::data(bytes), static_cast<mh::u32>(bytes.size()));
    }
    // Places the bytes at kCode and runs them as a function.
    mh::u32 run(std::initializer_list<mh::u8> bytes) {
        put(kCode, bytes);
        return cpu.call(kCode);
    }

    mh::u64 read(mh::u32, int) override { return 0; }
    void write(mh::u32, mh::u64, int) override {}
    void callPc(mh::Cpu& c, mh::u32 a) override { record(c, "pc", a); }
    void callGameCube(mh::Cpu& c, mh::u32 a) override { record(c, "gc", a); }
    void callThunk(mh::Cpu& c, mh::u32 index) override { record(c, "thunk", index); }
    mh::u32 toGameCube(mh::u32 p) override { return p; }
    mh::u32 toPc(mh::u32 p) override { return p; }

private:
    void record(mh::Cpu& c, const char* what, mh::u32 value) {
        calls.push_back({what, value});
        c.eip = mh::x86::pop(c);
    }
};

}  // namespace modhost_test
