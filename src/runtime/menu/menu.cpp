// The overlay window: header with tabs, close cross and Quit; the panel with section pills,
// search box, item list and help box; fades, mouse stepping and the frame counter.
#include "runtime/menu/menu.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "platform/platform.h"
#include "runtime/frontend/frontend.h"
#include "runtime/frontend/host_input.h"
#include "runtime/menu/art.h"
#include "runtime/menu/layout.h"
#include "runtime/menu/nav.h"
#include "runtime/menu/search.h"
#include "runtime/menu/tabs.h"
#include "runtime/settings/settings.h"

// The menu's TrueType font, carried in the program (the build finds the file).
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global zprx_menu_font\n.hidden zprx_menu_font\n"
        ".global zprx_menu_font_end\n.hidden zprx_menu_font_end\n"
        "zprx_menu_font:\n"
        ".incbin \"" ZPRX_MENU_FONT "\"\n"
        "zprx_menu_font_end:\n"
        ".previous\n");
// The labels defined by the assembly above; their distance is the font's size in bytes, which
// loadFont relies on.
extern "C" const unsigned char zprx_menu_font[], zprx_menu_font_end[];

namespace rt::menu {

namespace {

constexpr const char* kGenericHelp =
    "Point at a setting to read about it. Click it to change it; Left and Right do too, and L and R switch tabs.";
constexpr const char* kSearchHelp = "Settings from every tab whose name or help mentions what you typed.";

// Read by isOpen from other threads.
std::atomic<bool> g_menuOpen{false};
// The fade level from 0 to 1, stored by draw. Relaxed order is enough for both atomics, as no
// other data is published through them.
std::atomic<float> g_menuAlpha{0};

// Main thread only.
struct State {
    // Filled once, by the first draw. Within a frame draw holds references into it, so it must not
    // be rebuilt while a frame is being drawn.
    std::vector<Tab> tabs;
    bool built = false;
    s32 tab = 0, section = 0;
    char search[96] = {};
    // An index into what selectableRows returns, not into the rows: if that is {1, 3}, a value of
    // 1 means row 3.
    s32 selected = 0;
    float scroll = 0;
    // The row the list last scrolled to, so that only a change of selection moves the list; -1
    // before the first time.
    s32 lastScrolledRow = -1;
    double selectionTime = 0;
    std::string help;
    double helpTime = 0;
    // Time of the previous draw; negative until there has been one.
    double previous = -1;
    float frameTime = 0.016f;
    // Key states of the previous frame, needed to act on the press and not on every frame the key
    // is held.
    bool f1Before = false, escBefore = false;
    std::map<u32, float> animations;
    float fps = 0;
    u16 navButtons = 0;
    s8 navX = 0, navY = 0;
    Navigator navigator;
    RowStore store;
    // The three functions below are optional replacements for the real clock and keyboard; while
    // one is empty, the real source is used.
    std::function<double()> clock;
    std::function<bool(int)> keyDown;
    std::function<u16()> keyboardButtons;
};

State& state() {
    static State s;
    return s;
}

bool key(int scancode) {
    State& s = state();
    return s.keyDown ? s.keyDown(scancode) : aurora::key_down(scancode);
}

// The mouse acts only while the menu is open (not while it fades out), and never once
// ZPR_TEST_MENU switched it off.
bool mouseOn() {
    return g_menuOpen.load(std::memory_order_relaxed) && !(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouse);
}
// The false turns off clipping to the current ImGui window, so the rectangle alone decides.
bool hovering(ImVec2 a, ImVec2 b) { return mouseOn() && ImGui::IsMouseHoveringRect(a, b, false); }
bool clicked(int button = 0) { return mouseOn() && ImGui::IsMouseClicked(button); }

void setOpen(bool open) { g_menuOpen.store(open, std::memory_order_relaxed); }

void drawTriangle(ImDrawList* l, ImVec2 c, float s, int direction, ImU32 colour) {
    if (direction < 0)
        l->AddTriangleFilled(ImVec2(c.x + 0.8f * s, c.y + s), ImVec2(c.x + 0.8f * s, c.y - s), ImVec2(c.x - s, c.y), colour);
    else if (direction > 0)
        l->AddTriangleFilled(ImVec2(c.x - 0.8f * s, c.y - s), ImVec2(c.x - 0.8f * s, c.y + s), ImVec2(c.x + s, c.y), colour);
    else
        l->AddTriangleFilled(ImVec2(c.x + s, c.y + 0.6f * s), ImVec2(c.x - s, c.y + 0.6f * s), ImVec2(c.x, c.y - 0.8f * s),
                             colour);
}

void drawDottedRule(ImDrawList* l, float x0, float x1, float y, float size, ImU32 colour) {
    for (float x = x0; x < x1; x += 7 * size) l->AddCircleFilled(ImVec2(x, y), 1.3f * size, colour);
}

// Draws the texture rows from top to bottom in three parts, so that a wide plate keeps its end
// shapes: two ends, each cap texture pixels wide, and a middle stretched between them. The numbers
// are texture pixels and are divided by the texture's size to give coordinates from 0 to 1.
void drawThreeSlice(ImDrawList* l, const ArtPiece& p, ImVec2 mn, ImVec2 mx, float top, float bottom, float right,
                    float cap, float alpha) {
    const float v0 = top / p.height, v1 = bottom / p.height, r = right / p.width, c = cap / p.width;
    // Scales the ends by the same factor as the height: for a plate 70 high, rows 0 to 35 and a
    // cap of 18, w is 70 * 18 / 35 = 36. Half the plate's width is the limit, so the ends can't
    // overlap.
    const float w = std::min((mx.x - mn.x) / 2, (mx.y - mn.y) * cap / (bottom - top));
    const ImU32 white = rgba(255, 255, 255, alpha);
    l->AddImage(p.texture, mn, ImVec2(mn.x + w, mx.y), ImVec2(0, v0), ImVec2(c, v1), white);
    l->AddImage(p.texture, ImVec2(mn.x + w, mn.y), ImVec2(mx.x - w, mx.y), ImVec2(c, v0), ImVec2(r - c, v1), white);
    l->AddImage(p.texture, ImVec2(mx.x - w, mn.y), mx, ImVec2(r - c, v0), ImVec2(r, v1), white);
}

void drawSectionPill(ImDrawList* l, ImVec2 mn, ImVec2 mx, bool selected, float alpha) {
    const ArtPiece& pill = art().pill;
    if (pill.texture) {
        // One texture holds both looks, the selected pill in rows 0 to 35 and the plain one in
        // rows 36 to 70.
        drawThreeSlice(l, pill, mn, mx, selected ? 0 : 36, selected ? 35 : 70, 196, 18, alpha);
        return;
    }
    l->AddRectFilled(mn, mx, selected ? rgba(255, 200, 20, alpha) : rgba(110, 170, 250, alpha), (mx.y - mn.y) / 2);
}

void drawRowPlate(ImDrawList* l, ImVec2 mn, ImVec2 mx, float alpha) {
    const ImU32 top = rgba(22, 44, 112, 0.92f * alpha), bottom = rgba(10, 22, 66, 0.92f * alpha);
    l->AddRectFilledMultiColor(mn, mx, top, top, bottom, bottom);
    l->AddRect(mn, mx, rgba(80, 160, 255, 0.55f * alpha), 0.18f * (mx.y - mn.y), 0, 1.5f);
}

void drawRowHighlight(ImDrawList* l, ImVec2 mn, ImVec2 mx, float alpha) {
    const ArtPiece& row = art().row;
    if (row.texture) {
        drawThreeSlice(l, row, mn, mx, 43, 84, row.width, 10, alpha);
        return;
    }
    l->AddRectFilled(mn, mx, rgba(30, 120, 230, alpha), 6);
}

void shaded(ImDrawList* l, ImVec2 mn, ImVec2 mx, ImU32 top, ImU32 bottom) { l->AddRectFilledMultiColor(mn, mx, top, top, bottom, bottom); }

// Must be paired with popPageStyle, whose counts match the pushes here: 4 style variables and 11
// colours. Adding one here means raising the count there, or the style stack is left unbalanced.
void pushPageStyle(float alpha) {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 7));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
    auto c = [](ImGuiCol i, int r, int g, int b, int a) { ImGui::PushStyleColor(i, IM_COL32(r, g, b, a)); };
    c(ImGuiCol_Text, 255, 255, 255, 255);
    c(ImGuiCol_FrameBg, 16, 36, 110, 235);
    c(ImGuiCol_FrameBgHovered, 28, 70, 180, 240);
    c(ImGuiCol_FrameBgActive, 28, 70, 180, 255);
    c(ImGuiCol_Button, 24, 70, 190, 240);
    c(ImGuiCol_ButtonHovered, 30, 110, 235, 250);
    c(ImGuiCol_ButtonActive, 20, 80, 200, 255);
    c(ImGuiCol_CheckMark, 255, 205, 30, 255);
    c(ImGuiCol_SliderGrab, 255, 205, 30, 255);
    c(ImGuiCol_ChildBg, 0, 0, 0, 0);
    c(ImGuiCol_PopupBg, 10, 16, 44, 245);
}

