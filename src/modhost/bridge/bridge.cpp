// The bridge's six slots as the bridge answers with an empty PC map: PC-global blocks and the
// bytes mods wrote are served, every other write is recorded, calls into the PC executable or
// the game return 0, and pointers pass unchanged.
#include <atomic>

#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

// The PC-global block holding PC address x, or null.
const std::pair<const u32, PcGlobal>* globalAt(const std::map<u32, PcGlobal>& globals, u32 x) {
    auto it = globals.upper_bound(x);
    if (it == globals.begin()) return nullptr;
    --it;
    return x - it->first < it->second.size ? &*it : nullptr;
}

// One capped stream of log lines.
bool underCap(std::atomic<u32>& count, u32 cap) { return count.fetch_add(1, std::memory_order_relaxed) < cap; }

std::atomic<u32> g_untranslatedReads{0}, g_pcCalls{0}, g_gameCubeCalls{0};

// The call returns 0 to its caller, popping the return address.
void returnZero(Cpu& cpu) {
    cpu.eax = 0;
    cpu.eip = x86::pop(cpu);
}

}  // namespace

u64 Host::read(u32 address, int n) {
    u64 value = 0;
    bool untranslated = false;
    for (int k = 0; k < n; ++k) {
        const u32 x = address + k;
        u32 byte = 0;
        if (const auto* g = globalAt(pcGlobals, x)) byte = memory.rd8(g->second.address + (x - g->first));
        else if (const auto w = writtenBytes.find(x); w != writtenBytes.end()) byte = w->second;
        else untranslated = true;
        value |= u64{byte} << (8 * k);
    }
    if (untranslated && underCap(g_untranslatedReads, 64))
        rt::logPrintf("[modhost] %s read PC address %08X, which has no translation yet\n", modName.c_str(), address);
    return value;
}

void Host::write(u32 address, u64 value, int n) {
    for (int k = 0; k < n; ++k) {
        const u32 x = address + k;
        const u8 byte = static_cast<u8>(value >> (8 * k));
        if (const auto* g = globalAt(pcGlobals, x)) {
            memory.wr8(g->second.address + (x - g->first), byte);
            continue;
        }
        writtenBytes[x] = byte;
        pendingWrites.push_back(x);
        if (!patchRuns.empty() && patchRuns.back().modName == modName &&
            patchRuns.back().start + patchRuns.back().bytes.size() == x)
            patchRuns.back().bytes.push_back(byte);
        else
            patchRuns.push_back({x, {byte}, modName});
    }
}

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

u32 Host::toGameCube(u32 pcPointer) { return pcPointer; }
u32 Host::toPc(u32 gameCubePointer) { return gameCubePointer; }

}  // namespace mh
