// Loads a module built with the launcher's flags and checks the record, the glue's library
// functions and what the module exports and imports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "modules.h"
#include "runtime/core/boot.h"

namespace rt {
// The host side of the interface functions the fixture module uses.
static std::vector<std::pair<u32, u32>> s_mmioWrites;
u32 mmio_rd(u32 a, u32 size) { return a ^ size; }
void mmio_wr(u32 a, u32 v, u32 size) { s_mmioWrites.push_back({a, v | size << 24}); }
double hostFma(double a, double b, double c) { return std::fma(a, b, c); }
static std::vector<std::string> s_entries;  // what the entries of translated functions ran
void trace_enter(u32 addr, Ctx&) { s_entries.push_back("trace " + std::to_string(addr & 0xFFFF)); }
void runOverride(Ctx&, u32 slot) { s_entries.push_back("override " + std::to_string(slot)); }
}  // namespace rt

namespace {

using Entry = rt::GameModule* (*)();

// The runtime's mapping of guest memory, made once and zeroed for each use.
rt::u8* zeroedGuestMemory() {
    static rt::u8* const mem = rt::mapGuestMemory();
    if (mem) std::memset(mem, 0, rt::kHostMemSize);
    return mem;
}

struct LoadedModule {
    void* handle = nullptr;
    rt::GameModule* mod = nullptr;
    rt::u8* mem = zeroedGuestMemory();
    LoadedModule() {
        handle = dlopen(TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "zprx_game_module"));
        if (entry) mod = entry();
        if (mod) *mod->mem = mem;
    }
    rt::GuestFn fn(rt::u32 addr) const {
        for (rt::u32 i = 0; i < mod->dolFuncCount; ++i)
            if (mod->dolFuncs[i].addr == addr) return mod->dolFuncs[i].fn;
        return nullptr;
    }
    rt::u8* at(rt::u32 a) { return mem + (a & rt::kHostMemMask); }
};

std::vector<std::string> nmLines(const std::string& flags) {
    std::string cmd = std::string(LLVM_NM) + " " + flags + " " + TEST_MODULE;
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (!l.empty()) lines.push_back(l);
    }
    pclose(p);
    return lines;
}

TEST(GameModule, RecordIsFilledAndStableAcrossCalls) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr) << dlerror();
    ASSERT_NE(m.mod, nullptr);
    EXPECT_EQ(m.mod->abi, rt::kGameAbi);
    EXPECT_EQ(m.mod->dolFuncCount, 6u);
    EXPECT_EQ(m.mod->dolNameCount, 1u);
    EXPECT_STREQ(m.mod->dolNames[0].name, "memmoveTest");
    EXPECT_EQ(m.mod->hookCount, 1u);
    EXPECT_EQ(m.mod->hookTable[0].addr, 0x80003100u);
    EXPECT_EQ(m.mod->relModuleCount, 1u);
    EXPECT_EQ(m.mod->relModules[0].id, 7u);
    EXPECT_EQ(m.mod->fnSlotCount, 6u);
    EXPECT_EQ(m.mod->patchPointCount, 0u);
    EXPECT_EQ(*m.mod->irqPending, 0u);
    EXPECT_FALSE(*m.mod->traceOn);
    EXPECT_EQ(m.mod->gxPipe->wake, nullptr);   // closed until the runtime opens it

    rt::GameModule copy;
    std::memcpy(&copy, m.mod, sizeof copy);
    auto entry = reinterpret_cast<Entry>(dlsym(m.handle, "zprx_game_module"));
    EXPECT_EQ(entry(), m.mod);
    EXPECT_EQ(std::memcmp(&copy, m.mod, sizeof copy), 0);
}

TEST(GameModule, GlueMemmoveCopiesOverlappingAreasBackwards) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    const char* src = "ABCDEFGHIJK";
    std::memcpy(m.at(0x80010000), src, 11);
    rt::Ctx c;
    c.r[3] = 0x80010003;  // destination above the source, overlapping
    c.r[4] = 0x80010000;
    c.r[5] = 8;
    m.fn(0x80003100)(c);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.at(0x80010000)), 11), "ABCABCDEFGH");
    // forwards overlap
    std::memcpy(m.at(0x80010000), src, 11);
    c.r[3] = 0x80010000;
    c.r[4] = 0x80010003;
    m.fn(0x80003100)(c);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.at(0x80010000)), 11), "DEFGHIJKIJK");
}

TEST(GameModule, GlueMemcmpGivesSignNotDifference) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    std::memcpy(m.at(0x80020000), "aab", 3);
    std::memcpy(m.at(0x80020010), "aac", 3);
    rt::Ctx c;
    struct Case { rt::u32 a, b, n, want; } cases[] = {
        {0x80020000, 0x80020010, 3, 0xFFFFFFFFu},
        {0x80020010, 0x80020000, 3, 1},
        {0x80020000, 0x80020010, 2, 0},
        {0x80020000, 0x80020010, 0, 0},
    };
    for (const Case& k : cases) {
        c.r[3] = k.a;
        c.r[4] = k.b;
        c.r[5] = k.n;
        m.fn(0x80003200)(c);
        EXPECT_EQ(c.r[3], k.want) << std::hex << k.a << " " << k.b << " " << k.n;
    }
}

