#include "modhost/x86/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "ctx.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u64 kLoggedUnmapped = 20;   // lines of each kind per process
std::atomic<u64> g_unmappedReads{0}, g_unmappedWrites{0};

void noteUnmapped(std::atomic<u64>& counter, const char* format, u32 address, u64 count) {
    u64 seen = counter.fetch_add(count, std::memory_order_relaxed);
    for (u64 k = 0; seen + k < kLoggedUnmapped && k < count; ++k)
        rt::logPrintf(format, static_cast<u32>(address + k));
}

// The game's memory is touched by mod threads while the game runs, as on the PC: each piece
// is one relaxed atomic access of its size. Pieces are aligned to their size.
u32 gameLoad(u32 g, int n) {
    u8* p = rt::hostp(g);
    if (n == 1) return __atomic_load_n(p, __ATOMIC_RELAXED);
    if (n == 2) return rt::bswap16(__atomic_load_n(reinterpret_cast<u16*>(p), __ATOMIC_RELAXED));
    return rt::bswap32(__atomic_load_n(reinterpret_cast<u32*>(p), __ATOMIC_RELAXED));
}

void gameStore(u32 g, u32 v, int n) {
    u8* p = rt::hostp(g);
    if (n == 1) __atomic_store_n(p, static_cast<u8>(v), __ATOMIC_RELAXED);
    else if (n == 2) __atomic_store_n(reinterpret_cast<u16*>(p), rt::bswap16(static_cast<u16>(v)), __ATOMIC_RELAXED);
    else __atomic_store_n(reinterpret_cast<u32*>(p), rt::bswap32(v), __ATOMIC_RELAXED);
}

// The size of the window piece at g with `left` bytes to go: words where aligned, else
// halfwords where even, else bytes.
int pieceSize(u32 g, int left) {
    if ((g & 3) == 0 && left >= 4) return 4;
    if ((g & 1) == 0 && left >= 2) return 2;
    return 1;
}

}  // namespace

void Memory::noteUnmappedRead(u32 address, u64 count) {
    noteUnmapped(g_unmappedReads, "[modhost] read of unmapped %08X\n", address, count);
}

void Memory::noteUnmappedWrite(u32 address, u64 count) {
    noteUnmapped(g_unmappedWrites, "[modhost] write to unmapped %08X\n", address, count);
}

// Zero pages straight from the system: most of the table is never touched.
Memory::Memory() : pages(size_t{1} << 20), codeVersions(static_cast<u64*>(std::calloc(size_t{1} << 20, sizeof(u64)))) {
    if (!codeVersions) throw std::bad_alloc();
}

Memory::~Memory() { std::free(codeVersions); }

u64 Memory::keepCode(u32 address) {
    // Shared by every Memory, so that no instruction decoded in one is taken for another's.
    static std::atomic<u64> lastVersion{0};
    u64& v = codeVersions[address >> 12];
    if (v == 0) v = lastVersion.fetch_add(2, std::memory_order_relaxed) + 2;
    return v;
}

void Memory::map(u32 address, u32 size) {
    if (size == 0 || u64{address} + size > (u64{1} << 32)) return;
    for (u32 page = address >> 12, last = (address + size - 1) >> 12; page <= last; ++page)
        if (!pages[page]) pages[page] = std::make_unique<Page>();
}

u64 Memory::readSlow(u32 address, int n) const {
    u64 value = 0;
    int d = 0;
    if (inGameCube(address)) {
        // Bytes at or past the window's end are not the game's: they go on as ordinary pages.
        while (d < n && inGameCube(address + d)) {
            const u32 g = address + d;
            const int size = pieceSize(g, n - d);
            u32 piece = gameLoad(g, size);
            if (size == 4 && foreign) piece = foreign->toPc(piece);
            value |= u64{piece} << (8 * d);
            d += size;
        }
    } else if (inPcImage(address) && foreign) {
        return foreign->read(address, n);
    }
    for (; d < n; ++d) {
        const u8* p = pageOf(address + d);
        if (!p) {
            noteUnmappedRead(address + d);
            break;
        }
        value |= u64{p[(address + d) & 0xFFF]} << (8 * d);
    }
    return value;
}

void Memory::writeSlow(u32 address, u64 value, int n) {
    int d = 0;
    if (inGameCube(address)) {
        while (d < n && inGameCube(address + d)) {
            const u32 g = address + d;
            const int size = pieceSize(g, n - d);
            u32 piece = static_cast<u32>(value >> (8 * d));
            if (size == 4 && foreign) piece = foreign->toGameCube(piece);
            gameStore(g, piece, size);
            d += size;
        }
    } else if (inPcImage(address) && foreign) {
        foreign->write(address, value, n);
        return;
    }
    for (; d < n; ++d) {
        u8* p = writablePage(address + d);
        if (!p) {
            noteUnmappedWrite(address + d);
            break;
        }
        p[(address + d) & 0xFFF] = static_cast<u8>(value >> (8 * d));
    }
}

namespace {

// Whether the bytes of an unmapped page at a go somewhere other than the pages.
bool inWindow(const Memory& m, u32 a) { return inGameCube(a) || (inPcImage(a) && m.foreign); }

}  // namespace

void Memory::readBlock(u32 address, void* buffer, u32 length) const {
    u8* out = static_cast<u8*>(buffer);
    while (length) {
        const u32 chunk = std::min(length, kPageSize - (address & 0xFFF));
        if (const u8* p = pageOf(address)) {
            std::memcpy(out, p + (address & 0xFFF), chunk);
        } else if (inWindow(*this, address)) {
            for (u32 k = 0; k < chunk; ++k) out[k] = static_cast<u8>(readSlow(address + k, 1));
        } else {
            std::memset(out, 0, chunk);
            noteUnmappedRead(address, chunk);
        }
        address += chunk;
        out += chunk;
        length -= chunk;
    }
}

void Memory::writeBlock(u32 address, const void* bytes, u32 length) {
    const u8* in = static_cast<const u8*>(bytes);
    while (length) {
        const u32 chunk = std::min(length, kPageSize - (address & 0xFFF));
        if (u8* p = writablePage(address)) {
            std::memcpy(p + (address & 0xFFF), in, chunk);
        } else if (inWindow(*this, address)) {
            for (u32 k = 0; k < chunk; ++k) writeSlow(address + k, in[k], 1);
        } else {
            noteUnmappedWrite(address, chunk);
        }
        address += chunk;
        in += chunk;
        length -= chunk;
    }
}

std::string Memory::readString(u32 address, u32 maxLength) const {
    std::string s;
    for (u32 i = 0; i < maxLength; ++i) {
        const u32 c = rd8(address + i);
        if (c == 0) break;
        s += static_cast<char>(c);
    }
    return s;
}

std::wstring Memory::readWideString(u32 address, u32 maxLength) const {
    std::wstring s;
    for (u32 i = 0; i < maxLength; ++i) {
        const u32 c = rd16(address + 2 * i);
        if (c == 0) break;
        s += static_cast<wchar_t>(c);
    }
    return s;
}

}  // namespace mh
