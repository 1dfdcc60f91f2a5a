/*
 * Makes menu items whose closures read and write the live settings, and flattens groups of them
 * into the rows that are drawn and navigated. A closure captures the pointer to a settings member,
 * not the item, so a copied Item still changes the same setting. stepItem turns a direction into a
 * setter call, and valueText shows the outcome through the matching getter. Rows point into the
 * groups handed to appendRows, so those must outlive the rows and stay unchanged.
 */
#include "runtime/menu/model.h"

#include <algorithm>

namespace rt::menu {

Item toggle(std::string label, bool GameSettings::*field, std::string help) {
    Item it;
    it.kind = kToggle;
    it.label = std::move(label);
    it.help = std::move(help);
    it.get = [field] { return settings().*field; };
    it.set = [field](bool v) {
        settings().*field = v;
        saveSettings();
    };
    return it;
}

Item number(std::string label, s32 GameSettings::*field, s32 min, s32 max, s32 step,
            std::function<std::string(s32)> format, std::string help) {
    Item it;
    it.kind = kNumber;
    it.label = std::move(label);
    it.help = std::move(help);
    it.getInt = [field] { return settings().*field; };
    it.setInt = [field](s32 v) {
        settings().*field = v;
        saveSettings();
    };
    it.min = min;
    it.max = max;
    it.step = step;
    it.format = std::move(format);
    return it;
}

Item choice(std::string label, std::vector<std::string> options, std::vector<s32> values, s32 GameSettings::*field,
            std::string help) {
    Item it;
    it.kind = kChoice;
    it.label = std::move(label);
    it.help = std::move(help);
    it.options = std::move(options);
    // The item works with positions, not stored values: with values {0, 90, 120}, a stored 120
    // reads as 2. A stored value outside the list reads as 0, so the first option shows while the
    // setting keeps its value until the next step.
    it.getInt = [values, field] {
        auto at = std::find(values.begin(), values.end(), settings().*field);
        return at == values.end() ? 0 : static_cast<s32>(at - values.begin());
    };
    it.setInt = [values, field](s32 i) {
        if (values.empty()) return;
        settings().*field = values[static_cast<size_t>(std::clamp<s32>(i, 0, static_cast<s32>(values.size()) - 1))];
        saveSettings();
    };
    return it;
}

Item action(std::string label, std::function<void()> fn, std::string help) {
    Item it;
    it.kind = kAction;
    it.label = std::move(label);
    it.help = std::move(help);
    it.action = std::move(fn);
    return it;
}

Item text(std::string line) {
    Item it;
    it.kind = kText;
    it.label = std::move(line);
    return it;
}

bool isVisible(const Item& item) { return !item.visible || item.visible(); }

std::string valueText(const Item& item) {
    switch (item.kind) {
    case kToggle: return item.get() ? "On" : "Off";
    case kNumber: return item.format ? item.format(item.getInt()) : std::to_string(item.getInt());
    case kChoice: {
        if (item.options.empty()) return {};
        const s32 last = static_cast<s32>(item.options.size()) - 1;
        return item.options[static_cast<size_t>(std::clamp(item.getInt(), 0, last))];
    }
    default: return {};
    }
}

void stepItem(const Item& item, s32 d) {
    switch (item.kind) {
    case kToggle: item.set(!item.get()); break;
    // Wraps at both ends: with 4 options, left from 0 gives (4 - 1 + 0) % 4 = 3.
    case kChoice: {
        const s32 n = static_cast<s32>(item.options.size());
        if (n == 0) return;
        // getInt may hold anything: the remainder is taken so the result always lies in the list.
        s32 i = ((n + d + item.getInt()) % n + n) % n;
        item.setInt(i);
        break;
    }
    // Stops at the limits instead of wrapping: from 98 with step 5 and max 100, right gives 103,
    // cut to 100.
    case kNumber: {
        s32 v = item.getInt() + d * item.step;
        v = std::min(std::max(v, item.min), item.max);
        item.setInt(v);
        break;
    }
    case kAction:
        if (d >= 1 && item.action) item.action();
        break;
    default: break;
    }
}

void appendRows(std::vector<Row>& rows, const std::vector<Group>& groups) {
    for (const Group& g : groups) {
        if (std::none_of(g.items.begin(), g.items.end(), isVisible)) continue;
        rows.push_back({nullptr, g.title});
        for (const Item& it : g.items)
            if (isVisible(it)) rows.push_back({&it, {}});
    }
}

// The navigator's selected index counts in this list, not in rows: heading, item, text, item gives
// {1, 3}.
std::vector<s32> selectableRows(const std::vector<Row>& rows) {
    std::vector<s32> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].item && rows[i].item->kind != kText) out.push_back(static_cast<s32>(i));
    return out;
}

std::string toLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// x = 0 gives 1 - 2.3 + 1.3 = 0 and x = 1 gives 1; x = 0.5 already gives 1.0375, which is the
// overshoot.
float easeOutBack(float x) {
    const float t = x - 1;
    return 1 + 2.3f * t * t * t + 1.3f * t * t;
}

// The cap makes a long frame land on the target instead of passing it: rate 12 over 0.1 s is 1.2,
// taken as 1.
float approach(float value, bool on, float rate, float frameTime) {
    return value + std::min(rate * frameTime, 1.0f) * ((on ? 1.0f : 0.0f) - value);
}

}  // namespace rt::menu
