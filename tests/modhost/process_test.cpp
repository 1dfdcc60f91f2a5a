// The process as mods see it: module handles and names, GetProcAddress, LoadLibrary, the
// virtual-memory calls, guest copies into the PC executable, the heap and the fixed answers,
// each called through its kernel32 thunk as mod code calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "crt_guest.h"
#include "modhost/win/process.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace {

using namespace modhost_test;

// Looks the thunk up by name and runs it on the guest CPU, so argument passing and stack clean-up
// are exercised along with the handler.
u32 k32(const char* name, std::initializer_list<u32> args = {}) {
    return cpu().call(mh::host().procAddress("kernel32.dll", name), args);
}
u32 lastError() { return mh::lastError(cpu()); }
// An empty string still gets a guest address, which keeps it distinct from the null pointer that
// tests pass as 0.
u32 text(const std::string& s) { return s.empty() ? guestBytes("") : guestBytes(s); }

TEST(ModHostProcess, ModuleHandlesOfNames) {
    struct Case {
        const char* name;   // null: a null pointer
        bool main;
    };
    // The executable is matched by its last path component, ignoring case and accepting either
    // slash. Its extension is required: "corvin2app" alone is not found.
    for (const Case& c : std::vector<Case>{{nullptr, true}, {"", true}, {"CORVIN2APP.EXE", true},
                                           {"C:\\ZPRX\\corvin2app.exe", true}, {"somewhere/Corvin2App.exe", true},
                                           {"corvin2app", false}}) {
        // Clearing the error first lets the success rows prove that a found module leaves it at 0;
        // a miss sets 126 (ERROR_MOD_NOT_FOUND).
        mh::setLastError(cpu(), 0);
        const u32 handle = k32("GetModuleHandleA", {c.name ? text(c.name) : 0});
        EXPECT_EQ(handle, c.main ? mh::kMainModule : 0u) << (c.name ? c.name : "(null)");
        EXPECT_EQ(lastError(), c.main ? 0u : 126u) << (c.name ? c.name : "(null)");
    }
    const u32 kernel = k32("GetModuleHandleA", {text("KERNEL32")});
    // The mask drops bits 16 to 19, so the handle may be any of 0x7C000000, 0x7C010000 and so on
    // up to 0x7C0F0000.
    EXPECT_EQ(kernel & 0xFFF0FFFF, 0x7C000000u);
    EXPECT_EQ(k32("GetModuleHandleA", {text("kernel32.dll")}), kernel);
    EXPECT_EQ(k32("GetModuleHandleW", {guestUnits(u"Kernel32.DLL")}), kernel);

    // This has to come before the LoadLibraryA below, which gives even an unknown name a handle
    // and remembers it. From then on GetModuleHandleA finds the name too.
    EXPECT_EQ(k32("GetModuleHandleA", {text("nosuch")}), 0u);
    EXPECT_EQ(lastError(), 126u);
    const u32 loaded = k32("LoadLibraryA", {text("nosuch")});
    EXPECT_NE(loaded, 0u);
    EXPECT_NE(loaded, kernel);
    EXPECT_EQ(k32("LoadLibraryA", {text("NoSuch.dll")}), loaded);
    EXPECT_EQ(k32("GetModuleHandleA", {text("nosuch")}), loaded);   // now known by name
}

TEST(ModHostProcess, ModuleFileNames) {
    const u32 buffer = mh::host().alloc(64);
    // A size of 10 leaves room for 9 characters and the terminator, and the result counts the
    // characters stored, here "C:\ZPRX\c".
    EXPECT_EQ(k32("GetModuleFileNameA", {0, buffer, 10}), 9u);
    EXPECT_EQ(guest().readString(buffer, 64), "C:\\ZPRX\\c");
    EXPECT_EQ(k32("GetModuleFileNameA", {mh::kMainModule, buffer, 64}), 22u);
    EXPECT_EQ(guest().readString(buffer, 64), "C:\\ZPRX\\corvin2app.exe");
    const u32 kernel = k32("GetModuleHandleA", {text("kernel32")});
    k32("GetModuleFileNameA", {kernel, buffer, 64});
    EXPECT_EQ(guest().readString(buffer, 64), "C:\\Windows\\System32\\kernel32.dll");
    EXPECT_EQ(k32("GetModuleFileNameW", {0, buffer, 32}), 22u);
    EXPECT_EQ(mh::readGuestWide(buffer, 32), u"C:\\ZPRX\\corvin2app.exe");
    // A null buffer or a zero size leaves nowhere to put even a terminator, and the answer is 0.
    EXPECT_EQ(k32("GetModuleFileNameA", {0, 0, 10}), 0u);
    EXPECT_EQ(k32("GetModuleFileNameA", {0, buffer, 0}), 0u);
}

