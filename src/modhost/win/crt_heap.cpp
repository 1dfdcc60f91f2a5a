// The C runtime's heap functions over the guest heap, and qsort and bsearch, which call the
// mod's comparator in the interpreter.
#include <bit>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

// The most host memory qsort gathers the elements into, and the most its index lists take.
constexpr u64 kSortCap = u64{256} << 20;
// The largest size the heap can pad to its 16-byte granularity within 32 bits.
constexpr u64 kLargestBlock = 0xFFFFFFF0;

// A block of size bytes, or 0 with ENOMEM when the size can't be a block.
u32 allocChecked(Cpu& c, u64 size) {
    if (size > kLargestBlock) {
        setErrno(c, kErrnoNoMemory);
        return 0;
    }
    return host().alloc(static_cast<u32>(size));
}

bool before(Cpu& c, u32 comparator, u32 first, u32 second) {
    return static_cast<s32>(c.call(comparator, {first, second})) < 0;
}

// A stable merge sort of the indices by the comparator, bounded whatever the comparator
// answers: an element of the right run goes first only when it compares below the left one.
std::vector<u32> sortedIndices(Cpu& c, u32 base, u32 count, u32 size, u32 comparator) {
    std::vector<u32> order(count), merged(count);
    for (u32 k = 0; k < count; ++k) order[k] = k;
    const auto at = [&](u32 index) { return base + index * size; };
    for (u64 width = 1; width < count; width *= 2) {
        for (u64 start = 0; start < count; start += 2 * width) {
            const u64 middle = std::min<u64>(start + width, count), end = std::min<u64>(start + 2 * width, count);
            u64 left = start, right = middle, out = start;
            while (left < middle && right < end)
                merged[out++] = before(c, comparator, at(order[right]), at(order[left])) ? order[right++] : order[left++];
            while (left < middle) merged[out++] = order[left++];
            while (right < end) merged[out++] = order[right++];
        }
        order.swap(merged);
    }
    return order;
}

}  // namespace

namespace crt {

// Sorts without moving an element until the order is known, so the comparator always sees the
// array as it was; equal elements keep their order.
void qsort(Cpu& c) {
    const u32 base = arg(c, 1), count = arg(c, 2), size = arg(c, 3), comparator = arg(c, 4);
    const u64 bytes = u64{count} * size;
    if (bytes > kSortCap || u64{count} * 2 * sizeof(u32) > kSortCap)
        throw ModFault("qsort of " + std::to_string(count) + " elements of " + std::to_string(size) +
                       " bytes, beyond the mod host's 256 MiB");
    if (count > 1 && size) {
        const std::vector<u32> order = sortedIndices(c, base, count, size, comparator);
        std::vector<u8> gathered(static_cast<size_t>(bytes));
        for (u32 k = 0; k < count; ++k) c.memory->readBlock(base + order[k] * size, gathered.data() + u64{k} * size, size);
        c.memory->writeBlock(base, gathered.data(), static_cast<u32>(bytes));
    }
    returnCdecl(c, 0);
}

void bsearch(Cpu& c) {
    const u32 key = arg(c, 1), base = arg(c, 2), size = arg(c, 4), comparator = arg(c, 5);
    u64 low = 0, high = arg(c, 3);
    while (low < high) {
        const u64 middle = (low + high) >> 1;
        const u32 element = base + static_cast<u32>(middle * size);
        const s32 r = static_cast<s32>(c.call(comparator, {key, element}));
        if (r == 0) return returnCdecl(c, element);
        if (r < 0) high = middle;
        else low = middle + 1;
    }
    returnCdecl(c, 0);
}

void malloc(Cpu& c) { returnCdecl(c, host().alloc(arg(c, 1))); }

void calloc(Cpu& c) {
    const u32 block = allocChecked(c, u64{arg(c, 1)} * arg(c, 2));
    if (block) crtFill(block, 0, host().blockSize(block));
    returnCdecl(c, block);
}

void free(Cpu& c) {
    host().free(arg(c, 1));
    returnCdecl(c, 0);
}

void realloc(Cpu& c) {
    const u32 old = arg(c, 1), size = arg(c, 2);
    if (!old) return returnCdecl(c, allocChecked(c, size));
    if (!size) {
        host().free(old);
        return returnCdecl(c, 0);
    }
    const u32 block = allocChecked(c, size);
    if (!block) return returnCdecl(c, 0);
    crtMove(block, old, std::min(host().blockSize(old), size));
    host().free(old);
    returnCdecl(c, block);
}

void msize(Cpu& c) { returnCdecl(c, host().blockSize(arg(c, 1))); }

// The block's address is kept in the word before the aligned result. An alignment that is not
// a power of two is refused with EINVAL, as the Microsoft runtime does.
void aligned_malloc(Cpu& c) {
    const u32 size = arg(c, 1), asked = arg(c, 2);
    if (!std::has_single_bit(asked)) {
        setErrno(c, kErrnoInvalid);
        return returnCdecl(c, 0);
    }
    const u32 alignment = std::max<u32>(asked, 4);
    const u32 block = allocChecked(c, u64{size} + alignment + 4);
    if (!block) return returnCdecl(c, 0);
    const u32 result = (block + 4 + alignment - 1) & ~(alignment - 1);
    c.memory->wr32(result - 4, block);
    returnCdecl(c, result);
}

void aligned_free(Cpu& c) {
    if (const u32 p = arg(c, 1)) host().free(c.memory->rd32(p - 4));
    returnCdecl(c, 0);
}

}  // namespace crt

}  // namespace mh
