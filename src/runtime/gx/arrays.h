// Vertex arrays for the kit: the part of each array a draw reads is copied into blocks the
// frame owns, and the kit gets the copy's host address through an extension command, so a
// frame stays drawable after the game overwrote its arrays.
#pragma once
#include "kit/gx_layout.h"
#include "runtime/gx/frame.h"

namespace rt {

// ZPR_GX_CHECK: the draw's attribute list (its layout) against the size the kit's vertex
// loader reads a vertex of format fmt with; the first 10 mismatches are logged.
void gxCheckLayout(unsigned fmt, const aurora::gx::VertexLayout& layout, u32 vertexSize);
// Snapshots every array the draw's indices reach (vertex data of count vertices of format fmt);
// with ZPR_GX_CHECK set, checks the layout first.
void gxSnapshotArrays(const u8* vertices, u32 count, unsigned fmt, const aurora::gx::VertexLayout& layout);
// At a frame end: the frame takes the blocks, and every array is snapshotted afresh.
void gxArraysFrameEnded(GxFrame& frame);

}  // namespace rt
