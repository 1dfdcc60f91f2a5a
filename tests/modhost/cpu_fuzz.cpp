// Random code and registers stepped a bounded number of times in a whole mod host: the host
// never crashes, and every stop is an mh::ModFault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "modhost/x86/host.h"
#include "runtime_standin.h"

namespace {

constexpr mh::u32 kCode = 0x10000000, kData = 0x10010000;
constexpr int kSteps = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: eight registers and EFLAGS (36 bytes), then the code.
    if (size < 36) return 0;
    static mh::Host* host = nullptr;
    delete host;
    host = new mh::Host;
    modhost_test::loggedLines().clear();
    mh::Cpu& cpu = host->cpu;
    for (int r = 0; r < 8; ++r) {
        std::memcpy(&cpu.r[r], data + 4 * r, 4);
        // Most registers point near the code and data, where a fault is least likely.
        if (r != 4 && (cpu.r[r] & 0x80000000u) == 0) cpu.r[r] = kData + (cpu.r[r] & 0x1FFFF);
    }
    cpu.esp = mh::kMainStackTop - (cpu.esp & 0xFFFF);
    mh::u32 flags;
    std::memcpy(&flags, data + 32, 4);
    cpu.unpackFlags(flags);
    const mh::u32 codeSize = static_cast<mh::u32>(std::min<size_t>(size - 36, 0x10000));
    host->memory.map(kCode, 0x30000);
    host->memory.writeBlock(kCode, data + 36, codeSize);
    cpu.eip = kCode;
    try {
        for (int k = 0; k < kSteps; ++k) cpu.step();
    } catch (const mh::ModFault&) {
    }
    return 0;
}