TEST(ModHostProcess, ProcAddressesOfSystemAndModDlls) {
    const u32 kernel = k32("GetModuleHandleA", {text("kernel32.dll")});
    // Both routes must give the same thunk address, so a pointer a mod fetches at run time equals
    // the one the host hands out.
    EXPECT_EQ(k32("GetProcAddress", {kernel, text("GetTickCount")}), mh::host().procAddress("kernel32.dll", "GetTickCount"));
    EXPECT_EQ(k32("GetProcAddress", {kernel, text("NoSuchFunction")}), 0u);
    EXPECT_EQ(lastError(), 127u);

    const mh::Module* mod = mh::host().loadDll(std::string(MODHOST_DLLS) + "/mod.dll");
    ASSERT_NE(mod, nullptr);
    const u32 base = mod->base, greeting = mod->exports.at("greetingLength");
    EXPECT_EQ(k32("GetProcAddress", {base, text("greetingLength")}), greeting);
    // The failed lookup above left 127 (ERROR_PROC_NOT_FOUND) behind; without this reset the check
    // below would pass on the old value.
    mh::setLastError(cpu(), 0);
    EXPECT_EQ(k32("GetProcAddress", {base, 1}), 0u);   // by ordinal: the map holds names only
    EXPECT_EQ(lastError(), 127u);
    EXPECT_EQ(k32("GetModuleHandleA", {text("MOD.DLL")}), base);

    const u32 out = mh::host().alloc(4);
    // Flag 4 makes the second argument an address inside the wanted module instead of a name. An
    // address in no module, such as 0x7000, returns 0 and also zeroes the output word.
    EXPECT_EQ(k32("GetModuleHandleExA", {4, greeting, out}), 1u);
    EXPECT_EQ(guest().rd32(out), base);
    EXPECT_EQ(k32("GetModuleHandleExA", {4, 0x00500000, out}), 1u);
    EXPECT_EQ(guest().rd32(out), mh::kMainModule);
    EXPECT_EQ(k32("GetModuleHandleExA", {4, 0x7000, out}), 0u);
    EXPECT_EQ(guest().rd32(out), 0u);
    // With flags 0 the argument is a name again, and a null output pointer is accepted.
    EXPECT_EQ(k32("GetModuleHandleExA", {0, text("mod.dll"), 0}), 1u);

    const u32 buffer = mh::host().alloc(300);
    k32("GetModuleFileNameA", {base, buffer, 300});
    EXPECT_EQ(guest().readString(buffer, 300), mh::guestPathOf(MODHOST_DLLS "/mod.dll"));
}

TEST(ModHostProcess, GuestPathsOfHostPaths) {
    const std::string here = std::filesystem::current_path().string();
    // The host's working directory stands for the game folder C:\ZPRX. Relative paths are resolved
    // against it and "." components disappear.
    EXPECT_EQ(mh::guestPathOf(here), "C:\\ZPRX");
    EXPECT_EQ(mh::guestPathOf("mods/a/x.dll"), "C:\\ZPRX\\mods\\a\\x.dll");
    EXPECT_EQ(mh::guestPathOf(here + "/mods/./b"), "C:\\ZPRX\\mods\\b");
    // A path beside the working directory has no place under C:\ZPRX, so it keeps its host form
    // with the slashes turned round.
    const std::string outside = std::filesystem::current_path().parent_path().string() + "/elsewhere/y.dll";
    std::string expected = outside;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(mh::guestPathOf(outside), expected);
}

