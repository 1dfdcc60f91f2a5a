#include "runtime/gx/arrays.h"

#include <algorithm>
#include <cstring>

#include "kit/gl/vertex_pipeline.h"
#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/gx/records.h"
#include "runtime/gx/state.h"

namespace rt {

namespace {

constexpr size_t kBlockSize = 0x100000;
constexpr size_t kOwnBlockFrom = 0xFFFE1;   // a snapshot this large gets a block of its own
constexpr u32 kArrayBaseOp = 0x10;
// An array copied up to the end of guest memory needs no further copy this frame.
constexpr u32 kWholeArray = 0xFFFFFFFF;

u8* allocate(size_t size) {
    GxState& s = g_gxState;
    size_t room = (size + 31) & ~size_t{31};
    if (!s.block || s.blockUsed + room > s.blockSize) {
        s.blockSize = size >= kOwnBlockFrom ? room : kBlockSize;
        s.blocks.push_back({std::make_unique_for_overwrite<u8[]>(s.blockSize), s.blockSize});
        s.block = s.blocks.back().bytes.get();
        s.blockUsed = 0;
    }
    u8* p = s.block + s.blockUsed;
    s.blockUsed += room;
    return p;
}

// The highest index of one attribute over the draw's vertices, its null index left out; -1
// when there is none.
template <u32 width>
s32 highestIndexBelow(const u8* p, u32 count, u32 stride, u32 null) {
    s32 top = -1;
    for (const u8* end = p + size_t{count} * stride; p < end; p += stride) {
        const s32 index = width == 1 ? p[0] : static_cast<s32>(gxBe16(p));
        top = index > top && static_cast<u32>(index) != null ? index : top;
    }
    return top;
}

// An index as a key that orders as the indices do: a 16-bit big-endian one is loaded as it
// lies and byte-swapped whole, which puts the index in the top half (one load, one swap).
template <u32 width>
u32 indexKey(const u8* p) {
    if constexpr (width == 1) return p[0];
    u16 bytes;
    std::memcpy(&bytes, p, 2);
    return __builtin_bswap32(bytes);
}

// The same, faster: a null index, where there is one, is the widest the width allows, so the
// plain maximum (two vertices a step) is the answer unless it is the null index.
template <u32 width>
s32 highestIndex(const u8* p, u32 count, u32 stride, u32 null) {
    if (!count) return -1;
    u32 even = 0, odd = 0;
    const u8* const end = p + size_t{count} * stride;
    const u8* q = p;
    for (; q + stride < end; q += 2 * stride) {
        even = std::max(even, indexKey<width>(q));
        odd = std::max(odd, indexKey<width>(q + stride));
    }
    if (q < end) even = std::max(even, indexKey<width>(q));
    const u32 top = std::max(even, odd) >> (width == 1 ? 0 : 16);
    return top == null ? highestIndexBelow<width>(p, count, stride, null) : static_cast<s32>(top);
}

// Copies array n afresh: the draw needs `bytes` from its base, more than its snapshot holds;
// vatA is the drawing format's VAT A word.
[[gnu::noinline]] void snapshotArray(unsigned n, u32 bytes, u32 vatA) {
    GxState& s = g_gxState;
    const u32 base = s.cp[0xA0 + n] & kHostMemMask;
    u64 size = (std::max<u64>(bytes, u64{s.snapshotted[n]} * 2) + 63) & ~u64{63};
    const u64 available = kHostMemSize - base;
    s.snapshotted[n] = size >= available ? kWholeArray : static_cast<u32>(size);
    size = std::min(size, available);

    u8* copy = allocate(size);
    std::memcpy(copy, g_mem + base, size);
    u8* p = gxEmitExtension(static_cast<u16>(kArrayBaseOp + n), 8 + 4 + 1);
    const size_t field = static_cast<size_t>(p - s.out.data());
    gxPut8(gxPut32(gxPut64(p, gxHostAddress(copy)), static_cast<u32>(size)), 0);
    const u32 stride = s.cp[0xB0 + n] & 0xFF;
    if (n == aurora::gx::kArrayPosition && stride && gxRecordsOn())
        gxArrayRecord(field, static_cast<u32>(size), stride, gxHostAddress(copy), vatA);
}

}  // namespace

void gxCheckLayout(unsigned fmt, const aurora::gx::VertexLayout& l, u32 vertexSize) {
    static u32 s_mismatchLogs = 0;
    if (l.size == vertexSize || !gxLogAllowed(s_mismatchLogs, 10)) return;
    const aurora::gx::VertexFormat& f = g_gxState.format;
    logPrintf("[gx] layout mismatch: ops %u bytes, vertexSize %u (fmt %u VCD %08X/%08X VAT %08X %08X %08X)\n", l.size,
              vertexSize, fmt, f.vcdLo, f.vcdHi, f.vatA[fmt], f.vatB[fmt], f.vatC[fmt]);
}

void gxSnapshotArrays(const u8* v, u32 count, unsigned fmt, const aurora::gx::VertexLayout& l) {
    static const bool check = platform::getEnv("ZPR_GX_CHECK") != nullptr;
    if (check) {
        const aurora::gx::VertexFormat& f = g_gxState.format;
        gxCheckLayout(fmt, l, aurora::gl::loaderVertexSize(f.vcdLo, f.vcdHi, f.vatA[fmt], f.vatB[fmt], f.vatC[fmt]));
    }
    if (!l.indexedCount) return;
    s32 highest[12];
    u32 element[12];
    u32 used = 0;   // a bit for each array an attribute indexes
    for (unsigned a = 0; a < l.indexedCount; ++a) {
        const aurora::gx::IndexedAttribute& attr = l.indexed[a];
        if (!(used & (1u << attr.array))) highest[attr.array] = -1, element[attr.array] = 0;
        used |= 1u << attr.array;
        element[attr.array] = std::max(element[attr.array], attr.elementSize);
        const u32 null = attr.array == aurora::gx::kArrayPosition ? (attr.width == 1 ? 0xFF : 0xFFFF) : ~0u;
        const u8* p = v + attr.offset;
        const s32 top = attr.width == 1 ? highestIndex<1>(p, count, l.size, null) : highestIndex<2>(p, count, l.size, null);
        highest[attr.array] = std::max(highest[attr.array], top);
    }
    const GxState& s = g_gxState;
    for (; used; used &= used - 1) {
        const unsigned n = static_cast<unsigned>(__builtin_ctz(used));
        if (highest[n] < 0) continue;
        const u32 bytes = static_cast<u32>(highest[n]) * (s.cp[0xB0 + n] & 0xFF) + element[n];
        if (s.snapshotted[n] < bytes) snapshotArray(n, bytes, s.format.vatA[fmt]);   // else the kit keeps the earlier copy
    }
}

void gxArraysFrameEnded(GxFrame& frame) {
    GxState& s = g_gxState;
    frame.blocks = std::move(s.blocks);
    s.blocks.clear();
    s.block = nullptr;
    s.blockUsed = s.blockSize = 0;
    std::fill(std::begin(s.snapshotted), std::end(s.snapshotted), 0u);
}

}  // namespace rt
