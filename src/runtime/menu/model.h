// The overlay menu's content: tabs of sections (pill pages) of groups (a heading and items),
// items carrying their behaviour as closures bound to settings or actions, and the rows the
// window draws and navigates.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ctx.h"
#include "runtime/settings/settings.h"

namespace rt::menu {

enum ItemKind : s32 { kToggle = 0, kChoice = 1, kNumber = 2, kAction = 3, kText = 4 };

struct Item {
    s32 kind = kText;
    std::string label;
    std::string help;
    std::function<bool()> get;
    std::function<void(bool)> set;
    std::vector<std::string> options;
    std::function<s32()> getInt;
    std::function<void(s32)> setInt;
    s32 min = 0, max = 100, step = 1;
    std::function<std::string(s32)> format;   // empty: the plain decimal number
    std::function<void()> action;
    std::function<bool()> visible;             // empty: always shown
};

struct Group {
    std::string title;
    std::vector<Item> items;
};

struct Section {
    std::string title;
    std::vector<Group> groups;
    std::function<std::vector<Group>()> makeGroups;   // when set, replaces groups
    std::function<void()> customDraw;                 // when set, the page is drawn by it
    std::string help;                                 // empty: the generic help
};

struct Tab {
    std::string name;
    std::vector<Section> sections;
};

// One drawn line: a heading (item null) or an item row.
struct Row {
    const Item* item = nullptr;
    std::string heading;
};

// The factories. Setters store into rt::settings() and save at once.
Item toggle(std::string label, bool GameSettings::*field, std::string help);
Item number(std::string label, s32 GameSettings::*field, s32 min, s32 max, s32 step,
            std::function<std::string(s32)> format, std::string help);
Item choice(std::string label, std::vector<std::string> options, std::vector<s32> values, s32 GameSettings::*field,
            std::string help);
Item action(std::string label, std::function<void()> fn, std::string help);
Item text(std::string line);

bool isVisible(const Item& item);
std::string valueText(const Item& item);
// The one operation that changes an item: -1 left or back, +1 right or forward.
void stepItem(const Item& item, s32 direction);
// A heading and the visible items of every group with at least one visible item.
void appendRows(std::vector<Row>& rows, const std::vector<Group>& groups);
// Indices of the rows that can be selected (items other than text).
std::vector<s32> selectableRows(const std::vector<Row>& rows);

// A-Z lowered; every other byte as it is.
std::string toLower(std::string text);

// Eases 0..1 to 0..1 with a slight overshoot before settling.
float easeOutBack(float x);
// The smoothed value moves towards 1 (on) or 0 by min(rate * frameTime, 1) of the distance.
float approach(float value, bool on, float rate, float frameTime);

}  // namespace rt::menu