TEST(ModHostProcess, VirtualAllocTakesTheCursorOrTheAskedPages) {
    constexpr u32 kCommit = 0x1000, kReserve = 0x2000;
    // These exact results need a cursor still at 0x40000000, so nothing in the process may have
    // called VirtualAlloc without an address before this test. One byte uses up a whole 64 KiB
    // step, which puts the next block at 0x40010000.
    EXPECT_EQ(k32("VirtualAlloc", {0, 1, kCommit, 4}), 0x40000000u);
    EXPECT_EQ(k32("VirtualAlloc", {0, 1, kCommit, 4}), 0x40010000u);
    // At a requested address on free pages: the start of its page; then (mapped) the cursor.
    EXPECT_EQ(k32("VirtualAlloc", {0x30000123, 0x2000, kCommit | kReserve, 4}), 0x30000000u);
    EXPECT_TRUE(guest().mapped(0x30001000));
    // The pages are taken now and the request includes a reserve, so it moves to the cursor. The
    // result 0x40020000 also shows that the block placed by address did not advance the cursor.
    EXPECT_EQ(k32("VirtualAlloc", {0x30000123, 0x2000, kCommit | kReserve, 4}), 0x40020000u);
    // Committing its own pages again keeps their contents.
    guest().wr32(0x30000010, 0xABCD);
    // Commit without reserve on pages VirtualAlloc handed out returns the same address and must
    // not zero them.
    EXPECT_EQ(k32("VirtualAlloc", {0x30000000, 0x1000, kCommit, 4}), 0x30000000u);
    EXPECT_EQ(guest().rd32(0x30000010), 0xABCDu);
    // The PC executable, the GameCube window and above, and page 0 take the cursor.
    for (const u32 at : {0x00400000u, 0x01000000u, 0x80000000u, 0xC0000000u, 0x00000000u, 0x00001000u})
        EXPECT_EQ(k32("VirtualAlloc", {at, 0x1000, kCommit, 4}) & 0xF000FFFF, 0x40000000u) << std::hex << at;
    EXPECT_FALSE(guest().mapped(0x1000));

    // Pages of another allocator are never mapped over.
    const u32 heapBlock = mh::host().alloc(16);
    mh::setLastError(cpu(), 0);
    // Unlike the ranges above, a request on another allocator's pages fails with 487
    // (ERROR_INVALID_ADDRESS) instead of moving to the cursor. The thread block and the stack
    // below are refused the same way.
    EXPECT_EQ(k32("VirtualAlloc", {heapBlock, 0x1000, kCommit, 4}), 0u);
    EXPECT_EQ(lastError(), 487u);
    EXPECT_EQ(k32("VirtualAlloc", {mh::kMainTeb, 0x1000, kCommit, 4}), 0u);
    EXPECT_EQ(k32("VirtualAlloc", {mh::kMainStack, 0x1000, kCommit, 4}), 0u);
    EXPECT_EQ(k32("VirtualAlloc", {0x10000000, 0x1000, kCommit, 4}), 0x10000000u);   // no DLL there yet

    // More than 256 MiB at once, and a cursor that would pass the area's end.
    mh::setLastError(cpu(), 0);
    // One byte over 256 MiB is refused for its size alone, with error 8 (ERROR_NOT_ENOUGH_MEMORY).
    EXPECT_EQ(k32("VirtualAlloc", {0, 0x10000001, kCommit, 4}), 0u);
    EXPECT_EQ(lastError(), 8u);
    // The next request is exactly 256 MiB, so it passes the size limit and fails on the space
    // left. The cursor must stay put, or one failed call would use up room that smaller requests
    // could still take.
    const u32 before = mh::g_virtualCursor;
    EXPECT_EQ(k32("VirtualAlloc", {0, 0x10000000, kCommit, 4}), 0u);
    EXPECT_EQ(lastError(), 8u);
    EXPECT_EQ(mh::g_virtualCursor, before);
}

TEST(ModHostProcess, VirtualQueryRows) {
    const u32 record = mh::host().alloc(28);
    // Reads back the seven words of the 28-byte record: region base, allocation base, original
    // protection, region size, state, current protection and type.
    const auto query = [&](u32 address) {
        EXPECT_EQ(k32("VirtualQuery", {address, record, 28}), 28u);
        std::vector<u32> fields;
        for (u32 k = 0; k < 7; ++k) fields.push_back(guest().rd32(record + 4 * k));
        return fields;
    };
    // An address inside the executable reports its code region as committed image memory (0x1000,
    // 0x1000000) that can be read and executed (0x20).
    EXPECT_EQ(query(0x00401234), (std::vector<u32>{0x401000, 0x400000, 0x20, 0x2C00000, 0x1000, 0x20, 0x1000000}));
    // Heap memory is described one page at a time: the address is rounded down to 4096 bytes, and
    // the page is private (0x20000) and writable (4).
    EXPECT_EQ(query(record + 5), (std::vector<u32>{record & ~0xFFFu, record & ~0xFFFu, 4, 4096, 0x1000, 4, 0x20000}));
    // An unmapped page still yields a full record, marked free (0x10000) with no access (1), so a
    // mod scanning memory can step over it.
    EXPECT_EQ(query(0x6FFFF123), (std::vector<u32>{0x6FFFF000, 0x6FFFF000, 1, 4096, 0x10000, 1, 0}));
    const mh::Module* mod = mh::host().loadDll(std::string(MODHOST_DLLS) + "/mod.dll");
    ASSERT_NE(mod, nullptr);
    // A loaded DLL is one region: an address 0x1010 bytes in still reports the module's base and
    // its whole size.
    EXPECT_EQ(query(mod->base + 0x1010), (std::vector<u32>{mod->base, mod->base, 0x40, mod->size, 0x1000, 0x40, 0x1000000}));
}

