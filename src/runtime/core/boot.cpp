#include "runtime/core/boot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"

namespace rt {

u32 g_bootEntry = 0;
std::string g_discImagePath;
Ctx g_gameCtx;

bool allocGuestMemory() {
    g_mem = mapGuestMemory();
    return g_mem != nullptr;
}

GuestPlace guestPlaceOf(std::uintptr_t address, u32& offset) {
    const auto base = reinterpret_cast<std::uintptr_t>(g_mem);
    if (!g_mem || address < base || address - base >= kGuestAddressSpace) return GuestPlace::Outside;
    const u64 guest = address - base;
    const bool view = guest < kRareRegions + u64{kGuardTail};
    offset = static_cast<u32>(view ? guest % kHostMemSize : guest);
    return view ? GuestPlace::View : GuestPlace::Unmapped;
}

bool protectGuestPages(u32 offset, u32 size, bool writable) {
    const u64 page = platform::pageSize();
    const u64 first = offset / page * page;
    const u64 length = (u64{offset} + size + page - 1) / page * page - first;
    if (size == 0 || first + length > kHostMemSize) return false;
    bool ok = true;
    for (u64 view = 0; view < kGuestViews; ++view)
        ok &= platform::protectPages(g_mem + view * kHostMemSize + first, length, writable);
    if (first < kGuardTail)
        ok &= platform::protectPages(g_mem + kRareRegions + first, std::min<u64>(length, kGuardTail - first), writable);
    return ok;
}

BootBlock bootBlockFor(const std::string& image) {
    BootBlock block{};
    if (image.empty()) {
        std::memcpy(block.data(), "GZRE4Q", 6);
        return block;
    }
    if (std::FILE* f = std::fopen(image.c_str(), "rb")) {
        (void)std::fread(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    return block;
}

void writeBootBlock(const BootBlock& block) {
    std::memcpy(hostp(0x80000000), block.data(), block.size());
    static constexpr struct { u32 addr, value; } kLowMemory[] = {
        {0x8000001C, 0xC2339F3D},   // disc magic word
        {0x80000020, 0x0D15EA5E},   // boot magic: normal boot
        {0x80000024, 0x00000001},   // boot-information version
        {0x80000028, 0x01800000},   // physical memory size
        {0x8000002C, 0x00000003},   // console type
        {0x80000030, 0x00000000},   // arena low
        {0x80000034, 0x81800000},   // arena high
        {0x80000038, 0x00000000},   // file table address
        {0x8000003C, 0x00000000},   // file table size
        {0x800000CC, 0x00000000},   // video mode
        {0x800000F0, 0x01800000},   // simulated memory size
        {0x800000F8, 0x09A7EC80},   // bus clock, 162 MHz
        {0x800000FC, 0x1CF7C580},   // processor clock, 486 MHz
    };
    for (const auto& w : kLowMemory) wr32(w.addr, w.value);
    wr16(0x800030E6, 0x8003);
}

void gameThreadMain() {
    platform::useSignalStack();   // guest code runs here before the thread registers
    g_gameCtx.msr = 0;   // external interrupts stay off until the game's start-up enables them
    try {
        g_gameCtx.call(g_bootEntry);
    } catch (const sched::ThreadExit&) {
        // The boot thread exited or was cancelled; the other guest threads run on.
        logPrintf("[boot] boot thread ended\n");
        return;
    }
    logPrintf("[boot] __start returned\n");
}

void watchThreadMain(int intervalSeconds) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(intervalSeconds));
        traceDumpThreads();
        sched::dump();
    }
}

}  // namespace rt
