// The menu's items and rows: value texts, steps, flattening into rows, and the eases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "menu_fixture.h"
#include "runtime/menu/layout.h"
#include "runtime/menu/model.h"

namespace {

using namespace rt;
using namespace rt::menu;
using Model = menu_fixture::MenuTest;

Item anisotropy() {
    return choice("Anisotropic Filtering", {"Off", "2x", "4x", "8x", "16x"}, {1, 2, 4, 8, 16}, &GameSettings::anisotropy, "");
}

TEST_F(Model, ChoiceSteps) {
    struct Case {
        s32 start, direction, stored;
        const char* shown;   // before the step
    } cases[] = {
        {16, 1, 1, "16x"},   // wraps forward
        {1, -1, 16, "Off"},  // wraps back
        {3, 1, 2, "Off"},    // not among the values: shows the first, steps from it
        {3, -1, 16, "Off"},
        {4, 1, 8, "4x"},
    };
    const Item it = anisotropy();
    for (const Case& c : cases) {
        settings().anisotropy = c.start;
        EXPECT_EQ(valueText(it), c.shown) << c.start;
        stepItem(it, c.direction);
        EXPECT_EQ(settings().anisotropy, c.stored) << c.start << " by " << c.direction;
    }
}

TEST_F(Model, NumberStepsStayInBounds) {
    const Item it = number("Volume", &GameSettings::volume, 0, 100, 5, [](s32 v) { return std::to_string(v) + " %"; }, "");
    struct Case {
        s32 start, direction, stored;
    } cases[] = {{0, -1, 0}, {97, 1, 100}, {120, -1, 100}, {50, 1, 55}, {-30, 1, 0}};
    for (const Case& c : cases) {
        settings().volume = c.start;
        stepItem(it, c.direction);
        EXPECT_EQ(settings().volume, c.stored) << c.start;
    }
    settings().volume = 85;
    EXPECT_EQ(valueText(it), "85 %");
    Item plain = number("Plain", &GameSettings::volume, 0, 100, 1, {}, "");
    EXPECT_EQ(valueText(plain), "85");
    // max wins when min exceeds it
    Item inverted = number("Inverted", &GameSettings::volume, 50, 10, 1, {}, "");
    stepItem(inverted, 1);
    EXPECT_EQ(settings().volume, 10);
}

TEST_F(Model, TogglesActionsAndTexts) {
    const Item t = toggle("Show FPS", &GameSettings::showfps, "");
    EXPECT_EQ(valueText(t), "Off");
    stepItem(t, -1);
    EXPECT_TRUE(settings().showfps);
    EXPECT_EQ(valueText(t), "On");
    stepItem(t, 1);
    EXPECT_FALSE(settings().showfps);

    int runs = 0;
    const Item a = action("Go", [&] { ++runs; }, "");
    stepItem(a, -1);
    stepItem(a, 0);
    EXPECT_EQ(runs, 0);
    stepItem(a, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(valueText(a), "");

    Item empty = choice("Empty", {}, {}, &GameSettings::fpscap, "");
    settings().fpscap = 90;
    stepItem(empty, 1);
    stepItem(empty, -1);
    EXPECT_EQ(settings().fpscap, 90);
    EXPECT_EQ(valueText(empty), "");
    EXPECT_EQ(valueText(text("line")), "");
}

TEST_F(Model, SetterSavesAtOnce) {
    stepItem(toggle("VSync", &GameSettings::vsync, ""), 1);
    std::ifstream in("settings.ini");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("vsync=0\n"), std::string::npos) << all;
}

TEST_F(Model, RowsSkipHiddenGroupsAndNeverSelectTexts) {
    Item hidden = toggle("Hidden", &GameSettings::vsync, "");
    hidden.visible = [] { return false; };
    std::vector<Group> groups = {
        {"All hidden", {hidden, hidden}},
        {"One shown", {hidden, toggle("Shown", &GameSettings::vsync, "")}},
        {"Texts", {text("a line"), action("Act", [] {}, "")}},
    };
    std::vector<Row> rows;
    appendRows(rows, groups);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].heading, "One shown");
    EXPECT_EQ(rows[0].item, nullptr);
    EXPECT_EQ(rows[1].item->label, "Shown");
    EXPECT_EQ(rows[2].heading, "Texts");
    EXPECT_EQ(rows[3].item->label, "a line");
    EXPECT_EQ(selectableRows(rows), (std::vector<s32>{1, 4}));
}

TEST(MenuEase, EaseOutBackAndApproach) {
    EXPECT_FLOAT_EQ(easeOutBack(0), 0.0f);
    EXPECT_FLOAT_EQ(easeOutBack(1), 1.0f);
    // It overshoots before settling: 1 + 2.3 (-0.2)^3 + 1.3 (-0.2)^2 at 0.8.
    EXPECT_NEAR(easeOutBack(0.8f), 1 - 2.3f * 0.008f + 1.3f * 0.04f, 1e-6);
    EXPECT_GT(easeOutBack(0.8f), 1.0f);
    EXPECT_FLOAT_EQ(approach(0, true, 16, 0.016f), 0.256f);
    EXPECT_FLOAT_EQ(approach(0.5f, false, 12, 0.5f), 0.0f);   // the step is capped at the whole distance
    EXPECT_FLOAT_EQ(approach(1, true, 16, 0.016f), 1.0f);
}

TEST(MenuLayout, PillsWrapBeforeTheSearchBox) {
    struct Case {
        float u;
        std::vector<float> labels;
        std::vector<PillPlace> want;
    } cases[] = {
        // u = 1, limit 300: pills are the label + 44 wide, 10 apart, lines 48 apart; a pill too
        // wide for any line still starts one.
        {1, {60, 60, 60, 400}, {{50, 20, 104}, {164, 20, 104}, {50, 68, 104}, {50, 116, 444}}},
        // u = 2 doubles the padding, the gap and the line height.
        {2, {60, 60}, {{50, 20, 148}, {50, 116, 148}}},
    };
    for (const Case& c : cases) {
        const auto got = placePills(c.labels, 50, 20, 300, c.u);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.want[i].x) << c.u << " pill " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.want[i].y) << c.u << " pill " << i;
            EXPECT_FLOAT_EQ(got[i].width, c.want[i].width) << c.u << " pill " << i;
        }
    }
}

TEST(MenuLayout, ScrollKeepsTheSelectionInView) {
    struct Case {
        float scroll, y0, want;
    } cases[] = {
        {0, 100, 0},       // in view
        {0, 500, 240},     // below: its plate's bottom (500 + 40) meets the view's bottom (300)
        {200, 50, 50},     // above: its top comes to the view's top
        {100, 120, 100},   // in view while scrolled
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(scrollToRow(c.scroll, c.y0, 300, 1), c.want) << c.y0;
    EXPECT_FLOAT_EQ(clampScroll(500, 600, 300), 300);
    EXPECT_FLOAT_EQ(clampScroll(-5, 600, 300), 0);
    EXPECT_FLOAT_EQ(clampScroll(40, 200, 300), 0);   // content shorter than the view
}

}  // namespace
