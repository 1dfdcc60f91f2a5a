/*
 * Runs a few bytes of guest machine code against the mod host's thunks, the guest addresses behind
 * which native handlers sit. callThrough writes the code, has the CPU run it and returns the stack
 * balance, while the handlers leave what they received in g_seen, which a test reads after the
 * call. Further tests pin the registry's rules and the ModFault that a bad call ends in. The last
 * two look up API handlers by name, without running guest code.
 */
#include <gtest/gtest.h>

#include "modhost/win/api.h"
#include "modhost/x86/host.h"
#include "runtime_standin.h"

namespace {

using mh::Cpu;
using mh::Host;
using mh::u32;
using modhost_test::countLogged;

constexpr u32 kCode = 0x10000000;

// Global because the handlers are free functions and cannot capture: slots 0 and 1 take the stack
// arguments, slot 2 the fixed value.
u32 g_seen[3];
void recordTwo(Cpu& c) {
    g_seen[0] = mh::arg(c, 1);
    g_seen[1] = mh::arg(c, 2);
}
void stdcallTwo(Cpu& c) {
    recordTwo(c);
    mh::returnStdcall(c, 0, 2);
}
void cdeclTwo(Cpu& c) {
    recordTwo(c);
    mh::returnCdecl(c, 0);
}
void withArg(Cpu& c, u32 a) {
    g_seen[2] = a;
    mh::returnCdecl(c, 0);
}

// Guest code that pushes 0x11 and 0x22, calls target and gives how far esp moved over the call.
u32 callThrough(Host& h, u32 target) {
    // esi keeps esp from before the pushes, so esi - esp after the call is what the callee left:
    // from S the pushes go to S - 8, a stdcall return gives S and 0, a cdecl return S - 8 and 8.
    // Adding that to esp lets the final ret find its return address either way. 0x22 goes first,
    // which makes 0x11 argument 1.
    const mh::u8 code[] = {0x89, 0xE6,                                 // mov esi, esp
                           0x6A, 0x22, 0x6A, 0x11,                     // push 0x22; push 0x11
                           0xB8, static_cast<mh::u8>(target), static_cast<mh::u8>(target >> 8),
                           static_cast<mh::u8>(target >> 16), static_cast<mh::u8>(target >> 24),   // mov eax, target
                           0xFF, 0xD0,                                 // call eax
                           0x29, 0xE6,                                 // sub esi, esp
                           0x01, 0xF4,                                 // add esp, esi
                           0x89, 0xF0,                                 // mov eax, esi
                           0xC3};
    h.memory.map(kCode, 0x1000);
    h.memory.writeBlock(kCode, code, sizeof code);
    return h.cpu.call(kCode);
}

TEST(ModHostThunks, AGuestCallReachesItsHandlerAndReturnsByItsConvention) {
    struct Case {
        const char* name;
        void (*handler)(Cpu&);
        u32 leftOnStack;
    };
    for (const Case& c : {Case{"kernel32.dll!Two", stdcallTwo, 0}, {"msvcrt.dll!two", cdeclTwo, 8}}) {
        Host h;
        g_seen[0] = g_seen[1] = 0;
        const u32 espBefore = h.cpu.esp;
        EXPECT_EQ(callThrough(h, h.thunk(c.name, c.handler)), c.leftOnStack) << c.name;
        EXPECT_EQ(g_seen[0], 0x11u);
        EXPECT_EQ(g_seen[1], 0x22u);
        EXPECT_EQ(h.cpu.esp, espBefore);
    }
}

TEST(ModHostThunks, ThunksLieSixteenBytesApartAndTheFirstRegistrationWins) {
    Host h;
    EXPECT_EQ(h.thunk("a.dll!f", nullptr), mh::kThunkStart);
    EXPECT_EQ(h.thunk("b.dll!f", stdcallTwo), mh::kThunkStart + 16);
    // A name seen before gives its old address and keeps its entry, here even one with a null
    // handler. Names registered with and without an argument share one registry.
    EXPECT_EQ(h.thunk("a.dll!f", stdcallTwo), mh::kThunkStart);
    EXPECT_EQ(h.thunkWithArg("b.dll!f", withArg, 9), mh::kThunkStart + 16);
    ASSERT_EQ(h.thunks.size(), 2u);
    EXPECT_EQ(h.thunks[0].handler, nullptr);
    EXPECT_EQ(h.thunks[1].handler, stdcallTwo);
    EXPECT_EQ(h.thunks[1].handlerWithArg, nullptr);
}

TEST(ModHostThunks, AHandlerWithArgumentGetsItsFixedValue) {
    Host h;
    h.thunk("filler", cdeclTwo);
    g_seen[2] = 0;
    EXPECT_EQ(callThrough(h, h.thunkWithArg("d3d9.IDirect3DDevice9.Clear", withArg, 43)), 8u);
    EXPECT_EQ(g_seen[2], 43u);
}

TEST(ModHostThunks, AThunkWithoutHandlerIsReportedOnceAndReturnsZeroLeavingItsArguments) {
    Host h;
    h.modName = "Tester";
    // None of these counts as a stdcall system DLL, the upper-case CRT prefix included, so the
    // host returns the cdecl way and the 8 bytes stay for the caller.
    for (const char* name : {"ucrtbase.dll!Nothing", "other.dll!Nothing", "API-MS-WIN-CRT-string-l1-1-0.dll!Nothing"}) {
        const u32 address = h.thunk(name, nullptr);
        EXPECT_EQ(callThrough(h, address), 8u);
        EXPECT_EQ(callThrough(h, address), 8u);
        EXPECT_EQ(countLogged(std::string("[modhost] Tester called ") + name + ", which the mod host does not provide (returned 0)\n"), 1);
    }
}

// Returned the cdecl way, a Windows function's arguments would stay on the stack.
TEST(ModHostThunks, AnUnprovidedFunctionOfAStdcallSystemDllStopsTheMod) {
    Host h;
    for (const char* name : {"kernel32.dll!Nothing", "USER32.dll!Nothing", "api-ms-win-core-synch-l1-2-0.dll!Nothing"}) {
        try {
            callThrough(h, h.thunk(name, nullptr));
            ADD_FAILURE() << name << " returned";
        } catch (const mh::ModFault& fault) {
            EXPECT_EQ(fault.what(), std::string("called ") + name + ", which the mod host does not provide");
        }
    }
}

TEST(ModHostThunks, AHostFailureInAHandlerBecomesAModFault) {
    Host h;
    // An exception of another type is turned into a ModFault that names the thunk and quotes
    // what().
    const u32 address = h.thunk("kernel32.dll!Greedy", [](mh::Cpu&) { throw std::bad_alloc(); });
    try {
        callThrough(h, address);
        ADD_FAILURE() << "no fault";
    } catch (const mh::ModFault& fault) {
        EXPECT_STREQ(fault.what(), "kernel32.dll!Greedy failed: std::bad_alloc");
    }
}

TEST(ModHostThunks, AJumpPastTheRegistryIsAModFault) {
    Host h;
    h.thunk("only", cdeclTwo);
    try {
        // With one 16-byte slot in use, offset 0x20 would be the third slot.
        callThrough(h, mh::kThunkStart + 0x20);
        FAIL() << "no fault";
    } catch (const mh::ModFault& fault) {
        EXPECT_STREQ(fault.what(), "jump to FFF00020, where nothing is");
    }
}

TEST(ModHostApi, ANameResolvesTheSameWhicheverDllImportsIt) {
    const mh::Handler handler = mh::apiLookup("kernel32.dll", "GetLastError");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(mh::apiLookup("KERNEL32.dll", "GetLastError"), handler);
    EXPECT_EQ(mh::apiLookup("mymod.dll", "GetLastError"), handler);
    EXPECT_EQ(mh::apiLookup("kernel32.dll", "getlasterror"), nullptr);
    EXPECT_EQ(mh::apiLookup("kernel32.dll", "NoSuchFunction"), nullptr);
}

TEST(ModHostApi, EveryTableNameIsDistinct) {
    std::set<std::string> names;
    size_t rows = 0;
    // Since lookup goes by name alone, a name in two rows would hide one of them, and the set
    // would end up smaller than the row count.
    for (const auto table : {mh::kWin32Api, mh::kCrtApi, mh::kCxxApi})
        for (const mh::ApiRow& row : table) {
            names.insert(row.name);
            ++rows;
            EXPECT_EQ(mh::apiLookup("any.dll", row.name), row.handler) << row.name;
        }
    EXPECT_EQ(names.size(), rows);
}

}  // namespace
