// Memory on Windows: committed pages, and one section object seen through views placed in a
// reserved range. Where the system has placeholders (VirtualAlloc2 and MapViewOfFile3) the
// views replace parts of one placeholder reservation, so no other thread can take the range
// between the steps; else the range is reserved once to find a place, released, and the views
// are mapped at fixed addresses, retried from the start when another allocation won the race.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

using VirtualAlloc2Fn = PVOID(WINAPI*)(HANDLE, PVOID, SIZE_T, ULONG, ULONG, MEM_EXTENDED_PARAMETER*, ULONG);
using MapViewOfFile3Fn = PVOID(WINAPI*)(HANDLE, HANDLE, PVOID, ULONG64, SIZE_T, ULONG, ULONG, MEM_EXTENDED_PARAMETER*, ULONG);

struct Placeholders {
    VirtualAlloc2Fn alloc = nullptr;
    MapViewOfFile3Fn map = nullptr;
};

const Placeholders& placeholders() {
    static const Placeholders p = [] {
        Placeholders out;
        if (HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll")) {
            out.alloc = reinterpret_cast<VirtualAlloc2Fn>(reinterpret_cast<void*>(GetProcAddress(kernelBase, "VirtualAlloc2")));
            out.map = reinterpret_cast<MapViewOfFile3Fn>(reinterpret_cast<void*>(GetProcAddress(kernelBase, "MapViewOfFile3")));
        }
        return out;
    }();
    return p;
}

// The pieces of the layout: view i at i * size, then the tail.
struct Layout {
    std::size_t size, views, tail;
    std::uint64_t reserve;
    std::size_t pieces() const { return views + (tail ? 1 : 0); }
    std::size_t offsetOf(std::size_t i) const { return i * size; }
    std::size_t lengthOf(std::size_t i) const { return i < views ? size : tail; }
    std::uint64_t mappedEnd() const { return std::uint64_t{views} * size + tail; }
};

void unmapAll(const std::vector<void*>& mapped) {
    for (void* view : mapped) UnmapViewOfFile(view);
}

char* mapIntoPlaceholder(HANDLE section, const Layout& l) {
    const Placeholders& p = placeholders();
    auto* base = static_cast<char*>(p.alloc(GetCurrentProcess(), nullptr, l.reserve, MEM_RESERVE | MEM_RESERVE_PLACEHOLDER,
                                            PAGE_NOACCESS, nullptr, 0));
    if (!base) return nullptr;
    std::vector<void*> mapped;
    for (std::size_t i = 0; i < l.pieces(); ++i) {
        char* at = base + l.offsetOf(i);
        // Split the piece off the placeholder (the whole rest needs no split), then replace it.
        const bool split = l.offsetOf(i) + l.lengthOf(i) == l.reserve ||
                           VirtualFree(at, l.lengthOf(i), MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER);
        void* view = split ? p.map(section, GetCurrentProcess(), at, 0, l.lengthOf(i), MEM_REPLACE_PLACEHOLDER,
                                   PAGE_READWRITE, nullptr, 0)
                           : nullptr;
        if (!view) {
            unmapAll(mapped);
            // The placeholders left over are released one by one, from the start of each.
            for (char* free = base; free < base + l.reserve;) {
                MEMORY_BASIC_INFORMATION info{};
                if (!VirtualQuery(free, &info, sizeof info) || info.RegionSize == 0) break;
                if (info.State == MEM_RESERVE) VirtualFree(free, 0, MEM_RELEASE);
                free += info.RegionSize;
            }
            return nullptr;
        }
        mapped.push_back(view);
    }
    return base;
}

char* mapAtFixedAddresses(HANDLE section, const Layout& l) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto* base = static_cast<char*>(VirtualAlloc(nullptr, l.reserve, MEM_RESERVE, PAGE_NOACCESS));
        if (!base) return nullptr;
        VirtualFree(base, 0, MEM_RELEASE);
        std::vector<void*> mapped;
        bool ok = true;
        for (std::size_t i = 0; ok && i < l.pieces(); ++i) {
            void* view = MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, l.lengthOf(i), base + l.offsetOf(i));
            ok = view != nullptr;
            if (ok) mapped.push_back(view);
        }
        // The rest stays reserved and inaccessible.
        const std::uint64_t rest = l.reserve - l.mappedEnd();
        if (ok && rest > 0) ok = VirtualAlloc(base + l.mappedEnd(), rest, MEM_RESERVE, PAGE_NOACCESS) != nullptr;
        if (ok) return base;
        unmapAll(mapped);
    }
    return nullptr;
}

}  // namespace

void* allocPages(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);   // zero-filled
}

void* mapMirrored(std::size_t size, std::size_t views, std::size_t tail, std::uint64_t reserve) {
    if (size == 0 || size % kMirrorGranularity != 0 || tail % kMirrorGranularity != 0 || tail > size ||
        reserve < tail || views > (reserve - tail) / size || reserve % kMirrorGranularity != 0)
        return nullptr;
    const std::uint64_t sectionSize = size;
    win32::Handle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                             static_cast<DWORD>(sectionSize >> 32), static_cast<DWORD>(sectionSize), nullptr));
    if (!section) return nullptr;
    const Layout layout{size, views, tail, reserve};
    char* base = placeholders().alloc && placeholders().map ? mapIntoPlaceholder(section.h, layout) : nullptr;
    if (!base) base = mapAtFixedAddresses(section.h, layout);
    return base;   // the views keep the section
}

// The Windows heap keeps freed blocks for reuse by itself.
void keepFreedMemory() {}

}  // namespace platform