void popPageStyle() {
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(4);
}

// ZPR_TEST_MENU: "tab/section" opens the menu on that page with the mouse switched off.
void applyTestMenu(State& s, double t) {
    const char* v = platform::getEnv("ZPR_TEST_MENU");
    if (!v) return;
    const std::string value = v;
    const size_t slash = value.find('/');
    // Without a slash, find gives npos, so the tab name is the whole value and the section name is
    // empty. A name that matches nothing leaves the current index as it is.
    const std::string tabName = value.substr(0, slash), sectionName = slash == std::string::npos ? "" : value.substr(slash + 1);
    for (size_t i = 0; i < s.tabs.size(); ++i) {
        if (s.tabs[i].name != tabName) continue;
        s.tab = static_cast<s32>(i);
        for (size_t k = 0; k < s.tabs[i].sections.size(); ++k)
            if (s.tabs[i].sections[k].title == sectionName) s.section = static_cast<s32>(k);
    }
    setOpen(true);
    s.selectionTime = t;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse;
}

// Reports which keys are down now, not which were just pressed. It goes through key(), so a source
// given to setKeySource drives navigation as well.
NavKeys navKeys() {
    NavKeys k;
    k.up = key(SDL_SCANCODE_UP);
    k.down = key(SDL_SCANCODE_DOWN);
    k.left = key(SDL_SCANCODE_LEFT);
    k.right = key(SDL_SCANCODE_RIGHT);
    k.enter = key(SDL_SCANCODE_RETURN);
    k.q = key(SDL_SCANCODE_Q);
    k.e = key(SDL_SCANCODE_E);
    k.tab = key(SDL_SCANCODE_TAB);
    k.shift = key(SDL_SCANCODE_LSHIFT) || key(SDL_SCANCODE_RSHIFT);
    k.pageUp = key(SDL_SCANCODE_PAGEUP);
    k.pageDown = key(SDL_SCANCODE_PAGEDOWN);
    return k;
}

