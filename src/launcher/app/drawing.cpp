/*
 * Thin wrappers that hand the launcher's drawing to the platform: textures, whole or in part, end
 * in one call that first checks the handle, and plain rectangles are gradients with four equal
 * corners.
 */
#include "launcher/app/drawing.h"

#include "launcher/app/app.h"

namespace launcher {

void drawRegion(platform::Window* window, const Texture& texture, const Rect* source, const Rect& destination,
                const Colour& tint, Blend blend) {
    if (!texture.handle) return;
    platform::drawTexture(window, texture.handle, source, destination, tint, blend);
}

void Texture::draw(platform::Window* window, const Rect& destination, const Colour& tint, Blend blend) const {
    // The source is in the texture's own pixels and the destination in logical units, so the
    // difference in size becomes the scale.
    const Rect whole{0, 0, width, height};
    drawRegion(window, *this, &whole, destination, tint, blend);
}

void gradientRect(platform::Window* window, const Rect& rect, const Colour& topLeft, const Colour& topRight,
                  const Colour& bottomRight, const Colour& bottomLeft) {
    platform::drawGradient(window, rect, {topLeft, topRight, bottomRight, bottomLeft});
}

void fillRect(platform::Window* window, const Rect& rect, const Colour& colour) {
    gradientRect(window, rect, colour, colour, colour, colour);
}

}  // namespace launcher
