// Driving the menu without the mouse: the keyboard and port 1's pad, with one key-repeat rule
// for every command.
#pragma once
#include <functional>
#include <vector>

#include "runtime/menu/model.h"

namespace rt::menu {

// Pad button bits as the console lays them out.
inline constexpr u16 kNavLeft = 0x0001, kNavRight = 0x0002, kNavDown = 0x0004, kNavUp = 0x0008, kNavR = 0x0020,
                     kNavL = 0x0040, kNavA = 0x0100, kNavB = 0x0200, kNavX = 0x0400, kNavY = 0x0800;
inline constexpr s8 kNavStickThreshold = 61;
inline constexpr double kRepeatFirst = 0.38, kRepeatNext = 0.08;

// The frame's keyboard keys the menu reads.
struct NavKeys {
    bool up = false, down = false, left = false, right = false, enter = false;
    bool q = false, e = false, tab = false, shift = false, pageUp = false, pageDown = false;
};

// Port 1 as the input poll made it. keyboardButtons are the bits of `buttons` that the
// keyboard binding produced (Left Shift is pad B there): they are masked, so the keyboard
// acts only through its own keys and Shift+Tab cannot close the menu.
struct NavPad {
    u16 buttons = 0;
    u16 keyboardButtons = 0;
    s8 stickX = 0, stickY = 0;
};

// What navigation acts on.
struct NavTarget {
    s32& selected;   // index into the selectable rows
    s32 tab, tabCount, section, sectionCount;
    std::function<void(s32 tab, s32 section)> selectPage;
    std::function<void()> close;
};

class Navigator {
public:
    // One overlay frame while the menu is open. typing: ImGui wants text input.
    void navigate(const std::vector<Row>& rows, const NavKeys& keys, const NavPad& pad, double now, bool typing,
                  NavTarget& target);

private:
    enum Command { kUp, kDown, kLeft, kRight, kAccept, kPrevTab, kNextTab, kPrevSection, kNextSection, kClose, kCount };
    struct Repeat {
        bool held = false;
        double next = 0;
    };
    // The repeat rule: true when the command acts this frame.
    bool fires(Command c, bool down, double now);
    Repeat repeat_[kCount];
};

}  // namespace rt::menu
