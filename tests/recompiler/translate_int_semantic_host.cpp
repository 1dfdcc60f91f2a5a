// Runs translated test cases on the runtime's side of ctx.h and writes each case's guest
// state to standard output. translate_int_semantic_test compiles this file at run time and
// links it with the translated cases (compiled as the game module compiles them) and with the
// initial state it generates into state.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctx.h"
#include "runtime/core/boot.h"
#include "state.h"

namespace rt {

u8* g_mem;

// Translated cases, one function each.
extern GuestFn kCaseFns[];
extern const u32 kCaseCount;

// What reaches the runtime from the translated code: hardware-register accesses and traps.
struct Event {
    u32 kind, addr, value, size;
};
constexpr u32 kMaxEvents = 8;
static Event g_events[kMaxEvents];
static u32 g_eventCount;

static void record(u32 kind, u32 addr, u32 value, u32 size) {
    if (g_eventCount < kMaxEvents) g_events[g_eventCount] = {kind, addr, value, size};
    ++g_eventCount;
}

// A stand-in device: reads return the address mixed with a pattern, cut to the access size.
u32 mmio_rd(u32 a, u32 size) {
    const u32 v = (a ^ kMmioPattern) & (size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
    record(kEventRead, a, v, size);
    return v;
}
void mmio_wr(u32 a, u32 v, u32 size) { record(kEventWrite, a, v, size); }
void Ctx::trap(u32 addr) { record(kEventTrap, addr, 0, 0); }

}  // namespace rt

namespace {

void put32(rt::u32 v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(b, 1, 4, stdout);
}
void put64(rt::u64 v) {
    put32(static_cast<rt::u32>(v >> 32));
    put32(static_cast<rt::u32>(v));
}

}  // namespace

int main() {
    using namespace rt;
    g_mem = mapGuestMemory();
    if (!g_mem) return 1;
    for (u32 i = 0; i < kCaseCount; ++i) {
        Ctx c;
        for (u32 r = 0; r < 32; ++r) {
            c.r[r] = kInitGpr[r];
            c.f[r] = dbl(kInitFpr[r]);
            c.ps1[r] = dbl(kInitPs1[r]);
        }
        c.mtcrf(0xFF, kInitCr);
        c.setXer(kInitXer);
        c.lr = kInitLr;
        c.ctr = kInitCtr;
        std::memcpy(g_mem + kWorkBase, kMemory, sizeof kMemory);
        std::memset(g_events, 0, sizeof g_events);
        g_eventCount = 0;

        kCaseFns[i](c);

        // The layout of the reference program's dump, then what only the host side has.
        for (u32 r = 0; r < 32; ++r) put32(c.r[r]);
        put32(c.getCr());
        put32(c.getXer());
        put32(c.lr);
        put32(c.ctr);
        for (u32 r = 0; r < 32; ++r) put64(bits64(c.f[r]));
        std::fwrite(g_mem + kWorkBase, 1, sizeof kMemory, stdout);
        for (u32 r = 0; r < 32; ++r) put64(bits64(c.ps1[r]));
        put32(g_eventCount);
        for (u32 e = 0; e < kMaxEvents; ++e) {
            put32(g_events[e].kind);
            put32(g_events[e].addr);
            put32(g_events[e].value);
            put32(g_events[e].size);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