// What the drawing steps of one frame share. u is 1/720 of the display height, so sizes are
// written for a 720-line screen: at 1080 lines u is 1.5. a is the fade clamped to 0..1, and e is
// the eased form of it that moves the header and the panel.
struct Frame {
    float W, H, u, a, e;
    double t;
    ImDrawList* list;
};

// Steps 10 to 13: the header bar, its tabs, the close cross and Quit.
void drawHeader(State& s, const Frame& f) {
    ImDrawList* l = f.list;
    // At e = 0 the bar sits 1.6 times its height above the screen edge, at e = 1 in its place.
    // With u = 1, that is a slide from -83.2 to 0.
    const float u = f.u, a = f.a, h = 52 * u, slide = h * (1 - f.e) * -1.6f, bottom = h + slide;
    shaded(l, ImVec2(0, slide), ImVec2(f.W, bottom), rgba(14, 30, 92, a), rgba(4, 8, 30, a));
    for (float y = slide + 2; y < bottom; y += 4 * u) l->AddLine(ImVec2(0, y), ImVec2(f.W, y), rgba(255, 255, 255, 0.04f * a), 1);
    l->AddLine(ImVec2(0, bottom), ImVec2(f.W, bottom), rgba(255, 200, 30, a), 2.5f * u);

    const bool searching = s.search[0] != 0;
    float x = 44 * u;
    for (size_t i = 0; i < s.tabs.size(); ++i) {
        const std::string& name = s.tabs[i].name;
        const float width = textWidth(name, 22 * u);
        const ImVec2 b0(x - 12 * u, slide), b1(x + width + 12 * u, bottom);
        const bool over = hovering(b0, b1);
        // While a search is on, no tab is shown as current, because the list then isn't tied to
        // one tab.
        const float sel = animate(0x100 + static_cast<u32>(i), static_cast<s32>(i) == s.tab && !searching, 12);
        const float hov = animate(0x140 + static_cast<u32>(i), over, 16);
        // Fades from white to gold: sel = 1 gives 255, 200, 30.
        drawText(l, ImVec2(x, 14 * u + slide - 2 * u * hov), 22 * u,
                 rgba(255, static_cast<int>(255 - 55 * sel), static_cast<int>(255 - 225 * sel), a), name, 0);
        if (sel > 0.02f) drawTriangle(l, ImVec2(x + width / 2, bottom - 7 * u), 6 * u * sel, 0, rgba(255, 200, 30, a * sel));
        // Changes the state in the middle of the frame; draw has already copied the tab and
        // section it shows, so the new page appears in the next frame.
        if (over && clicked()) selectPage(static_cast<s32>(i), 0);
        x += width + 52 * u;
    }

    const ImVec2 c(f.W - 34 * u, slide + h / 2);
    const bool overCross = hovering(ImVec2(c.x - 18 * u, c.y - 18 * u), ImVec2(c.x + 18 * u, c.y + 18 * u));
    const ImU32 cross = overCross ? rgba(255, 200, 30, a) : rgba(255, 255, 255, a);
    l->AddLine(ImVec2(c.x - 10 * u, c.y - 10 * u), ImVec2(c.x + 10 * u, c.y + 10 * u), cross, 3.5f * u);
    l->AddLine(ImVec2(c.x - 10 * u, c.y + 10 * u), ImVec2(c.x + 10 * u, c.y - 10 * u), cross, 3.5f * u);
    if (overCross && clicked()) setOpen(false);

    // Placed from the right edge. The hot area ends 68u from it and that of the cross begins 52u
    // from it, so one click can't hit both.
    const float quitWidth = textWidth("Quit", 22 * u), qx = f.W - 80 * u - quitWidth;
    const bool overQuit = hovering(ImVec2(qx, slide), ImVec2(f.W - 68 * u, bottom));
    drawText(l, ImVec2(qx, 14 * u + slide), 22 * u, overQuit ? rgba(255, 90, 90, a) : rgba(255, 255, 255, a), "Quit", 0);
    if (overQuit && clicked()) g_quitRequested.exchange(true);
}

