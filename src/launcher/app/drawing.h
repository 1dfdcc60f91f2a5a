// The small drawing operations every launcher screen uses, in the window's logical units.
#pragma once
#include <array>

#include "platform/platform.h"

namespace launcher {

using platform::Blend;
using platform::Colour;
using platform::Rect;

struct Texture;

// The texture's source rectangle (the whole texture when null) into the destination, tinted
// by the colour's r, g and b, its alpha times a; nothing for an empty texture.
void drawRegion(platform::Window* window, const Texture& texture, const Rect* source, const Rect& destination,
                const Colour& tint, Blend blend);
// A rectangle whose colour runs between its corners (top-left, top-right, bottom-right, bottom-left).
void gradientRect(platform::Window* window, const Rect& rect, const Colour& topLeft, const Colour& topRight,
                  const Colour& bottomRight, const Colour& bottomLeft);
void fillRect(platform::Window* window, const Rect& rect, const Colour& colour);

}  // namespace launcher
