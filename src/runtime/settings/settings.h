// The player's settings: one record for the process, kept in launcher.ini (five keys the
// runtime shares with the launcher) and settings.ini (the runtime's own).
#pragma once
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ctx.h"

namespace rt {

struct GameSettings {
    bool fullscreen = false;
    s32 width = 1280;
    s32 height = 720;
    bool widescreen = true;
    bool interp = true;
    s32 volume = 100;
    bool vsync = true;
    s32 fpscap = 0;
    s32 internalres = 0;
    s32 anisotropy = 16;
    bool showfps = false;
    s32 fpscorner = 1;
    bool pauseunfocused = false;   // stored and written back only
    s32 menuopacity = 85;
    std::set<std::string> cheats;  // names of the enabled cheats, in byte order
};

// The one record. Read and changed on the main thread without a lock.
GameSettings& settings();
// Serialises loads and saves of the two files (and readers of the record from other threads).
std::mutex& settingsMutex();

// Reads launcher.ini and settings.ini of the working folder into the record; a missing file
// or key leaves the fields as they are.
void loadSettings();
// Writes the runtime's keys back into both files, keeping every other line in its place.
void saveSettings();

using IniPairs = std::vector<std::pair<std::string, std::string>>;

// The key=value lines of a settings file in file order (one trailing CR dropped, lines
// without "=" skipped); a missing or unreadable file gives none.
IniPairs readIniPairs(const std::string& path);
// strtol's reading of the text clamped to [min, max]; the fallback when it holds no digit.
s32 parseClampedInt(const std::string& text, s32 min, s32 max, s32 fallback);
// Rewrites every line of each pair's key with the pair's value and appends the pairs the
// file lacks; other lines stay as they are. Written to a temporary file and renamed into
// place, so the old file survives a failed write. False when the file could not be written.
bool mergeIniFile(const std::string& path, const IniPairs& pairs);

}  // namespace rt
