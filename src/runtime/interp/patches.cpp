// Code patches, patch hooks and guest code memory.
#include <algorithm>

#include "runtime/core/overrides.h"

namespace rt {

// g_interpMutex guards these three containers; the functions below take it before they read or
// change one.
CodePatches g_codePatches;
std::deque<PatchHook> g_patchHooks;
std::vector<GuestCodeRange> g_guestCodeRanges;
// Copy of the patch map's size, stored with the lock held; being atomic, it can be read without
// the lock.
std::atomic<u32> g_codePatchCount{0};
std::atomic<u32> g_codePatchGen{1};

namespace {

// The block guest code is placed in, and its next free address; both 0 at start.
u32 s_codeNext = 0;
u32 s_codeEnd = 0;
constexpr u32 kCodeBlockBytes = 4096;
constexpr u32 kCodeBlockAlign = 32;

}  // namespace

void addCodePatch(u32 addr, u32 word) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    g_codePatches.set(addr, word);
    g_codePatchCount.store(static_cast<u32>(g_codePatches.words.size()));
    // Moves on even when addr already had a word, since that word may have been replaced.
    g_codePatchGen.fetch_add(1);
}

void removeCodePatch(u32 addr) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    // With no patch at addr nothing has changed, so the count, the generation and the flags stay
    // as they are.
    if (!g_codePatches.erase(addr)) return;
    g_codePatchCount.store(static_cast<u32>(g_codePatches.words.size()));
    g_codePatchGen.fetch_add(1);
    // The lock is still held here, and one thread can't lock a std::mutex twice, so the callee
    // must not take it.
    releaseFlagsAtLocked(addr);
}

bool codePatchAt(u32 addr, u32& word) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    const auto it = g_codePatches.words.find(addr);
    if (it == g_codePatches.words.end()) return false;
    word = it->second;
    return true;
}

bool anyCodePatchIn(u32 start, u32 end) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    return g_codePatches.anyIn(start, end);
}

u32 addPatchHook(PatchHook hook) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    if (g_patchHooks.size() >= kMaxPatchHooks) fatal("addPatchHook: more than %u patch hooks", kMaxPatchHooks);
    g_patchHooks.push_back(std::move(hook));
    // The hook's index travels inside the word, 0 for the first hook; patchHook turns that index
    // back into the hook.
    return kPatchHookWord | static_cast<u32>(g_patchHooks.size() - 1);
}

const PatchHook* patchHook(u32 index) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    // Appending to a deque keeps references to its elements valid.
    return index < g_patchHooks.size() ? &g_patchHooks[index] : nullptr;
}

u32 allocGuestCode(const std::vector<u32>& words) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    const u64 size = static_cast<u64>(words.size()) * 4;
    // Summed in 64 bits, so it can't wrap. A first call with 10 words finds 0 + 40 > 0 and takes a
    // 4096-byte block; 1025 words need 4100 bytes and get a block of that size.
    if (static_cast<u64>(s_codeNext) + size > s_codeEnd) {
        // What is left of the old block is not used again.
        const u64 block = std::max<u64>(size, kCodeBlockBytes);
        if (block > kHleArenaEnd - kHleArenaStart) fatal("hleAlloc: out of HLE memory (%llu bytes)",
                                                         static_cast<unsigned long long>(block));
        s_codeNext = hleAlloc(static_cast<u32>(block), kCodeBlockAlign);
        s_codeEnd = s_codeNext + static_cast<u32>(block);
    }
    const u32 start = s_codeNext;
    for (size_t i = 0; i < words.size(); ++i) wr32(start + static_cast<u32>(i) * 4, words[i]);
    s_codeNext = start + static_cast<u32>(size);
    // An empty list gets the current free address and no range, as a range whose start equals its
    // end holds no address.
    if (size) {
        // Consecutive pieces of one block make one range.
        if (!g_guestCodeRanges.empty() && g_guestCodeRanges.back().end == start)
            g_guestCodeRanges.back().end = s_codeNext;
        else
            g_guestCodeRanges.push_back({start, s_codeNext});
    }
    return start;
}

bool guestCodeRange(u32 addr, u32& start, u32& end) {
    std::lock_guard<std::mutex> lock(g_interpMutex);
    for (const GuestCodeRange& r : g_guestCodeRanges) {
        // The end is exclusive. Because ranges are merged, the one found may span several
        // allocations.
        if (addr < r.start || addr >= r.end) continue;
        start = r.start;
        end = r.end;
        return true;
    }
    return false;
}

bool isGuestCode(u32 addr) {
    u32 start, end;
    return guestCodeRange(addr, start, end);
}

}  // namespace rt