// Step 22: the item list; returns the help text the mouse or the selection points at, if any.
void drawList(State& s, const Frame& f, const std::vector<Row>& rows, float L, float S, float T, float B, float shift,
              float listAlpha, std::string& help) {
    ImDrawList* l = f.list;
    const float u = f.u;
    const bool mouse = mouseOn();
    const bool searching = s.search[0] != 0;
    const std::vector<s32> selectable = selectableRows(rows);
    s32 selectedRow = -1;
    if (!selectable.empty()) {
        // The list may have become shorter since the last frame, for instance through a search, so
        // the index is pulled back into range before it is used.
        s.selected = std::clamp(s.selected, 0, static_cast<s32>(selectable.size()) - 1);
        selectedRow = selectable[static_cast<size_t>(s.selected)];
    }
    // Used by both the measuring and the drawing pass, which must agree on the heights. A setting
    // takes 49u: its 40u plate and a 9u gap.
    auto heightOf = [u](const Row& r) { return !r.item ? 34 * u : r.item->kind == kText ? 32 * u : 49 * u; };

    const float V = B - T;
    float Hc = 0, selectedY = 0;
    // First pass: the total height and the offset of the selected row, both needed before the
    // scroll can be settled.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<s32>(i) == selectedRow) selectedY = Hc;
        Hc += heightOf(rows[i]);
    }
    const bool overList = hovering(ImVec2(L, T), ImVec2(S, B));
    if (mouse && overList) s.scroll -= ImGui::GetIO().MouseWheel * 60 * u;
    // Scrolling to the selection on every frame would undo the mouse wheel, so it happens only
    // when the selected row changes.
    if (selectedRow >= 0 && selectedRow != s.lastScrolledRow) {
        s.scroll = scrollToRow(s.scroll, selectedY, V, u);
        s.lastScrolledRow = selectedRow;
    }
    // Comes after the wheel and the selection have both moved the scroll, since either can push it
    // past the ends.
    s.scroll = clampScroll(s.scroll, Hc, V);

    l->PushClipRect(ImVec2(L - 8 * u, T - 4 * u), ImVec2(S + 8 * u, B), true);
    float y = T - s.scroll;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const float rowHeight = heightOf(r);
        if (!r.item) {
            drawText(l, ImVec2(L + shift + 4 * u, y + 6 * u), 21 * u, rgba(255, 200, 30, listAlpha), r.heading, 0);
            drawDottedRule(l, L + shift + 4 * u + textWidth(r.heading, 21 * u) + 16 * u, S + shift, y + 18 * u, u,
                           rgba(255, 200, 30, 0.45f * listAlpha));
        } else if (r.item->kind == kText) {
            drawText(l, ImVec2(L + shift + 8 * u, y + 4 * u), 18 * u, rgba(200, 210, 245, listAlpha), r.item->label, 0);
        } else {
            const Item& it = *r.item;
            const ImVec2 p0(L + shift, y), p1(S + shift, y + 40 * u);
            // The plate is cut to the visible part of the list, so a row scrolled out of view
            // doesn't react to the mouse.
            const bool over = mouse && ImGui::IsMouseHoveringRect(ImVec2(p0.x, std::max(p0.y, T)), ImVec2(p1.x, std::min(p1.y, B)));
            u32 id = 0x1000 + static_cast<u32>(i);
            // On a page, the tab and section enter the id too: row 2 of tab 1, section 3 uses
            // 0x2302, while row 2 of a search uses 0x1002.
            if (!searching) id += 0x1000 * static_cast<u32>(s.tab) + 0x100 * static_cast<u32>(s.section);
            const float h = animate(id, static_cast<s32>(i) == selectedRow || over, 16);
            // Plate and highlight cross-fade, their strengths adding up to listAlpha.
            drawRowPlate(l, p0, p1, (1 - h) * listAlpha);
            if (h > 0.01f) drawRowHighlight(l, p0, p1, h * listAlpha);
            drawText(l, ImVec2(L + shift + 18 * u, y + 9 * u), 21 * u, rgba(255, 255, 255, listAlpha), it.label, 0);
            const std::string value = valueText(it);
            // The right edge of the value. Items other than actions keep 40u free, which leaves
            // space for the right arrow drawn 15u past it.
            const float xr = S + shift - (it.kind == kAction ? 20 : 40) * u;
            const float valueWidth = textWidth(value, 21 * u);
            if (it.kind == kAction && value.empty()) {
                drawTriangle(l, ImVec2(xr, y + 20 * u), 7 * u, 1, rgba(255, 214, 50, (0.5f + 0.5f * h) * listAlpha));
            } else {
                const bool off = it.kind == kToggle && value == "Off";
                drawText(l, ImVec2(xr, y + 9 * u), 21 * u, off ? rgba(180, 180, 210, listAlpha) : rgba(255, 214, 50, listAlpha),
                         value, 2);
                if (h > 0.05f && it.kind != kAction) {
                    drawTriangle(l, ImVec2(xr - valueWidth - 16 * u, y + 20 * u), 6 * u, -1, rgba(255, 214, 50, h * listAlpha));
                    drawTriangle(l, ImVec2(xr + 15 * u, y + 20 * u), 6 * u, 1, rgba(255, 214, 50, h * listAlpha));
                }
            }
            if (over) {
                help = it.help;
                const auto& sel = selectable;
                if (clicked(0)) {
                    // The selection counts selectable rows, so the row index has to be looked up
                    // in that list.
                    s.selected = static_cast<s32>(std::find(sel.begin(), sel.end(), static_cast<s32>(i)) - sel.begin());
                    const float mx = ImGui::GetIO().MousePos.x, start = xr - valueWidth;
                    // A left click steps back from 30u before the value up to its middle, which
                    // takes in the left arrow, and forward elsewhere on the row. With u = 1, a
                    // value 60 wide and xr = 500, x from 410 to 470 steps back.
                    const bool back = !value.empty() && mx >= start - 30 * u && mx <= start + valueWidth / 2;
                    stepItem(it, back ? -1 : 1);
                } else if (clicked(1)) {
                    stepItem(it, -1);
                }
            } else if (static_cast<s32>(i) == selectedRow && !overList) {
                help = it.help;
            }
        }
        y += rowHeight;
    }
    if (rows.empty())
        drawText(l, ImVec2(L + 8 * u, T + 8 * u), 20 * u, rgba(200, 210, 245, listAlpha),
                 searching ? "Nothing matches." : "Nothing here yet.", 0);
    l->PopClipRect();
    if (Hc > V) {
        // The thumb takes the share of the track that is visible: with V = 300 and Hc = 900 it is
        // 100 long, and a scroll of 300 out of 600 puts it 100 below T. The check above keeps Hc -
        // V from being zero.
        const float thumb = V * V / Hc, top = T + s.scroll / (Hc - V) * (V - thumb);
        l->AddRectFilled(ImVec2(S + 13 * u, top), ImVec2(S + 21 * u, top + thumb), rgba(255, 200, 30, 0.6f * listAlpha), 4 * u);
    }
}

}  // namespace