TEST(GameModule, GlueMemsetMemcpySqrtFma) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    rt::Ctx c;
    c.r[3] = 0x80030000;
    c.r[4] = 0x1A5;  // only the low byte counts
    c.r[5] = 37;
    c.r[6] = 0x80031000;
    m.fn(0x80003300)(c);
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(m.at(0x80030000)[i], 0xA5);
        EXPECT_EQ(m.at(0x80031000)[i], 0xA5);
    }
    EXPECT_EQ(m.at(0x80030000)[37], 0);

    c.f[1] = 2.0;
    c.f[2] = 0.1;
    c.f[3] = 10.0;
    c.f[4] = -1.0;
    m.fn(0x80003400)(c);
    EXPECT_EQ(c.f[1], std::sqrt(2.0));
    EXPECT_EQ(c.f[2], std::fma(0.1, 10.0, -1.0));  // fused: not the separately rounded 0
    EXPECT_NE(c.f[2], 0.0);
    // The inline form, for double and single operands and a NaN.
    const struct { double a, b, c; } fused[] = {{0.1, 10.0, -1.0}, {1.0 / 3.0, 3.0, -1.0}, {1.5f, 0.25f, 2.0},
                                                {1e308, 10.0, -1e308}, {-0.0, 0.0, -0.0}};
    for (const auto& k : fused) {
        c.f[5] = k.a, c.f[6] = k.b, c.f[7] = k.c;
        m.fn(0x80003400)(c);
        EXPECT_EQ(std::bit_cast<rt::u64>(c.f[5]), std::bit_cast<rt::u64>(std::fma(k.a, k.b, k.c))) << k.a << " " << k.b;
    }
    c.f[5] = std::nan(""), c.f[6] = 1.0, c.f[7] = 1.0;
    m.fn(0x80003400)(c);
    EXPECT_TRUE(std::isnan(c.f[5]));
    // The single form on singles (4097 * 16773121 = 2^36 + 1: just above a single's midpoint,
    // which a double result rounded again would lose) and on a double operand.
    const float ka = std::ldexp(4097.0f, -30), kb = std::ldexp(16773121.0f, -30);
    const struct { double a, b, c, want; } single[] = {
        {ka, kb, 1.0, 1.0 + std::ldexp(1.0, -23)}, {-ka, kb, -1.0, -1.0 - std::ldexp(1.0, -23)},
        {0.1, 10.0, -1.0, static_cast<float>(std::fma(0.1, 10.0, -1.0))}};
    for (const auto& k : single) {
        c.f[8] = k.a, c.f[9] = k.b, c.f[10] = k.c;
        m.fn(0x80003400)(c);
        EXPECT_EQ(c.f[8], k.want) << k.a << " " << k.c;
    }
}

// A function's entry tests its slot's flags once; with any set it traces, then runs its hook or
// its override instead of its body (a hook before an override).
TEST(GameModule, EntryFlagsTraceHookAndOverride) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    const rt::HleFn hook = [](rt::Ctx&) { rt::s_entries.push_back("hook"); };
    using rt::kEntryHook, rt::kEntryOverride, rt::kEntryTrace;
    const struct {
        rt::u32 addr, slot;
        rt::u8 flags;
        std::vector<std::string> ran;
    } cases[] = {
        {0x80003100, 0, 0, {"body"}},
        {0x80003100, 0, kEntryTrace, {"trace 12544", "body"}},
        {0x80003100, 0, kEntryHook, {"hook"}},
        {0x80003100, 0, kEntryOverride, {"override 0"}},
        {0x80003100, 0, kEntryTrace | kEntryHook | kEntryOverride, {"trace 12544", "hook"}},
        {0x80003500, 4, kEntryTrace | kEntryOverride, {"trace 13568", "override 4"}},
        {0x80003500, 4, kEntryHook, {"body"}},  // no hook of its own
    };
    rt::Ctx c;
    for (const auto& k : cases) {
        rt::s_entries.clear();
        m.mod->fnEntry[k.slot] = k.flags;
        m.mod->hooks[0] = (k.flags & kEntryHook) ? hook : nullptr;  // as the runtime installs hooks
        // The body copies a byte (memmove) or stores r5 at r6: either shows that it ran.
        m.at(0x80040000)[0] = 1;
        m.at(0x80040000)[1] = 0;
        c.r[3] = 0x80040001, c.r[4] = 0x80040000, c.r[5] = 1, c.r[6] = 0x80040000;
        m.fn(k.addr)(c);
        const bool bodyRan = k.addr == 0x80003100 ? m.at(0x80040000)[1] == 1 : m.at(0x80040000)[0] == 0;
        if (bodyRan) rt::s_entries.push_back("body");
        EXPECT_EQ(rt::s_entries, k.ran) << std::hex << k.addr << " flags " << int(k.flags);
        m.mod->fnEntry[k.slot] = 0;
    }
    m.mod->hooks[0] = nullptr;
}