// Copies into the PC range reach the bridge as the words and bytes a mod's stores would be.
struct Recorder : mh::Foreign {
    // Address and byte count of each store in the order made; the stored values are not kept.
    std::vector<std::pair<u32, int>> writes;
    u64 read(u32, int) override { return 0; }
    void write(u32 address, u64, int n) override { writes.push_back({address, n}); }
    void callPc(mh::Cpu&, u32) override {}
    void callGameCube(mh::Cpu&, u32) override {}
    // Thunk calls go on to the real host, because the WriteProcessMemory under test is itself
    // reached through a thunk while this object is installed.
    void callThunk(mh::Cpu& c, u32 index) override { mh::host().callThunk(c, index); }
    u32 toGameCube(u32 p) override { return p; }
    u32 toPc(u32 p) override { return p; }
};

TEST(ModHostProcess, WriteProcessMemoryReachesThePcExecutableAsWordsAndBytes) {
    Recorder recorder;
    // The recorder is a local, so the host must be put back before the test returns. The checks in
    // between are EXPECT, which carry on after a failure and still reach that line.
    guest().foreign = &recorder;
    const u32 source = guestBytes("abcdefgh"), count = mh::host().alloc(4);
    EXPECT_EQ(k32("WriteProcessMemory", {0xFFFFFFFF, 0x00500001, source, 6, count}), 1u);
    EXPECT_EQ(guest().rd32(count), 6u);
    using W = std::vector<std::pair<u32, int>>;
    // The copy starts off a word boundary, and from the aligned 0x500004 just three bytes remain,
    // so no whole word is written.
    EXPECT_EQ(recorder.writes, (W{{0x500001, 1}, {0x500002, 1}, {0x500003, 1}, {0x500004, 1}, {0x500005, 1}, {0x500006, 1}}));
    recorder.writes.clear();
    // Eight bytes from an aligned address go out as two words. The null count pointer is accepted.
    k32("WriteProcessMemory", {0xFFFFFFFF, 0x00500008, source, 8, 0});
    EXPECT_EQ(recorder.writes, (W{{0x500008, 4}, {0x50000C, 4}}));
    guest().foreign = &mh::host();
}

TEST(ModHostProcess, HeapAndLocalMemory) {
    const u32 heap = k32("GetProcessHeap");
    EXPECT_EQ(heap, 0xF00000u);
    const u32 a = k32("HeapAlloc", {heap, 0, 32});
    // The non-zero fill makes the later zero check mean something: HeapAlloc returns this same
    // block, and flag 8 (HEAP_ZERO_MEMORY) has to clear it.
    for (u32 k = 0; k < 32; ++k) guest().wr8(a + k, 0xEE);
    k32("HeapFree", {heap, 0, a});
    const u32 zeroed = k32("HeapAlloc", {heap, 8, 32});
    EXPECT_EQ(zeroed, a);   // the freed block again, zero-filled on request
    for (u32 k = 0; k < 32; ++k) EXPECT_EQ(guest().rd8(zeroed + k), 0u);
    guest().writeBlock(zeroed, "0123456789abcdef0123456789abcdef", 32);
    EXPECT_EQ(k32("HeapSize", {heap, 0, zeroed}), 32u);
    const u32 smaller = k32("HeapReAlloc", {heap, 0, zeroed, 8});
    EXPECT_EQ(guest().readString(smaller, 8), "01234567");
    // Growing keeps the 8 bytes that survived the shrink. The string read back ends after them, so
    // the byte that follows reads as zero.
    const u32 larger = k32("HeapReAlloc", {heap, 0, smaller, 64});
    EXPECT_EQ(guest().readString(larger, 16), "01234567");
    // Adding 16 to this size wraps to 0 in 32 bits, so a careless rounding would hand out a tiny
    // block. The call returns 0 and the old block stays valid.
    EXPECT_EQ(k32("HeapReAlloc", {heap, 0, larger, 0xFFFFFFF0}), 0u);   // the old block stays
    EXPECT_EQ(guest().readString(larger, 16), "01234567");

    const u32 local = k32("LocalAlloc", {0x40, 16});
    for (u32 k = 0; k < 16; ++k) EXPECT_EQ(guest().rd8(local + k), 0u);
    EXPECT_EQ(k32("LocalFree", {local}), 0u);
}

