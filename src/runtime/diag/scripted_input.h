// Scripted input for tests and diagnostics: ZPR_PRESS (buttons by frame, read by the game's
// pad read), ZPR_MENU_PRESS (buttons by game menu), ZPR_SKIP_EVENTS and ZPR_RUN (read by the
// input poll).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ctx.h"

namespace rt {

inline constexpr u16 kScriptStickLeft = 0x4000, kScriptStickRight = 0x8000;
inline constexpr u64 kPressFrames = 8;           // frames a scripted press is held
inline constexpr u64 kPressRelative = 1ull << 63;

// One ZPR_PRESS entry: from its frame (top bit: counted from a module's link) for 8 frames.
struct PressEntry {
    u64 frame;
    u16 buttons;
};
// One ZPR_MENU_PRESS entry: the names pressed in turn while the game shows menu.sub.
struct MenuPressEntry {
    u32 menu, sub;
    std::vector<u16> presses;
};

// A button name's mask: A, B, X, Y, UP, DOWN, LEFT, RIGHT, START, SL and SR; 0 for others.
u16 scriptButton(std::string_view name);
// "[r]N:NAME,..."; stops at an entry whose number is not followed by ":".
std::vector<PressEntry> parsePressList(std::string_view text);
// "MENU.SUB:NAME,NAME;...", entries separated by ";"; stops at one that does not read.
std::vector<MenuPressEntry> parseMenuPressList(std::string_view text);

// The buttons the entries hold at a frame; linkFrame is the relative entries' origin (0:
// the module never linked, and they do nothing).
u16 pressButtonsAt(const std::vector<PressEntry>& entries, u64 frame, u64 linkFrame);
// The press of the first entry for the menu, l frames after the menu last changed; -1 for
// none this frame.
int menuPressAt(const std::vector<MenuPressEntry>& entries, u32 menu, u32 sub, u64 l);

// The frontend's count of game frames taken, for frame-numbered scripts.
void setScriptFrame(u64 frame);
// The game's menu words at the current frame (module 91 linked).
void setScriptMenu(u32 menu, u32 sub);
// ZPR_PRESS's button mask at a game frame (the frames the game has ended): bits 0-13 pad
// buttons, 14 stick left, 15 stick right. Any thread: the game's pad read takes it at its own
// frame, so a press lasts its 8 frames however late the frontend takes them.
u16 framePressButtons(u64 frame);
// The menu-driven and event presses of the frontend's current frame, as framePressButtons.
u16 scriptedButtons();
// Whether port 0's stick is held up by the run script.
bool scriptedRun();

}  // namespace rt
