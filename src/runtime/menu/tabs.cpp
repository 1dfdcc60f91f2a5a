/*
 * Builds the menu's three tabs, with items bound to settings, folders and cheats. Plain settings
 * go through the factories; the window size and the cheats make their items by hand, since one
 * writes two fields and the other changes a set of names. The network pages carry a draw function
 * instead of groups. Closures read settings() on each call, so values and visibility follow later
 * changes without a rebuild, while the cheat list is read only when the tabs are built.
 */
#include "runtime/menu/tabs.h"

#include <SDL_misc.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "runtime/coop/overlay.h"
#include "runtime/patches/cheats.h"

namespace rt::menu {

namespace {

std::string percent(s32 v) { return std::to_string(v) + " %"; }

struct WindowSize {
    s32 width, height;
};

// The one list behind the option texts, getInt and setInt, so a position means the same size in
// all three.
const std::vector<WindowSize>& windowSizes() {
    static const std::vector<WindowSize> sizes = {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440},
                                                  {3840, 2160}, {960, 720},  {1440, 1080}};
    return sizes;
}

Item windowSizeItem() {
    Item it;
    it.kind = kChoice;
    it.label = "Window Size";
    it.help = "The window's size when not in fullscreen.";
    for (const WindowSize& s : windowSizes())
        it.options.push_back(std::to_string(s.width) + " x " + std::to_string(s.height));
    // Both numbers must match: 1920 and 1080 give 2. An unlisted size reads as 0 and shows as 1280
    // x 720 with the settings unchanged; a step right from there picks 1600 x 900.
    it.getInt = [] {
        const GameSettings& s = settings();
        const auto& sizes = windowSizes();
        for (size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i].width == s.width && sizes[i].height == s.height) return static_cast<s32>(i);
        return 0;
    };
    // The position must lie in the list; stepItem keeps to that by wrapping over the options,
    // which are made from the same list.
    it.setInt = [](s32 i) {
        const WindowSize& size = windowSizes()[static_cast<size_t>(i)];
        settings().width = size.width;
        settings().height = size.height;
        saveSettings();
    };
    it.visible = [] { return !settings().fullscreen; };
    return it;
}

Tab settingsTab() {
    Tab tab{"Settings", {}};
    // Section fields are filled by position: title, groups, makeGroups, customDraw, help. With
    // makeGroups empty, buildRows uses the fixed groups, which the search reads too.
    tab.sections.push_back({"General",
                            {{"Menu Settings",
                              {number("Menu Background Opacity", &GameSettings::menuopacity, 0, 100, 5, percent,
                                      "How much of the game shows through behind this menu.")}},
                             {"Files",
                              {action("Open Game Folder", [] { openFolder("."); },
                                      "Where the settings, saves and logs are kept."),
                               action("Open Logs Folder", [] { openFolder("logs"); },
                                      "Each session's log, for reporting a problem.")}}},
                            {}, {}, {}});
    tab.sections.push_back(
        {"Display",
         {{"Display",
           {toggle("Fullscreen", &GameSettings::fullscreen, "Fill the screen, or play in a window. F11 also switches."),
            windowSizeItem(),
            toggle("Widescreen", &GameSettings::widescreen,
                   "Show the world beyond the original 4:3 picture, with the HUD at the screen's edges. Off: 4:3 "
                   "with bars.")}}},
         {}, {}, {}});

    // Options and values pair up by position, so both lists must change together: the fourth
    // option, "144", stores 144, and "Display Rate" stores 0.
    Item fpsLimit = choice("Frame Rate Limit", {"Display Rate", "90", "120", "144", "165", "240"},
                           {0, 90, 120, 144, 165, 240}, &GameSettings::fpscap,
                           "The most frames drawn a second with in-between frames on.");
    // The factory leaves visible empty, so it is set before the item joins its group; the search
    // honours it as well.
    fpsLimit.visible = [] { return settings().interp; };
    Item fpsPosition = choice("FPS Position", {"Top Left", "Top Right", "Bottom Left", "Bottom Right"}, {0, 1, 2, 3},
                              &GameSettings::fpscorner, "Where the frame counter sits.");
    fpsPosition.visible = [] { return settings().showfps; };
    // Internal Resolution has no 7x, so position 7 stores 8; position and stored value agree only
    // up to 6x.
    tab.sections.push_back(
        {"Graphics",
         {{"Picture",
           {choice("Internal Resolution",
                   {"Match Window", "1x (480p)", "2x (960p)", "3x (1440p)", "4x (1920p)", "5x (2400p)", "6x (2880p)",
                    "8x (3840p)"},
                   {0, 1, 2, 3, 4, 5, 6, 8}, &GameSettings::internalres,
                   "How many lines the game is drawn with. Match Window is sharpest; 1x is the GameCube's own 480."),
            choice("Anisotropic Filtering", {"Off", "2x", "4x", "8x", "16x"}, {1, 2, 4, 8, 16},
                   &GameSettings::anisotropy,
                   "Keeps textures sharp at steep angles (floors, roads). Takes effect the next time the game "
                   "starts.")}},
          {"Frame Rate",
           {toggle("In-between Frames", &GameSettings::interp,
                   "On a display faster than 60 Hz, draw frames between the game's own 60 for smoother motion. The "
                   "game still runs at 60."),
            toggle("VSync", &GameSettings::vsync, "Wait for the display before showing each frame: no tearing."),
            std::move(fpsLimit),
            toggle("Show FPS", &GameSettings::showfps, "A frame counter in a corner of the screen."),
            std::move(fpsPosition)}}},
         {}, {}, {}});
    tab.sections.push_back(
        {"Audio",
         {{"Volume", {number("Master Volume", &GameSettings::volume, 0, 100, 5, percent, "How loud the whole game is.")}}},
         {}, {}, {}});
    tab.sections.push_back({"Controls",
                            {{"Keyboard (Port 1)",
                              {text("Stick: W A S D.  C-Stick: I J K L."), text("A: Space.  B: Shift.  X: F.  Y: C."),
                               text("Start: Enter.  Z: Tab.  L / R: Q / E.  D-Pad: the arrow keys."),
                               text("A gamepad works alongside the keyboard.")}},
                             {"Keys", {text("F1 or Esc: this menu.  F11: fullscreen.  T: chat (in co-op).")}}},
                            {}, {}, {}});
    return tab;
}

