// What guest memory and the interpreter reach outside ordinary guest pages: the PC executable
// window, the GameCube window's pointer conversions and the three native code ranges.
// The mod host object implements it; the slot order is fixed.
#pragma once
#include "modhost/x86/types.h"

namespace mh {

struct Cpu;

struct Foreign {
    virtual ~Foreign() = default;
    // The n (1 to 8) bytes mods see at a PC executable address, little-endian in the low bytes.
    virtual u64 read(u32 address, int n) = 0;
    virtual void write(u32 address, u64 value, int n) = 0;
    // eip entered the PC executable, the GameCube window or the thunk area: run the native side
    // and leave the processor where guest execution goes on (normally past the return address).
    virtual void callPc(Cpu& cpu, u32 address) = 0;
    virtual void callGameCube(Cpu& cpu, u32 address) = 0;
    virtual void callThunk(Cpu& cpu, u32 index) = 0;
    // A pointer about to be stored as an aligned word into the GameCube window, and one read so.
    virtual u32 toGameCube(u32 pcPointer) = 0;
    virtual u32 toPc(u32 gameCubePointer) = 0;
};

}  // namespace mh
