/*
 * Pure arithmetic on sizes and offsets, with no state kept between calls; u scales the fixed
 * distances.
 */
#include "runtime/menu/layout.h"

#include <algorithm>

namespace rt::menu {

std::vector<PillPlace> placePills(const std::vector<float>& labelWidths, float x0, float y0, float limit, float u) {
    std::vector<PillPlace> out;
    float x = x0, y = y0;
    for (float label : labelWidths) {
        const float w = label + 44 * u;
        if (x + w > limit && x > x0) {
            x = x0;
            y += 48 * u;
        }
        out.push_back({x, y, w});
        x += w + 10 * u;
    }
    return out;
}

float scrollToRow(float scroll, float y0, float view, float u) {
    // With u = 1, view = 100 and scroll = 0, a row at 200 gives up = 0 and down = 140, so 140.
    const float up = std::min(y0, scroll);
    const float down = y0 + 40 * u - view;
    return down > up ? down : up;
}

// The inner max keeps the upper bound from going below 0, which std::clamp requires.
float clampScroll(float scroll, float content, float view) { return std::clamp(scroll, 0.0f, std::max(content - view, 0.0f)); }

}  // namespace rt::menu