double nowSeconds() {
    State& s = state();
    return s.clock ? s.clock() : static_cast<double>(platform::steadyNowNs()) * 1e-9;
}

// Passing an empty function to one of these setters brings the real source back.
void setClock(std::function<double()> clock) { state().clock = std::move(clock); }
void setKeySource(std::function<bool(int)> keyDown) { state().keyDown = std::move(keyDown); }
void setKeyboardButtons(std::function<u16()> buttons) { state().keyboardButtons = std::move(buttons); }

ImU32 rgba(int r, int g, int b, float alpha) {
    // The clamp keeps the result within a byte even when a fade overshoots; 0.5 becomes 127.
    const int a = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255);
    return IM_COL32(r, g, b, a);
}

// Advances the value kept under id by one frame's step, so each call counts as a frame: call it
// once per frame for an id. An id not seen before starts at 0.
float animate(u32 id, bool on, float rate) {
    State& s = state();
    float& v = s.animations[id];
    v = approach(v, on, rate, s.frameTime);
    return v;
}

void selectPage(s32 tab, s32 section) {
    State& s = state();
    // Choosing the current page again does nothing, except during a search, when it clears the
    // text and returns to the page.
    if (tab == s.tab && section == s.section && s.search[0] == 0) return;
    s.tab = tab;
    s.section = section;
    s.selected = 0;
    s.scroll = 0;
    s.selectionTime = nowSeconds();
    s.search[0] = 0;
}

