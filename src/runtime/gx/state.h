// The GX translator's state and its emission primitives, shared by the translator's units
// (commands, vertex arrays, textures, records). Game thread only: one guest thread runs at a
// time, so nothing here takes a lock.
#pragma once
#include <bitset>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ctx.h"
#include "kit/gx_layout.h"
#include "runtime/gx/frame.h"

namespace rt {

inline constexpr u32 kXfMirrorWords = 0x1058;   // XF addresses 0 to 4183
inline constexpr unsigned kGxArrayCount = 16;
inline constexpr unsigned kGxPalettes = 20;

struct GxPalette {
    u32 address = 0;   // guest, 26 bits
    u32 entries = 0;
};

struct GxState {
    GxState();

    // Input: bytes written but not parsed yet (pending[parsed, end)), and the full size of
    // the incomplete XF load or draw at the end (0 while not known). The buffer only grows;
    // `end` marks its use, so a write of a few bytes is a copy and no more.
    std::vector<u8> pending;
    size_t parsed = 0, end = 0;
    size_t need = 0;
    // While the open pipe's hand-offs leave `end` at or below this, the buffer has room for
    // its stores and needs no compaction: the pipe goes on where it is.
    size_t pipeEnd = 0;

    // Output: the frame's command bytes; `emit` points at them, or at a preamble being written.
    std::vector<u8> out;
    std::vector<u8>* emit = &out;

    // CP mirror, and the vertex formats it gives with their layouts (computed when used).
    u32 cp[256] = {};
    std::bitset<256> cpWritten;
    aurora::gx::VertexFormat format;
    aurora::gx::VertexLayout layouts[8];
    u8 layoutValid = 0;   // bit per vertex format
    u16 baseSet = 0;      // array bases the game wrote

    u32 xf[kXfMirrorWords] = {};
    std::bitset<kXfMirrorWords> xfWritten;

    u32 bp[256] = {};
    std::bitset<256> bpWritten;
    u32 bpMask = 0xFFFFFF;

    GxPalette palettes[kGxPalettes];

    u32 displayList = 0;       // guest address of the list being parsed, 0 at top level
    u64 listBytesLeft = 0;     // display-list bytes the frame may still expand
    size_t markerFlag = ~size_t{0};   // position of the last pass marker's flag in `out`
    u32 displayCopies = 0;
    u32 drawIndex = 0;
    std::unordered_set<u32> copyDestinations;   // guest addresses of this frame's EFB copies

    // Vertex-array snapshots: bytes already copied per array this frame, and the bump
    // allocator over the frame's blocks.
    u32 snapshotted[kGxArrayCount] = {};
    u8* block = nullptr;
    size_t blockUsed = 0, blockSize = 0;
    std::vector<GxBlock> blocks;

    std::vector<GxDrawRecord> draws;
    // Sizes of the frame ended last: the next one reserves as much.
    size_t lastCommands = 0, lastDraws = 0;
    // The hash of the viewport and scissor, recomputed after they change.
    u64 viewHash = 0;
    bool viewStale = true;
};

// The one translator state, owned by translator.cpp.
extern GxState g_gxState;

inline u32 gxBe16(const u8* p) { return static_cast<u32>(p[0]) << 8 | p[1]; }
inline u32 gxBe32(const u8* p) { return gxBe16(p) << 16 | gxBe16(p + 2); }

// Room for n more bytes at the end of the emission target.
inline u8* gxGrow(size_t n) {
    std::vector<u8>& v = *g_gxState.emit;
    size_t at = v.size();
    v.resize(at + n);
    return v.data() + at;
}
inline u8* gxPut8(u8* p, u32 v) { *p = static_cast<u8>(v); return p + 1; }
inline u8* gxPut16(u8* p, u32 v) { return gxPut8(gxPut8(p, v >> 8), v); }
inline u8* gxPut32(u8* p, u32 v) { return gxPut16(gxPut16(p, v >> 16), v); }
inline u8* gxPut64(u8* p, u64 v) { return gxPut32(gxPut32(p, static_cast<u32>(v >> 32)), static_cast<u32>(v)); }
inline void gxEmitRun(const u8* bytes, size_t n) { g_gxState.emit->insert(g_gxState.emit->end(), bytes, bytes + n); }
inline void gxEmitBp(u32 value) { gxPut32(gxPut8(gxGrow(5), 0x61), value); }
// The start of an extension command with `payload` bytes after the sub-operation.
inline u8* gxEmitExtension(u16 op, size_t payload) { return gxPut16(gxPut8(gxGrow(3 + payload), 0x50), op); }

inline u64 gxHostAddress(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Whether the n bytes at the masked guest address lie inside the 32 MiB buffer.
inline bool gxFitsGuest(u32 address, u64 n) { return u64{address & kHostMemMask} + n <= kHostMemSize; }

// The layout of vertex format fmt under the current VCD and VAT.
inline const aurora::gx::VertexLayout& gxLayout(unsigned fmt) {
    GxState& s = g_gxState;
    if (!(s.layoutValid & (1u << fmt))) {
        s.layouts[fmt] = aurora::gx::vertexLayout(s.format, fmt);
        s.layoutValid |= static_cast<u8>(1u << fmt);
    }
    return s.layouts[fmt];
}

// True while fewer than `limit` lines were logged through this counter.
inline bool gxLogAllowed(u32& counter, u32 limit) { return counter < limit && ++counter; }

}  // namespace rt
