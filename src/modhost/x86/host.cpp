/*
 * Keeps the books of the guest address space: who owns each page, and which heap blocks are live
 * or free. The constructor reserves the fixed areas, then maps and fills what the main thread
 * needs. A heap request takes a freed block that is large enough, or else fresh space at heapTop,
 * checked against the page owners. Freed blocks merge with free neighbours but keep their pages,
 * and heapTop does not move back.
 */
#include "modhost/x86/host.h"

#include "runtime/core/log.h"

namespace mh {

namespace {

// One past the last page touched by a range ending at end: 0x1000 gives 1, 0x1001 gives 2. The
// 64-bit sum lets an end at 4 GiB give 0x100000 instead of wrapping to 0.
u32 pagesEnd(u64 end) { return static_cast<u32>((end + kPageSize - 1) >> 12); }

}  // namespace

Host::Host() : cpu(memory), pageOwners(size_t{1} << 20, PageOwner::None) {
    memory.foreign = this;
    // The areas other allocators own from the start, so the heap's bump passes them by.
    claimPages(0, 0x10000, PageOwner::System);
    claimPages(kPcImageStart, kPcImageEnd - kPcImageStart, PageOwner::System);
    claimPages(kVirtualStart, kVirtualEnd - kVirtualStart, PageOwner::Virtual);
    claimPages(kStacksStart, kStacksEnd - kStacksStart, PageOwner::Stack);
    claimPages(kTebsStart, kTebsEnd - kTebsStart, PageOwner::Teb);
    claimPages(kMainStack, kMainStackEnd - kMainStack, PageOwner::System);
    claimPages(kPeb, kPageSize, PageOwner::System);
    claimPages(kMainTeb, kTebSize, PageOwner::System);
    claimPages(kGameCubeStart, kGameCubeEnd - kGameCubeStart, PageOwner::System);
    claimPages(kThunkStart, 0 - kThunkStart, PageOwner::System);

    memory.map(kMainStack, kMainStackEnd - kMainStack);
    memory.map(kMainTeb, kTebSize);
    memory.map(kPeb, kPageSize);
    writeTeb(kMainTeb, kMainStackEnd, kMainStack, kMainThreadId);
    cpu.fsBase = kMainTeb;
    cpu.esp = kMainStackTop;
}

void Host::writeTeb(u32 teb, u32 stackTop, u32 stackBase, u32 threadId) {
    memory.wr32(teb + 0x00, 0xFFFFFFFF);   // no exception handler yet
    memory.wr32(teb + 0x04, stackTop);
    memory.wr32(teb + 0x08, stackBase);
    memory.wr32(teb + 0x18, teb);
    memory.wr32(teb + 0x20, kProcessId);
    memory.wr32(teb + 0x24, threadId);
    memory.wr32(teb + 0x2C, teb + 0x1800);   // the table of static TLS blocks
    memory.wr32(teb + 0x30, kPeb);
}

// Pages the same owner already holds pass, because small heap blocks share a page. The check runs
// to its end before the first page changes, so a refusal leaves the table as it was.
bool Host::claimPages(u32 address, u32 size, PageOwner owner) {
    if (size == 0) return true;
    const u32 first = address >> 12, end = pagesEnd(u64{address} + size);
    for (u32 p = first; p < end; ++p)
        if (pageOwners[p] != PageOwner::None && pageOwners[p] != owner) return false;
    for (u32 p = first; p < end; ++p) pageOwners[p] = owner;
    return true;
}

u32 Host::findUnowned(u32 from, u32 size, u32 limit) const {
    if (size == 0) return 0;
    const u32 count = pagesEnd(size), last = limit >> 12;
    u32 run = 0;
    // Counts adjacent ownerless pages and starts over at an owned one. With count 3 and pages 5 to
    // 7 free, the run is full at p = 7, and page 7 + 1 - 3 = 5 is the result.
    for (u32 p = pagesEnd(from); p < last; ++p) {
        run = pageOwners[p] == PageOwner::None ? run + 1 : 0;
        if (run == count) return (p + 1 - count) << 12;
    }
    return 0;
}

u32 Host::alloc(u32 size) {
    // Padded in 64 bits: a size near 4 GiB is exhaustion, never a wrapped 16-byte block.
    const u64 padded = (u64{size ? size : 1} + 15) & ~u64{15};
    // First fit by address, with the unused tail kept as a free block: 32 bytes taken from a
    // 96-byte block at 0x20000000 leave 64 free at 0x20000020. Reused bytes are not cleared.
    for (auto it = freeBlocks.begin(); it != freeBlocks.end(); ++it) {
        if (it->second < padded) continue;
        const u32 address = it->first, remainder = it->second - static_cast<u32>(padded);
        freeBlocks.erase(it);
        if (remainder) freeBlocks[address + static_cast<u32>(padded)] = remainder;
        usedBlocks[address] = static_cast<u32>(padded);
        return address;
    }
    // Bump, stepping over every run of pages other allocators own.
    const auto others = [&](u32 page) { return pageOwners[page] != PageOwner::None && pageOwners[page] != PageOwner::Heap; };
    u64 start = heapTop;
    for (;;) {
        const u64 end = start + padded;
        if (end > kHeapEnd) {
            rt::logPrintf("[modhost] heap exhausted (%llu bytes asked)\n", static_cast<unsigned long long>(padded));
            return 0;
        }
        // When another allocator's page lies in the range, the whole block moves past that run of
        // pages and is checked again. From 0x3FFFFFF0, 32 bytes would reach page 0x40000, which is
        // Virtual, so the next try starts at 0x50000000.
        u32 page = static_cast<u32>(start >> 12);
        const u32 last = pagesEnd(end);
        while (page < last && !others(page)) ++page;
        if (page == last) break;
        while (page < (kHeapEnd >> 12) && others(page)) ++page;
        start = u64{page} << 12;
    }
    const u32 address = static_cast<u32>(start), bytes = static_cast<u32>(padded);
    claimPages(address, bytes, PageOwner::Heap);
    memory.map(address, bytes);
    heapTop = address + bytes;
    usedBlocks[address] = bytes;
    return address;
}

void Host::free(u32 address) {
    if (address == 0) return;
    const auto used = usedBlocks.find(address);
    if (used == usedBlocks.end()) {
        rt::logPrintf("[modhost] free of %08X, which is not a heap block\n", address);
        return;
    }
    u32 start = address, size = used->second;
    usedBlocks.erase(used);
    if (const auto above = freeBlocks.find(start + size); above != freeBlocks.end()) {
        size += above->second;
        freeBlocks.erase(above);
    }
    // The nearest free block below start is the one before lower_bound. It merges only when it
    // ends exactly at start, so blocks on either side of another allocator's area stay apart.
    if (auto below = freeBlocks.lower_bound(start); below != freeBlocks.begin()) {
        --below;
        if (below->first + below->second == start) {
            start = below->first;
            size += below->second;
            freeBlocks.erase(below);
        }
    }
    freeBlocks[start] = size;
}

u32 Host::blockSize(u32 address) const {
    const auto used = usedBlocks.find(address);
    return used == usedBlocks.end() ? 0 : used->second;
}

u32 Host::newString(const std::string& s) {
    const u32 address = alloc(static_cast<u32>(s.size() + 1));
    if (address) memory.writeBlock(address, s.c_str(), static_cast<u32>(s.size() + 1));
    return address;
}

u32 Host::pcGlobal(u32 pcAddress, u32 size) {
    if (const auto known = pcGlobals.find(pcAddress); known != pcGlobals.end()) return known->second.address;
    const u32 block = alloc(size);
    if (!block) return 0;
    // Cleared here because alloc may hand back a reused block with old contents. The size of the
    // first request for an address stands; later sizes are ignored.
    for (u32 k = 0; k < size; ++k) memory.wr8(block + k, 0);
    pcGlobals[pcAddress] = {size, block};
    return block;
}

Host& host() {
    static Host* const one = new Host;
    return *one;
}

}  // namespace mh