// The one read that stands for the flag tests of a run of leaf calls sees the flags of the
// slots its mask selects (slot first + n in byte n) and no other slot's.
TEST(GameModule, LeafEntriesFlaggedSeesTheSlotsOfItsMask) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    using rt::kEntryHook, rt::kEntryOverride, rt::kEntryTrace;
    const struct {
        rt::u32 slot;
        rt::u8 flags;
        rt::u32 first;
        rt::u64 mask;
        bool seen;
    } cases[] = {
        {2, kEntryOverride, 0, 0x00FF0000ull, true},      {2, kEntryOverride, 0, 0xFF00FF00ull, false},
        {2, kEntryHook, 2, 0xFFull, true},                {2, kEntryTrace, 1, 0xFF00ull, true},
        {5, kEntryOverride, 0, 0xFF0000000000ull, true},  {5, kEntryOverride, 1, 0xFF000000ull, false},
        {5, kEntryOverride, 1, 0xFF00000000ull, true},    {0, kEntryOverride, 1, ~0ull, false},
        {5, kEntryOverride, 5, 0xFFFFFFFFFFFFFF00ull, false}, {5, kEntryTrace, 5, 0xFFull, true},
    };
    rt::Ctx c;
    for (const auto& k : cases) {
        m.mod->fnEntry[k.slot] = k.flags;
        c.r[4] = k.first, c.r[5] = static_cast<rt::u32>(k.mask), c.r[6] = static_cast<rt::u32>(k.mask >> 32);
        m.fn(0x80003600)(c);
        EXPECT_EQ(c.r[3], k.seen ? 1u : 0u) << k.slot << " " << k.first << std::hex << " " << k.mask;
        m.mod->fnEntry[k.slot] = 0;
        m.fn(0x80003600)(c);
        EXPECT_EQ(c.r[3], 0u) << k.slot << " " << k.first;
    }
}

TEST(GameModule, HardwareRegistersGoThroughTheRuntime) {
    LoadedModule m;
    ASSERT_NE(m.mod, nullptr);
    rt::s_mmioWrites.clear();
    rt::Ctx c;
    c.r[4] = 0xCC008000;
    c.r[5] = 0x12345678;
    c.r[6] = 0xCC003024;
    m.fn(0x80003500)(c);
    EXPECT_EQ(c.r[3], 0xCC008000u ^ 4);
    ASSERT_EQ(rt::s_mmioWrites.size(), 1u);
    EXPECT_EQ(rt::s_mmioWrites[0].first, 0xCC003024u);
    EXPECT_EQ(rt::s_mmioWrites[0].second, 0x5678u | 2u << 24);

    // The module's own pipe record, open, takes a store to the pipe; the store that reaches its
    // wake appends and hands its bytes to the translator's way in the record, not to mmio_wr.
    rt::u8 input[8] = {};
    static rt::u8* s_reached = nullptr;
    *m.mod->gxPipe = {input, input + 8, nullptr, nullptr, [](rt::u8* end) { s_reached = end; }};
    c.r[6] = 0xCC008000;
    m.fn(0x80003500)(c);
    EXPECT_EQ(rt::s_mmioWrites.size(), 1u);
    EXPECT_EQ(m.mod->gxPipe->at, input + 2);
    EXPECT_EQ(input[0], 0x56);
    EXPECT_EQ(input[1], 0x78);
    m.mod->gxPipe->wake = input + 4;
    c.r[5] = 0x9ABC;
    m.fn(0x80003500)(c);
    EXPECT_EQ(rt::s_mmioWrites.size(), 1u);
    EXPECT_EQ(s_reached, input + 4);
    EXPECT_EQ(input[2], 0x9A);
    EXPECT_EQ(input[3], 0xBC);
    *m.mod->gxPipe = {};
    c.r[5] = 0x12345678;

    // Ordinary memory is big-endian in the host buffer.
    m.at(0x80000100)[0] = 0xDE;
    m.at(0x80000100)[1] = 0xAD;
    m.at(0x80000100)[2] = 0xBE;
    m.at(0x80000100)[3] = 0xEF;
    c.r[4] = 0x80000100;
    c.r[6] = 0x80000200;
    m.fn(0x80003500)(c);
    EXPECT_EQ(c.r[3], 0xDEADBEEFu);
    EXPECT_EQ(m.at(0x80000200)[0], 0x56);
    EXPECT_EQ(m.at(0x80000200)[1], 0x78);
}

TEST(GameModule, ExportsOnlyTheEntryAndImportsOnlyTheRuntime) {
    std::vector<std::string> defined = nmLines("-D --defined-only --format=just-symbols");
    EXPECT_EQ(defined, std::vector<std::string>{"zprx_game_module"});
    std::vector<std::string> undefined = nmLines("-D --undefined-only -C --format=just-symbols");
    EXPECT_FALSE(undefined.empty());
    for (const std::string& s : undefined) EXPECT_EQ(s.rfind("rt::", 0), 0u) << s;
}

}  // namespace