bool isOpen() {
    // Stays true while the menu fades out; 0.02 is also the level at which draw ends the fade.
    return g_menuOpen.load(std::memory_order_relaxed) || g_menuAlpha.load(std::memory_order_relaxed) > 0.02f;
}

// Only stores the pad's state; draw passes it to the navigator while the menu is open.
void setNavInput(u16 buttons, s8 stickX, s8 stickY) {
    State& s = state();
    s.navButtons = buttons;
    s.navX = stickX;
    s.navY = stickY;
}

ImFont* loadFont() {
    ImFontConfig config;
    // The font lies in the program's read-only data, so ImGui must not free it. The cast below is
    // there only because the call takes a non-const pointer.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    void* data = const_cast<unsigned char*>(zprx_menu_font);
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, static_cast<int>(zprx_menu_font_end - zprx_menu_font), 18,
                                                      &config);
}

void drawFpsCounter() {
    const GameSettings& gs = settings();
    if (!gs.showfps) return;
    State& s = state();
    // Moves a tenth of the way to the current rate, which steadies the number: from 0 at a steady
    // 60 it goes to 6, then 11.4.
    s.fps += (ImGui::GetIO().Framerate - s.fps) * 0.1f;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f FPS", static_cast<double>(s.fps));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = display.y / 720.0f, size = 22 * u;
    // Bit 0 of fpscorner picks the right side and bit 1 the bottom, so 3 is the bottom right
    // corner.
    const float x = (gs.fpscorner & 1) ? display.x - 12 * u - textWidth(text, size) : 12 * u;
    const float y = (gs.fpscorner & 2) ? display.y - 12 * u - size : 12 * u;
    drawText(ImGui::GetForegroundDrawList(), ImVec2(x, y), size, rgba(255, 210, 40, 1), text, 0);
}

