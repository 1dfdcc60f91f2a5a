// One emulated 32-bit x86 processor: the general registers, the flags as separate bytes, the
// fs base, the x87 stack, the XMM registers (the MMX encodings use them too) and MXCSR, the
// memory it runs in, a step counter and a ring of recent branch targets.
// Every field before `memory` is the register block, in this order.
#pragma once
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "modhost/x86/fault.h"
#include "modhost/x86/types.h"

namespace mh {

class Memory;
struct BlockTable;

inline constexpr u32 kThunkStart = 0xFFF00000;
inline constexpr u32 kModReturn = 0xFFFFFFF0;   // return address pushed by Cpu::call; never dispatched

// One 128-bit register, seen as lanes of each width.
union alignas(16) Xmm {
    u8 b[16];
    u16 w[8];
    u32 d[4];
    u64 q[2];
    float ps[4];
    double pd[2];
};

// Given the guest lock's other waiters a turn; Cpu::call runs it every 0x100000 steps.
extern void (*g_modYield)();

struct Cpu {
    union {
        struct {
            u32 eax, ecx, edx, ebx, esp, ebp, esi, edi;
        };
        u32 r[8];   // the same registers by number
    };
    u32 eip = 0;
    u8 cf = 0, pf = 0, af = 0, zf = 0, sf = 0, of = 0, df = 0;
    u32 fsBase = 0;
    double st[8] = {};        // x87 registers by physical number
    s32 fpuTop = 0;
    u16 fpuControl = 0x027F;  // round to nearest, 53-bit precision, all exceptions masked
    u16 fpuStatus = 0;
    u8 fpuEmpty = 0xFF;       // bit n: physical register n is empty
    Xmm xmm[8] = {};
    u32 mxcsr = 0x1F80;
    Memory* memory;
    u64 steps = 0;
    u64 stepLimit = ~u64{0};   // Cpu::call stops the code with "runs forever" past this many steps
    u32 lastEip = 0;          // eip of the previously decoded instruction
    u32 branches[16] = {};
    u32 branchCount = 0;
    // The blocks of code this processor decoded, made when it first runs. Its own, not the host
    // thread's: a thread-local table's destructor can meet storage the thread has freed already
    // when a thread ends on Windows, and the heap is corrupted.
    std::shared_ptr<BlockTable> blocks;

    explicit Cpu(Memory& m) : r{}, memory(&m) {}

    // One instruction (a whole REP string instruction is one), or a hand-over to native code.
    void step();
    // Runs the guest function at target with the arguments (first at the lowest address) and
    // gives its eax; esp and eip come back as they were.
    u32 call(u32 target, std::span<const u32> arguments);
    u32 call(u32 target, std::initializer_list<u32> arguments = {}) {
        return call(target, std::span<const u32>(arguments.begin(), arguments.size()));
    }

    u32 packFlags() const;
    void unpackFlags(u32 value);
    // Condition code 0-15 as in the low nibble of Jcc, SETcc and CMOVcc.
    bool condition(unsigned code) const {
        bool t;
        switch (code >> 1) {
        case 0: t = of; break;
        case 1: t = cf; break;
        case 2: t = zf; break;
        case 3: t = cf | zf; break;
        case 4: t = sf; break;
        case 5: t = pf; break;
        case 6: t = sf != of; break;
        default: t = zf | (sf != of); break;
        }
        return t != (code & 1);
    }
    std::string dump() const;
    [[noreturn]] static void unimplemented(u32 eip, u32 opcode, const char* name);
};

// Mod code started from the host (a DLL's entry, a mod's start) may take 0x10000000 steps
// more; past them Cpu::call stops it with "runs forever". An inner limit never extends an outer.
struct StepLimit {
    static constexpr u64 kSteps = 0x10000000;
    Cpu& cpu;
    const u64 saved;
    explicit StepLimit(Cpu& c) : cpu(c), saved(c.stepLimit) { c.stepLimit = saved < c.steps + kSteps ? saved : c.steps + kSteps; }
    ~StepLimit() { cpu.stepLimit = saved; }
    StepLimit(const StepLimit&) = delete;
    StepLimit& operator=(const StepLimit&) = delete;
};

// The processor of the calling host thread's guest thread, else the host's main one.
Cpu& currentCpu();

}  // namespace mh
