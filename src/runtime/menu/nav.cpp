/*
 * Turns held keys, pad buttons and the stick into menu commands, each with its own
 * press-and-repeat record. navigate runs once a frame: it merges the devices into one down flag
 * per command, passes the flags through fires, and acts through stepItem or the target's
 * callbacks. The flags must stay in the order of the Command enum, since one index serves both.
 */
#include "runtime/menu/nav.h"

#include <algorithm>

namespace rt::menu {

// A press acts at once, then after 0.38 s, then every 0.08 s: held from 10.00, it acts again at
// 10.38 and 10.46 at the earliest. The next time counts from now, so a slow frame causes no burst
// of late repeats.
bool Navigator::fires(Command c, bool down, double now) {
    Repeat& r = repeat_[c];
    if (!down) {
        r.held = false;
        return false;
    }
    if (!r.held) {
        r.held = true;
        r.next = now + kRepeatFirst;
        return true;
    }
    if (now >= r.next) {
        r.next = now + kRepeatNext;
        return true;
    }
    return false;
}

void Navigator::navigate(const std::vector<Row>& rows, const NavKeys& k, const NavPad& pad, double now, bool typing,
                         NavTarget& t) {
    // Buttons 0x0300 with keyboardButtons 0x0200 leave 0x0100, so only A acts.
    const u16 b = pad.buttons & ~pad.keyboardButtons;
    const bool down[kCount] = {
        k.up || (b & kNavUp) || pad.stickY >= kNavStickThreshold,
        k.down || (b & kNavDown) || pad.stickY <= -kNavStickThreshold,
        k.left || (b & kNavLeft) || pad.stickX <= -kNavStickThreshold,
        k.right || (b & kNavRight) || pad.stickX >= kNavStickThreshold,
        k.enter || (b & kNavA),
        k.q || (b & kNavL),
        k.e || (b & kNavR),
        (k.shift && k.tab) || k.pageUp || (b & kNavY),
        (!k.shift && k.tab) || k.pageDown || (b & kNavX),
        (b & kNavB) != 0,
    };

    const std::vector<s32> selectable = selectableRows(rows);
    const s32 n = static_cast<s32>(selectable.size());
    const Item* item = n ? rows[static_cast<size_t>(selectable[static_cast<size_t>(std::clamp(t.selected, 0, n - 1))])].item
                         : nullptr;

    if (typing) {
        // The search box has the keys: nothing acts; the held records of the movement and
        // section keys are let go so they act again at once after typing.
        for (Command c : {kUp, kDown, kPrevSection, kNextSection}) repeat_[c].held = false;
        fires(kClose, down[kClose], now);
        return;
    }

    for (int c = 0; c < kCount; ++c) {
        if (!fires(static_cast<Command>(c), down[c], now)) continue;
        switch (c) {
        case kUp:
            // Clamped first, as the list may have become shorter; with 5 selectable rows, up from
            // 0 gives (0 - 1 + 5) % 5 = 4.
            if (n) t.selected = (std::clamp(t.selected, 0, n - 1) - 1 + n) % n;
            break;
        case kDown:
            if (n) t.selected = (std::clamp(t.selected, 0, n - 1) + 1) % n;
            break;
        case kLeft:
        case kRight:
            // Actions are left out because stepItem would run them on a step right; they wait for
            // accept.
            if (item && item->kind != kAction) stepItem(*item, c == kLeft ? -1 : 1);
            break;
        case kAccept:
            if (item) stepItem(*item, 1);
            break;
        // The remainders here and below need tabCount and sectionCount to be at least 1.
        case kPrevTab: t.selectPage((t.tab - 1 + t.tabCount) % t.tabCount, 0); break;
        case kNextTab: t.selectPage((t.tab + 1) % t.tabCount, 0); break;
        case kPrevSection: t.selectPage(t.tab, (t.section - 1 + t.sectionCount) % t.sectionCount); break;
        case kNextSection: t.selectPage(t.tab, (t.section + 1) % t.sectionCount); break;
        case kClose: t.close(); break;
        }
    }
}

}  // namespace rt::menu
