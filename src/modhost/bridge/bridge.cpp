// The bridge's call slots as they stand until mod code runs for the game: calls into the PC
// executable or the game return 0.
#include <atomic>

#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

// One capped stream of log lines.
bool underCap(std::atomic<u32>& count, u32 cap) { return count.fetch_add(1, std::memory_order_relaxed) < cap; }

std::atomic<u32> g_pcCalls{0}, g_gameCubeCalls{0};

// The call returns 0 to its caller, popping the return address.
void returnZero(Cpu& cpu) {
    cpu.eax = 0;
    cpu.eip = x86::pop(cpu);
}

}  // namespace

void Host::callPc(Cpu& c, u32 address) {
    if (underCap(g_pcCalls, 32))
        rt::logPrintf("[modhost] %s called PC function %08X, which pcmap.txt does not describe (returned 0)\n",
                      modName.c_str(), address);
    returnZero(c);
}

void Host::callGameCube(Cpu& c, u32 address) {
    if (underCap(g_gameCubeCalls, 32))
        rt::logPrintf("[modhost] %s called GameCube function %08X, which has no translation yet (returned 0)\n",
                      modName.c_str(), address);
    returnZero(c);
}

}  // namespace mh