TEST(ModHostProcess, FixedAnswers) {
    EXPECT_EQ(k32("GetCurrentProcess"), 0xFFFFFFFFu);
    EXPECT_EQ(k32("GetCurrentProcessId"), 4096u);
    // Any process id asked for here, even 1234, is answered with the current process's
    // pseudo-handle, -1.
    EXPECT_EQ(k32("OpenProcess", {0x1F0FFF, 0, 1234}), 0xFFFFFFFFu);
    EXPECT_EQ(k32("IsDebuggerPresent"), 0u);
    // Features 6 and 10 are SSE and SSE2; the other numbers below 20 are reported as absent.
    for (u32 feature = 0; feature < 20; ++feature)
        EXPECT_EQ(k32("IsProcessorFeaturePresent", {feature}), feature == 6 || feature == 10 ? 1u : 0u) << feature;
    const u32 info = mh::host().alloc(36);
    k32("GetSystemInfo", {info});
    EXPECT_EQ(guest().rd16(info), 0u);
    EXPECT_EQ(guest().rd32(info + 4), 4096u);
    EXPECT_EQ(guest().rd32(info + 8), 0x10000u);
    EXPECT_EQ(guest().rd32(info + 12), 0x7FFEFFFFu);
    // The mask 15 has four bits set and must agree with the processor count of 4 after it and with
    // both affinity masks below.
    EXPECT_EQ(guest().rd32(info + 16), 15u);
    EXPECT_EQ(guest().rd32(info + 20), 4u);
    EXPECT_EQ(guest().rd32(info + 24), 586u);
    EXPECT_EQ(guest().rd32(info + 28), 0x10000u);
    EXPECT_EQ(guest().rd16(info + 32), 6u);
    EXPECT_EQ(guest().rd16(info + 34), 0x3A09u);
    const u32 masks = mh::host().alloc(8);
    EXPECT_EQ(k32("GetProcessAffinityMask", {0xFFFFFFFF, masks, masks + 4}), 1u);
    EXPECT_EQ(guest().rd32(masks), 15u);
    EXPECT_EQ(guest().rd32(masks + 4), 15u);
    const u32 buffer = mh::host().alloc(16);
    EXPECT_EQ(k32("GetEnvironmentVariableA", {text("PATH"), buffer, 16}), 0u);
    // 203 is ERROR_ENVVAR_NOT_FOUND, which tells a missing variable from an empty one, since both
    // return 0.
    EXPECT_EQ(lastError(), 203u);
    const u32 line = k32("GetCommandLineA");
    EXPECT_EQ(guest().readString(line, 64), "C:\\ZPRX\\corvin2app.exe");
    // The second call must return the same pointer, as callers may keep it for the life of the
    // process.
    EXPECT_EQ(k32("GetCommandLineA"), line);
    const u32 old = mh::host().alloc(4);
    EXPECT_EQ(k32("VirtualProtect", {0x10000000, 4096, 4, old}), 1u);
    EXPECT_EQ(guest().rd32(old), 0x40u);
    const u32 times = mh::host().alloc(32);
    // The 99 shows that the exit time is really written as 0 and not just left alone.
    guest().wr64(times + 8, 99);
    EXPECT_EQ(k32("GetProcessTimes", {0xFFFFFFFF, times, times + 8, times + 16, times + 24}), 1u);
    // The bound is the Unix epoch in FILETIME units of 100 ns, so the creation time must be later
    // than that.
    EXPECT_GT(guest().rd64(times), 116444736000000000ull);
    EXPECT_EQ(guest().rd64(times + 8), 0u);
}

TEST(ModHostProcess, EndingTheProcessEndsOnlyTheMod) {
    // Runs a call that is expected to throw ModFault and returns the fault's text, or "returned"
    // if the call comes back normally.
    const auto faultOf = [](auto call) -> std::string {
        const u32 esp = cpu().esp;
        try {
            call();
            return "returned";
        } catch (const mh::ModFault& e) {
            // The fault leaves in the middle of a guest call, with arguments already pushed. If
            // esp were not restored, each ended mod would leave the stack a little lower for the
            // next call.
            EXPECT_EQ(cpu().esp, esp);
            return e.what();
        }
    };
    EXPECT_EQ(faultOf([] { k32("ExitProcess", {3}); }), "ExitProcess(3)");
    // The exit code is printed as a signed number, so 0xFFFFFFFF reads -1.
    EXPECT_EQ(faultOf([] { k32("TerminateProcess", {0xFFFFFFFF, 0xFFFFFFFF}); }), "TerminateProcess(-1)");
}

}  // namespace
