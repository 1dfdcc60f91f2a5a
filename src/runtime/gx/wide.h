// The widescreen rewrite: for each draw, whether it belongs to the 3D scene or is a 2D
// element, and where on a wider screen a 2D element goes, told to the kit through its
// widescreen-mode command. Full-height bars hanging off a screen edge are stretched out to
// the widened edge. Game thread only.
#pragma once
#include "ctx.h"

namespace rt {

// The kit's widescreen modes for the draws that follow.
enum GxWideMode : int {
    kWideCentre = 0,     // 2D kept at 4:3 in the middle
    kWideLeft = 1,       // 2D anchored to the left edge
    kWideRight = 2,      // 2D anchored to the right edge
    kWideStretch = 3,    // 2D stretched over the whole width
    kWide3D = 4,         // the kit widens 3D draws itself
    kWideCover = 5,      // 2D scaled up to cover the whole width
};

// Classifies a draw of count vertices of format fmt (its vertex data as the game wrote it),
// emits the mode command when the mode changes and queues the x rewrites of edge bars.
// True when the draw is in screen space (not to be blended between frames).
bool gxWideMode(const u8* vertices, u32 count, unsigned fmt);
// Writes the queued x rewrites into the draw's copied vertex data and forgets them.
void gxWideRewrite(u8* vertices);

// Whether the position matrix at that XF address draws in screen units under a perspective
// projection (the game's screen matrix).
bool gxIsScreenMatrix(u32 xfAddress);
// Whether texture coordinate 0 is direct floats lying within [0, 1] (with a small margin)
// for every vertex.
bool gxTexCoordsInUnit(const u8* vertices, u32 count, unsigned fmt);
// The placement the guest call stack asks for a 2D element spanning those screen x: -1
// by its position, 1 the left edge, 0 none.
int gxClassifyByCaller(float xMin, float xMax);
// Screen position of a point in eye space under the current perspective projection; false
// under an orthographic one or for a point not in front of the eye.
bool gxProjectToScreen(float x, float y, float z, float& screenX, float& screenY);

// At a pass marker: the kit starts the pass without a mode, so the next draw emits its own.
void gxWidePassStarted();
// At a frame end: this frame's backdrop depths become the previous frame's.
void gxWideFrameEnded();

}  // namespace rt
