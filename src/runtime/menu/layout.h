// The menu's layout rules that do not need ImGui: wrapping the section pills into lines and
// keeping the selected row in view.
#pragma once
#include <vector>

namespace rt::menu {

struct PillPlace {
    float x, y, width;
};

// Pills of label width + 44u, 10u apart, from (x0, y0); a pill whose right end would pass
// limit moves to the next line, 48u lower, unless it starts its line.
std::vector<PillPlace> placePills(const std::vector<float>& labelWidths, float x0, float y0, float limit, float u);

// The scroll that shows the row at offset y0 (40u high plate) in a view of height view.
float scrollToRow(float scroll, float y0, float view, float u);
// The scroll clamped to the content.
float clampScroll(float scroll, float content, float view);

}  // namespace rt::menu