// Runs one frame, inside an ImGui frame on the main thread. Keys and the fade come first, as they
// decide whether anything is drawn; navigation follows, before the layout, so that its effect
// shows at once. Mouse clicks are handled while the parts are drawn.
void draw() {
    State& s = state();
    const double t = nowSeconds();
    // The cap of 0.1 s keeps a long pause from making the animations jump; the first frame has
    // nothing to measure from and counts as 16 ms.
    s.frameTime = s.previous >= 0 ? static_cast<float>(std::min(t - s.previous, 0.1)) : 0.016f;
    s.previous = t;

    ImGuiIO& io = ImGui::GetIO();
    const bool f1 = key(SDL_SCANCODE_F1), esc = key(SDL_SCANCODE_ESCAPE);
    if (f1 && !s.f1Before) {
        setOpen(!g_menuOpen.load(std::memory_order_relaxed));
        if (g_menuOpen.load(std::memory_order_relaxed)) s.selectionTime = t;
    }
    // While a text field has the keyboard, Escape is left to it and doesn't close the menu.
    if (esc && !s.escBefore && g_menuOpen.load(std::memory_order_relaxed) && !io.WantTextInput) setOpen(false);
    s.f1Before = f1;
    s.escBefore = esc;

    drawFpsCounter();

    // Done before the open flag is read below, so a page asked for by applyTestMenu shows in this
    // same frame.
    if (!s.built) {
        s.built = true;
        s.tabs = buildTabs();
        applyTestMenu(s, t);
    }

    const bool open = g_menuOpen.load(std::memory_order_relaxed);
    float alpha = g_menuAlpha.load(std::memory_order_relaxed);
    // Covers a share of the remaining distance: at 16 ms that is 0.144, so opening goes 0, 0.144,
    // 0.267 and on towards 1.
    alpha += std::min(9 * s.frameTime, 1.0f) * ((open ? 1.0f : 0.0f) - alpha);
    // Such an approach never quite arrives, so a closing menu is cut off here. The cursor is
    // switched off only on the frame that ends the fade, because the stored level is 0 from then
    // on.
    if (!open && alpha < 0.02f) {
        if (g_menuAlpha.load(std::memory_order_relaxed) > 0) io.MouseDrawCursor = false;
        g_menuAlpha.store(0, std::memory_order_relaxed);
        return;
    }
    g_menuAlpha.store(alpha, std::memory_order_relaxed);
    io.MouseDrawCursor = open && !(io.ConfigFlags & ImGuiConfigFlags_NoMouse);
    // Both clamps need at least one tab and one section, as an empty list would make the upper
    // bound -1.
    s.tab = std::clamp(s.tab, 0, static_cast<s32>(s.tabs.size()) - 1);
    const std::vector<Section>& sections = s.tabs[static_cast<size_t>(s.tab)].sections;
    s.section = std::clamp(s.section, 0, static_cast<s32>(sections.size()) - 1);
    const Section& section = sections[static_cast<size_t>(s.section)];

    std::vector<Row> rows;
    // A page that draws itself has no rows, unless a search replaces it with results.
    if (!(section.customDraw && s.search[0] == 0)) rows = buildRows(s.tabs, s.tab, s.section, s.search, s.store);
    if (open) {
        NavPad pad{s.navButtons, s.keyboardButtons ? s.keyboardButtons() : keyboardMadeButtons(), s.navX, s.navY};
        NavTarget target{s.selected, s.tab, static_cast<s32>(s.tabs.size()), s.section, static_cast<s32>(sections.size()),
                         selectPage, [] { setOpen(false); }};
        s.navigator.navigate(rows, navKeys(), pad, t, io.WantTextInput, target);
    }
    // Navigation may have changed the page: the frame shows the page it leaves current.
    const s32 tab = s.tab, sectionIndex = s.section;
    const Section& page = s.tabs[static_cast<size_t>(tab)].sections[static_cast<size_t>(sectionIndex)];
    const bool customPage = page.customDraw && s.search[0] == 0;
    // The addresses differ only if navigation moved to another page; then the rows built above are
    // out of date.
    if (&page != &section) rows = customPage ? std::vector<Row>{} : buildRows(s.tabs, tab, sectionIndex, s.search, s.store);

    const float W = io.DisplaySize.x, H = io.DisplaySize.y, u = H / 720;
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    const Frame f{W, H, u, a, easeOutBack(a), t, nullptr};

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##zprmenu", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The padding is taken up by Begin, so it can be popped right after and doesn't affect windows
    // opened later.
    ImGui::PopStyleVar();
    Frame frame = f;
    frame.list = ImGui::GetWindowDrawList();
    ImDrawList* l = frame.list;

    l->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), rgba(0, 0, 12, static_cast<float>(settings().menuopacity) / 100 * 0.5f * a));
    drawHeader(s, frame);

    // Step 14: the panel rises from below.
    const float drop = 0.55f * H * (1 - frame.e);
    const ImVec2 p0(36 * u, 74 * u + drop), p1(W - 36 * u, H - 24 * u + drop);
    l->AddRectFilled(ImVec2(p0.x + 6 * u, p0.y + 8 * u), ImVec2(p1.x + 6 * u, p1.y + 8 * u), rgba(0, 0, 0, 0.35f * a), 18 * u);
    shaded(l, p0, p1, rgba(10, 24, 74, 0.96f * a), rgba(4, 10, 36, 0.96f * a));
    for (float y = p0.y + 3; y < p1.y; y += 4 * u) l->AddLine(ImVec2(p0.x, y), ImVec2(p1.x, y), rgba(255, 255, 255, 0.025f * a), 1);
    l->AddRect(p0, p1, rgba(70, 170, 255, 0.9f * a), 18 * u, 0, 3 * u);
    l->AddRect(ImVec2(p0.x - 6 * u, p0.y - 6 * u), ImVec2(p1.x + 6 * u, p1.y + 6 * u), rgba(70, 170, 255, 0.25f * a), 14 * u, 0,
               1.5f * u);

    // Step 15: the section pills, wrapped before the search box.
    const float searchLeft = p1.x - 28 * u - 240 * u;
    const std::vector<Section>& pageSections = s.tabs[static_cast<size_t>(tab)].sections;
    std::vector<float> labelWidths;
    for (const Section& sec : pageSections) labelWidths.push_back(textWidth(sec.title, 20 * u));
    const std::vector<PillPlace> pills = placePills(labelWidths, p0.x + 28 * u, p0.y + 24 * u, searchLeft - 24 * u, u);
    const bool searching = s.search[0] != 0;
    // The starting value stands in when there are no pills; otherwise the last pill sets it, and
    // the divider goes below that line.
    float lastLineTop = p0.y + 24 * u;
    for (size_t i = 0; i < pills.size(); ++i) {
        const PillPlace& pp = pills[i];
        lastLineTop = pp.y;
        const ImVec2 m0(pp.x, pp.y), m1(pp.x + pp.width, pp.y + 38 * u);
        const bool over = hovering(m0, m1);
        const u32 base = 64 * static_cast<u32>(tab) + static_cast<u32>(i);
        const float sel = animate(0x200 + base, static_cast<s32>(i) == sectionIndex && !searching, 12);
        const float hov = animate(0x280 + base, over, 16);
        const float lift = 2 * u * hov;
        const ImVec2 q0(m0.x, m0.y - lift), q1(m1.x, m1.y - lift);
        // The plain pill fades out as the selected one fades in over it, so a change of section
        // blends.
        drawSectionPill(l, q0, q1, false, (0.8f + 0.2f * hov) * (1 - sel) * a);
        if (sel > 0.01f) drawSectionPill(l, q0, q1, true, sel * a);
        drawText(l, ImVec2(pp.x + pp.width / 2, pp.y + 9 * u - lift), 20 * u,
                 sel > 0.5f ? rgba(70, 30, 0, a) : rgba(255, 255, 255, a), pageSections[i].title, 1);
        if (over && clicked()) selectPage(tab, static_cast<s32>(i));
    }

    // Step 16: the search box.
    ImGui::SetCursorScreenPos(ImVec2(searchLeft, p0.y + 26 * u));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14 * u);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14 * u, 7 * u));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgba(240, 244, 255, 245.0f / 255 * a));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgba(255, 255, 255, a));
    ImGui::PushStyleColor(ImGuiCol_Text, rgba(20, 30, 70, a));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, rgba(110, 120, 160, a));
    ImGui::SetWindowFontScale(std::max(0.95f * u, 0.8f));
    ImGui::SetNextItemWidth(240 * u);
    // The old selection and scroll mean nothing for other results. The rows of this frame were
    // built before the edit, so the new results show from the next one.
    if (ImGui::InputTextWithHint("##search", "Search...", s.search, sizeof s.search)) {
        s.selected = 0;
        s.scroll = 0;
    }
    ImGui::SetWindowFontScale(1);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);

    // Steps 17 to 19.
    const float divider = lastLineTop + 38 * u + 18 * u;
    drawDottedRule(l, p0.x + 28 * u, p1.x - 28 * u, divider, u, rgba(255, 200, 30, 0.7f * a));
    // The list takes the left 55% of the width, from L to S, and the help box the rest, up to R.
    const float L = p0.x + 28 * u, R = p1.x - 28 * u, S = L + 0.55f * (R - L), T = divider + 20 * u, B = p1.y - 26 * u;
    l->AddLine(ImVec2(S + 17 * u, T), ImVec2(S + 17 * u, B - 40 * u), rgba(70, 170, 255, 0.35f * a), 2 * u);
    // Runs from 1 to 0 within a quarter of a second after the page was chosen. Cubing makes the
    // list slow down as it settles: halfway, k is 0.125, so it is 5u off its place and at 87.5%
    // strength.
    const float k0 = 1 - std::clamp(static_cast<float>((t - s.selectionTime) * 4), 0.0f, 1.0f);
    const float k = k0 * k0 * k0, listAlpha = a * (1 - k), shift = 40 * u * k;

    std::string help = searching ? kSearchHelp : page.help.empty() ? kGenericHelp : page.help;
    // Such a page fills the list's area itself and gets no help box or footer. This path leaves
    // early, so it needs its own End to match the Begin above.
    if (customPage) {
        ImGui::SetCursorScreenPos(ImVec2(L + shift, T));
        pushPageStyle(listAlpha);
        ImGui::SetWindowFontScale(std::max(1.1f * u, 1.0f));
        ImGui::BeginChild("##custom", ImVec2(S - L, B - T), false, ImGuiWindowFlags_NoBackground);
        page.customDraw();
        ImGui::EndChild();
        ImGui::SetWindowFontScale(1);
        popPageStyle();
        ImGui::End();
        return;
    }
    // help goes in holding the page's text and comes back replaced if a row has something to say.
    drawList(s, frame, rows, L, S, T, B, shift, listAlpha, help);

    // Steps 23 and 24: the help box and the footer.
    l->AddRectFilled(ImVec2(S + 34 * u, T), ImVec2(R, B), rgba(0, 0, 0, 0.5f * a), 24 * u);
    l->AddRect(ImVec2(S + 34 * u - 1, T - 1), ImVec2(R + 1, B + 1), rgba(255, 255, 255, 0.85f * a), 24 * u, 0, 6 * u);
    l->AddRect(ImVec2(S + 34 * u, T), ImVec2(R, B), rgba(225, 20, 30, a), 24 * u, 0, 3.5f * u);
    // A new text restarts its fade-in of 0.18 s; the same text on later frames keeps its time and
    // stays visible.
    if (help != s.help) {
        s.help = help;
        s.helpTime = t;
    }
    const float fade = std::clamp(static_cast<float>((t - s.helpTime) / 0.18), 0.0f, 1.0f);
    drawTextWrapped(l, ImVec2(S + 34 * u + 26 * u, T + 24 * u), (R - S - 34 * u) - 52 * u, 20 * u, rgba(255, 255, 255, a * fade),
                    s.help, 1.4f);
    drawText(l, ImVec2(S + 34 * u + 26 * u, B - 40 * u), 15 * u, rgba(150, 165, 220, a),
             "F1 / Esc close    Q / E (L / R) tabs    Tab (X / Y) sections", 0);
    ImGui::End();
}

}  // namespace rt::menu
