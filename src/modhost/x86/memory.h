// The mod host's 4 GiB little-endian guest address space: 4 KiB pages that exist once mapped,
// plus the PC executable window (to the Foreign interface) and the GameCube window (the game's
// big-endian memory), which are never paged. Callers hold the guest lock.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modhost/x86/foreign.h"
#include "modhost/x86/types.h"

namespace mh {

inline constexpr u32 kPageSize = 0x1000;
inline constexpr u32 kPcImageStart = 0x00400000, kPcImageEnd = 0x03000000;
inline constexpr u32 kGameCubeStart = 0x80000000, kGameCubeEnd = 0x82000000;

inline bool inPcImage(u32 a) { return a - kPcImageStart < kPcImageEnd - kPcImageStart; }
inline bool inGameCube(u32 a) { return a - kGameCubeStart < kGameCubeEnd - kGameCubeStart; }

struct Page {
    u8 bytes[kPageSize];
};

class Memory {
public:
    Foreign* foreign = nullptr;

    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Maps every unmapped page of [address, address + size) zero-filled; size 0 or a range
    // that wraps past 0xFFFFFFFF maps nothing.
    void map(u32 address, u32 size);
    bool mapped(u32 address) const { return slots[address >> 12].page != nullptr; }
    // How many pages are mapped.
    u32 mappedPages() const { return pageCount; }
    // The host bytes of the page holding the address, or null when it is unmapped; to write
    // them, writablePage (which drops the page's decoded instructions).
    const u8* pageOf(u32 address) const {
        const Page* p = slots[address >> 12].page;
        return p ? p->bytes : nullptr;
    }
    u8* writablePage(u32 address) {
        Slot& s = slots[address >> 12];
        s.codeVersion = 0;
        return s.page ? s.page->bytes : nullptr;
    }

    // The interpreter keeps decoded instructions tagged with their page's code version: 0 while
    // it keeps none of the page, else a number no page of any Memory had before. Every write to
    // the page sets it back to 0, so instructions decoded before the write are not reused.
    const u64& codeVersion(u32 address) const { return slots[address >> 12].codeVersion; }
    // The page's version for instructions decoded now (a new one when it had none).
    u64 keepCode(u32 address);

    u32 rd8(u32 a) const {
        if (const u8* p = pageOf(a)) return p[a & 0xFFF];
        return static_cast<u32>(readSlow(a, 1));
    }
    u32 rd16(u32 a) const { return static_cast<u32>(rdFast<u16>(a)); }
    u32 rd32(u32 a) const { return static_cast<u32>(rdFast<u32>(a)); }
    u64 rd64(u32 a) const { return rdFast<u64>(a); }
    void wr8(u32 a, u32 v) {
        if (u8* p = writablePage(a)) p[a & 0xFFF] = static_cast<u8>(v);
        else writeSlow(a, v, 1);
    }
    void wr16(u32 a, u32 v) { wrFast<u16>(a, v); }
    void wr32(u32 a, u32 v) { wrFast<u32>(a, v); }
    void wr64(u32 a, u64 v) { wrFast<u64>(a, v); }

    // Accesses of the windows, of unmapped pages and across a page boundary.
    u64 readSlow(u32 address, int n) const;
    void writeSlow(u32 address, u64 value, int n);

    // Byte for byte as rd8 and wr8 would, a page at a time where the pages are ordinary.
    void readBlock(u32 address, void* buffer, u32 length) const;
    void writeBlock(u32 address, const void* bytes, u32 length);
    std::string readString(u32 address, u32 maxLength) const;
    std::wstring readWideString(u32 address, u32 maxLength) const;

    // Logs the first of the process's unmapped reads and writes (20 of each) from address on,
    // for count consecutive bytes.
    static void noteUnmappedRead(u32 address, u64 count = 1);
    static void noteUnmappedWrite(u32 address, u64 count = 1);

private:
    // The page table: 2^20 slots by address >> 12, each with its page (null while unmapped) and
    // its code version. Its memory comes zeroed from the system, which provides only the parts
    // touched, so an address space costs what it maps to make and to free.
    struct Slot {
        Page* page;
        u64 codeVersion;
    };
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    Slot* slots;
    std::vector<std::unique_ptr<Page[], Free>> owned;   // the mapped pages, in blocks of runs
    u32 pageCount = 0;

    template <class T>
    u64 rdFast(u32 a) const {
        if ((a & 0xFFF) <= kPageSize - sizeof(T))
            if (const u8* p = pageOf(a)) {
                T v;
                std::memcpy(&v, p + (a & 0xFFF), sizeof v);
                return v;
            }
        return readSlow(a, sizeof(T));
    }
    template <class T>
    void wrFast(u32 a, u64 v) {
        if ((a & 0xFFF) <= kPageSize - sizeof(T))
            if (u8* p = writablePage(a)) {
                const T t = static_cast<T>(v);
                std::memcpy(p + (a & 0xFFF), &t, sizeof t);
                return;
            }
        writeSlow(a, v, sizeof(T));
    }
};

}  // namespace mh
