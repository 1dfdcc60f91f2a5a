/*
 * Turns the two ini files into the settings record and back. Loading splits each file into key and
 * value pairs and hands them one by one to that file's apply function, which ignores keys it
 * doesn't know; when a key repeats, the last line wins. Saving formats the record's fields as text
 * and merges them into the lines already on disk. Both hold the one mutex throughout, so a load
 * never sees a half-finished save by this process.
 */
#include "runtime/settings/settings.h"

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace rt {

namespace {

constexpr const char* kLauncherIni = "launcher.ini";
constexpr const char* kSettingsIni = "settings.ini";

GameSettings s_settings;   // defaults before main
std::mutex s_mutex;

// Every line of the file, one trailing CR dropped from each.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Without this, "vsync=1" from a CRLF file would give the value "1\r", which readBool
        // takes as false.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Only the exact text "1" is true; "true", "1 " and an empty value are all false.
bool readBool(const std::string& v) { return v == "1"; }
const char* boolText(bool b) { return b ? "1" : "0"; }

std::string joinCheats(const std::set<std::string>& cheats) {
    std::string out;
    for (const std::string& name : cheats) {
        if (!out.empty()) out += '|';
        out += name;
    }
    return out;
}

// Replaces the whole set. Empty names are dropped, so "a||b" gives a and b, and an empty value
// leaves no cheats. For the last name bar is the text's size, which puts start past it and ends
// the loop.
void readCheats(const std::string& v, std::set<std::string>& cheats) {
    cheats.clear();
    for (size_t start = 0; start <= v.size();) {
        size_t bar = v.find('|', start);
        if (bar == std::string::npos) bar = v.size();
        if (bar > start) cheats.insert(v.substr(start, bar - start));
        start = bar + 1;
    }
}

void applyLauncherPair(GameSettings& s, const std::string& key, const std::string& v) {
    if (key == "fullscreen") {
        s.fullscreen = readBool(v);
    } else if (key == "window") {
        size_t x = v.find('x');
        // Without a separator both dimensions stay as they are.
        if (x == std::string::npos) return;
        // Each side is read on its own: "100x900" gives 320 by 900, and "x900" keeps the current
        // width.
        s.width = parseClampedInt(v.substr(0, x), 320, 16384, s.width);
        s.height = parseClampedInt(v.substr(x + 1), 240, 16384, s.height);
    } else if (key == "widescreen") {
        s.widescreen = readBool(v);
    } else if (key == "framerate") {
        // Any text but "60" turns interpolation on, including the "auto" that saveSettings writes.
        s.interp = v != "60";
    } else if (key == "volume") {
        s.volume = parseClampedInt(v, 0, 100, s.volume);
    }
}

// Numbers without a digit fall back to fixed values equal to the record's defaults, not to the
// current value as the launcher's keys do.
void applySettingsPair(GameSettings& s, const std::string& key, const std::string& v) {
    if (key == "vsync") s.vsync = readBool(v);
    else if (key == "fpscap") s.fpscap = parseClampedInt(v, 0, 1000, 0);
    else if (key == "internalres") s.internalres = parseClampedInt(v, 0, 8, 0);
    else if (key == "anisotropy") s.anisotropy = parseClampedInt(v, 1, 16, 16);
    else if (key == "showfps") s.showfps = readBool(v);
    else if (key == "fpscorner") s.fpscorner = parseClampedInt(v, 0, 3, 1);
    else if (key == "pauseunfocused") s.pauseunfocused = readBool(v);
    else if (key == "menuopacity") s.menuopacity = parseClampedInt(v, 0, 100, 85);
    else if (key == "cheats") readCheats(v, s.cheats);
}

}  // namespace

GameSettings& settings() { return s_settings; }
std::mutex& settingsMutex() { return s_mutex; }

IniPairs readIniPairs(const std::string& path) {
    IniPairs pairs;
    for (const std::string& line : readLines(path)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first "=", so a value may hold more of them; spaces around the key
        // stay part of it.
        pairs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return pairs;
}

s32 parseClampedInt(const std::string& text, s32 min, s32 max, s32 fallback) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long v = std::strtol(begin, &end, 10);
    // No digits were consumed. Text after a number is ignored, so "60fps" reads as 60.
    if (end == begin) return fallback;
    if (v < min) return min;   // strtol saturates at LONG_MIN/LONG_MAX on overflow
    if (v > max) return max;
    return static_cast<s32>(v);
}

bool mergeIniFile(const std::string& path, const IniPairs& pairs) {
    std::vector<std::string> lines = readLines(path);
    std::vector<bool> written(pairs.size(), false);
    for (std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (line.compare(0, eq, pairs[i].first) != 0 || eq != pairs[i].first.size()) continue;
            line = pairs[i].first + "=" + pairs[i].second;
            // The search goes on through later lines, so a repeated key gets the new value
            // everywhere and no stale duplicate can win at the next load.
            written[i] = true;
        }
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        if (!written[i]) lines.push_back(pairs[i].first + "=" + pairs[i].second);
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    return platform::writeFileAtomic(path, bytes);
}

void loadSettings() {
    // The mutex isn't recursive: a caller already holding settingsMutex() must release it first.
    std::lock_guard lock(s_mutex);
    for (const auto& [key, value] : readIniPairs(kLauncherIni)) applyLauncherPair(s_settings, key, value);
    for (const auto& [key, value] : readIniPairs(kSettingsIni)) applySettingsPair(s_settings, key, value);
}

void saveSettings() {
    std::lock_guard lock(s_mutex);
    const GameSettings& s = s_settings;
    mergeIniFile(kLauncherIni, {{"fullscreen", boolText(s.fullscreen)},
                                {"window", std::to_string(s.width) + "x" + std::to_string(s.height)},
                                {"widescreen", boolText(s.widescreen)},
                                {"framerate", s.interp ? "auto" : "60"},
                                {"volume", std::to_string(s.volume)}});
    mergeIniFile(kSettingsIni, {{"vsync", boolText(s.vsync)},
                                {"fpscap", std::to_string(s.fpscap)},
                                {"internalres", std::to_string(s.internalres)},
                                {"anisotropy", std::to_string(s.anisotropy)},
                                {"showfps", boolText(s.showfps)},
                                {"fpscorner", std::to_string(s.fpscorner)},
                                {"pauseunfocused", boolText(s.pauseunfocused)},
                                {"menuopacity", std::to_string(s.menuopacity)},
                                {"cheats", joinCheats(s.cheats)}});
}

}  // namespace rt
