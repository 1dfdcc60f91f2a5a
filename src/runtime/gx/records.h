// Draw records and their identity: every matrix load, draw and position-array snapshot of a
// frame gets an rt::GxDrawRecord saying where it sits in the frame's commands, with keys
// built from the call-site tag, the vertex source and how often that source was drawn.
#pragma once
#include <cstddef>

#include "kit/gx_layout.h"
#include "runtime/gx/calls.h"

namespace rt {

// False with ZPR_NO_RECORD: no records and no preamble.
bool gxRecordsOn();

// The 64-bit finaliser of MurmurHash3.
inline u64 gxMix(u64 x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// Hash of the viewport (XF 0x101A-0x101F) and the scissor (BP 0x20, 0x21, 0x59).
u64 gxViewHash();
u64 gxTagHash(const GxCallTag& tag);
// The next record hash of class k under the active tag.
u64 gxRecordHash(GxRecordClass k, u64 shape);

// Mirrors count XF words that stand in the frame's commands at offset, starting at XF
// address `address`, and records the load.
void gxMirrorXfWords(u32 address, u32 count, std::size_t offset);
// The identity of a surviving draw's vertex source; keys the loads made since the last draw.
void gxSourceIdentity(const u8* vertices, unsigned fmt, const aurora::gx::VertexLayout& layout);
// A draw found in screen space: its loads, its position arrays and its own record are left
// as recorded.
void gxMarkScreenSpace();
// A draw with direct positions whose first vertex will stand at offset in the commands.
void gxDrawRecord(std::size_t offset, u32 count, unsigned fmt, const aurora::gx::VertexLayout& layout);
// A position-array snapshot whose host-address field stands at offset.
void gxArrayRecord(std::size_t offset, u32 size, u32 stride, u64 snapshot, u32 vatA);
// At a frame end: the pending loads and the draw's identity are forgotten.
void gxRecordsFrameReset();

}  // namespace rt