Item cheatToggle(const Cheat& cheat) {
    Item it;
    it.kind = kToggle;
    it.label = cheat.name;
    it.help = cheat.description;
    // The name is copied into both closures, so the item does not depend on the Cheat it was made
    // from. Cheats with the same name share one entry in the set and switch together.
    it.get = [name = cheat.name] { return settings().cheats.count(name) != 0; };
    it.set = [name = cheat.name](bool on) {
        {
            // The engine's first run copies the set on the game thread under this lock.
            std::lock_guard lock(settingsMutex());
            if (on) settings().cheats.insert(name);
            else settings().cheats.erase(name);
        }
        saveSettings();
        syncEnabledCheats();
    };
    return it;
}

Tab cheatsTab() {
    Tab tab{"Cheats", {}};
    for (const Cheat& cheat : cheatList()) {
        // Sections come in the order their categories first appear: cheats of categories A, B, A
        // give section A with two cheats, then B.
        auto at = std::find_if(tab.sections.begin(), tab.sections.end(),
                               [&](const Section& s) { return s.title == cheat.category; });
        if (at == tab.sections.end()) {
            tab.sections.push_back({cheat.category, {{cheat.category, {}}}, {}, {}, {}});
            // push_back may move the sections and makes the old iterator unusable, so it is taken
            // again from the new end.
            at = tab.sections.end() - 1;
        }
        // groups[0] exists because each section is created above with one empty group.
        at->groups[0].items.push_back(cheatToggle(cheat));
    }
    // A tab always has a section; without a cheat file the page says so.
    if (tab.sections.empty())
        tab.sections.push_back({"Cheats", {}, {}, {}, "No cheats are installed: the cheat file is missing or empty."});
    return tab;
}

Tab networkTab() {
    Tab tab{"Network", {}};
    // Without groups, these sections give buildRows no rows and the search nothing to find; their
    // content comes from customDraw alone.
    tab.sections.push_back({"Co-op", {}, {}, coop::drawCoopTab,
                            "Host a game and share its code, or join a friend's with theirs."});
    tab.sections.push_back({"Player", {}, {}, coop::drawNameTab, "Your name, and the colours your partner sees you in."});
    tab.sections.push_back({"Discord", {}, {}, coop::drawDiscordTab, "Show what you're playing on Discord."});
    return tab;
}

}  // namespace

// A tab's number is its place here: Settings 0, Cheats 1, Network 2.
std::vector<Tab> buildTabs() { return {settingsTab(), cheatsTab(), networkTab()}; }

std::string folderUrl(const std::string& absolutePath) {
    std::string path = absolutePath;
    for (char& c : path)
        if (c == '\\') c = '/';
    // The path part of the URL must begin with a slash: a drive path such as C:/Games gets one
    // added, while /home/games already has it.
    return std::string("file://") + (path.starts_with("/") ? "" : "/") + path;
}

void openFolder(const std::string& path) {
    std::error_code error;
    // A relative path is resolved from the working directory. A failure is reported in error
    // instead of thrown as a filesystem exception, and then nothing is opened.
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return;
    // u8string gives UTF-8 on every platform, where string() on Windows would use the system's
    // code page. Its char8_t units are copied into the plain string that folderUrl takes.
    const std::u8string utf8 = full.u8string();
    SDL_OpenURL(folderUrl(std::string(utf8.begin(), utf8.end())).c_str());   // the desktop's answer is not needed
}

}  // namespace rt::menu
