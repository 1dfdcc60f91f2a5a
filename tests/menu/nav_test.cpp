// Navigation with an injected clock: the repeat rule, wrapping, the stick threshold, tab and
// section changes, closing, and what the keyboard may not do while typing.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "runtime/menu/nav.h"

namespace {

using namespace rt;
using namespace rt::menu;
using Nav = menu_fixture::MenuTest;

struct Harness {
    std::vector<Group> groups;
    std::vector<Row> rows;
    Navigator nav;
    s32 selected = 0;
    s32 tab = 0, section = 0;
    int closes = 0;
    std::vector<std::pair<s32, s32>> pages;

    explicit Harness(std::vector<Group> g) : groups(std::move(g)) { appendRows(rows, groups); }
    void frame(const NavKeys& keys, const NavPad& pad, double now, bool typing = false) {
        NavTarget t{selected, tab, 3, section, 4, [this](s32 a, s32 b) { pages.emplace_back(a, b); }, [this] { ++closes; }};
        nav.navigate(rows, keys, pad, now, typing, t);
    }
};

std::vector<Group> threeToggles() {
    return {{"Group", {toggle("A", &GameSettings::vsync, ""), text("a line"), toggle("B", &GameSettings::showfps, ""),
                       number("C", &GameSettings::volume, 0, 100, 5, {}, "")}}};
}

NavKeys down() {
    NavKeys k;
    k.down = true;
    return k;
}

TEST_F(Nav, HoldingDownRepeatsAfterAPause) {
    Harness h(threeToggles());
    struct Step {
        double t;
        s32 selected;
    } steps[] = {{0.0, 1}, {0.2, 1}, {0.379, 1}, {0.38, 2}, {0.45, 2}, {0.46, 0}, {0.54, 1}};
    for (const Step& s : steps) {
        h.frame(down(), {}, s.t);
        EXPECT_EQ(h.selected, s.selected) << "at " << s.t;
    }
    h.frame({}, {}, 0.55);   // let go: the next press acts at once
    h.frame(down(), {}, 0.56);
    EXPECT_EQ(h.selected, 2);
}

TEST_F(Nav, UpAndDownWrapOverSelectableRows) {
    Harness h(threeToggles());
    NavKeys up;
    up.up = true;
    h.frame(up, {}, 0);
    EXPECT_EQ(h.selected, 2);   // from the first to the last (the text row is skipped)
    h.frame({}, {}, 0.1);
    h.frame(down(), {}, 0.2);
    EXPECT_EQ(h.selected, 0);
}

TEST_F(Nav, StickThreshold) {
    struct Case {
        s8 x;
        s32 volume;
    } cases[] = {{60, 50}, {61, 55}, {-60, 50}, {-61, 45}};
    for (const Case& c : cases) {
        Harness h(threeToggles());
        h.selected = 2;
        settings().volume = 50;
        NavPad pad;
        pad.stickX = c.x;
        h.frame({}, pad, 0);
        EXPECT_EQ(settings().volume, c.volume) << int(c.x);
    }
    Harness h(threeToggles());
    NavPad pad;
    pad.stickY = -61;
    h.frame({}, pad, 0);
    EXPECT_EQ(h.selected, 1);
}

TEST_F(Nav, ActionsRunOnAcceptOnly) {
    int runs = 0;
    Harness h({{"Files", {action("Open Game Folder", [&] { ++runs; }, "")}}});
    NavKeys left;
    left.left = true;
    h.frame(left, {}, 0);
    EXPECT_EQ(runs, 0);
    NavPad a;
    a.buttons = kNavA;
    h.frame({}, a, 1);
    EXPECT_EQ(runs, 1);
    NavKeys enter;
    enter.enter = true;
    h.frame(enter, {}, 2);
    EXPECT_EQ(runs, 2);
}

TEST_F(Nav, TabsAndSectionsWrap) {
    Harness h(threeToggles());
    NavKeys q;
    q.q = true;
    h.frame(q, {}, 0);
    NavKeys tab;
    tab.tab = true;
    h.frame(tab, {}, 1);
    NavKeys shiftTab = tab;
    shiftTab.shift = true;
    h.frame(shiftTab, {}, 2);
    NavPad r;
    r.buttons = kNavR;
    h.frame({}, r, 3);
    EXPECT_EQ(h.pages, (std::vector<std::pair<s32, s32>>{{2, 0}, {0, 1}, {0, 3}, {1, 0}}));
    EXPECT_EQ(h.closes, 0);
}

TEST_F(Nav, KeyboardShiftIsNotPadB) {
    Harness h(threeToggles());
    // Left Shift is pad B in the keyboard binding: that B must not close the menu.
    NavKeys shiftTab;
    shiftTab.shift = shiftTab.tab = true;
    NavPad pad;
    pad.buttons = kNavB;
    pad.keyboardButtons = kNavB;
    h.frame(shiftTab, pad, 0);
    EXPECT_EQ(h.closes, 0);
    EXPECT_EQ(h.pages.size(), 1u);
    // A real pad's B closes it.
    pad.keyboardButtons = 0;
    h.frame({}, pad, 1);
    EXPECT_EQ(h.closes, 1);
}

TEST_F(Nav, TypingKeepsTheKeysForTheSearchBox) {
    Harness h(threeToggles());
    NavPad b;
    b.buttons = kNavB;
    NavKeys keys;
    keys.q = keys.e = keys.down = true;
    h.frame(keys, b, 0, true);
    EXPECT_EQ(h.closes, 0);
    EXPECT_TRUE(h.pages.empty());
    EXPECT_EQ(h.selected, 0);
    // B stayed held while typing: it does not close once typing ends until pressed again.
    h.frame({}, b, 0.1);
    EXPECT_EQ(h.closes, 0);
    h.frame({}, {}, 0.2);
    h.frame({}, b, 0.3);
    EXPECT_EQ(h.closes, 1);
}

TEST_F(Nav, NoSelectableRowsChangeNothing) {
    Harness h({{"Texts", {text("only a line")}}});
    NavKeys k;
    k.down = k.right = k.enter = true;
    h.frame(k, {}, 0);
    EXPECT_EQ(h.selected, 0);
}

}  // namespace
