// launcher.ini and coop.ini in the working folder, and the choice of that folder.
#include <fstream>
#include <limits>
#include <sstream>

#include "launcher/app/app.h"

namespace launcher {

namespace {

// The file's lines, one trailing CR removed from each, so files written with either line
// end read the same.
std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The whole file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path) {
    // Binary mode leaves the line ends as they are, and textLines deals with them. A file that did
    // not open adds nothing to the text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A window side as read, kept only inside what the runtime accepts.
void readSide(const std::string& text, std::int32_t minimum, std::int32_t& side) {
    // The range is checked in 64 bits before narrowing, so a huge number can't wrap round into an
    // accepted one. A value out of range leaves the side as it was.
    const std::int64_t value = leadingNumber(text);
    if (value >= minimum && value <= kMaxWindowSide) side = static_cast<std::int32_t>(value);
}

// Written out so that the result does not depend on the locale, and bytes above 127 are fine where
// char is signed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Reads blanks, one sign and digits, and stops at the first other character: "1280x720" gives
// 1280, and text without a number gives 0.
std::int64_t leadingNumber(const std::string& text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The test comes before the multiplication, so the value never overflows. Once it reaches
        // the maximum it stays there, whatever digits follow, and its negative still fits.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

// Only the settings named in the text change, so the caller's values act as defaults. Unknown keys
// are skipped, and of a repeated key the last valid line wins.
void readSettingsText(const std::string& text, Settings& s) {
    for (const std::string& line : textLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "disc") {
            s.disc = value;
        } else if (key == "fullscreen") {
            s.fullscreen = value == "1";
        } else if (key == "widescreen") {
            s.widescreen = value == "1";
        } else if (key == "window") {
            readSide(value, kMinWindowWidth, s.windowWidth);
            const std::size_t x = value.find('x');
            // The height is whatever follows the first x. Without an x only the width is read, and
            // each side is accepted or refused on its own.
            if (x != std::string::npos) readSide(value.substr(x + 1), kMinWindowHeight, s.windowHeight);
        } else if (key == "framerate") {
            s.sixtyFps = value == "60";
        } else if (key == "volume") {
            const std::int64_t volume = leadingNumber(value);
            // Clamped to 0 to 100 before narrowing: -5 gives 0 and 250 gives 100.
            s.volume = volume < 1 ? 0 : volume > 99 ? 100 : static_cast<std::int32_t>(volume);
        } else if (key == "discloading") {
            s.instantDisc = value == "instant";
        }
    }
}

// The keys and words must match readSettingsText. "auto" and "console" are read back simply as not
// being "60" and "instant". The text is built from the settings alone, so other lines in an old
// file are lost on saving.
std::string settingsText(const Settings& s) {
    return "disc=" + s.disc + "\nfullscreen=" + (s.fullscreen ? "1" : "0") + "\nwindow=" + std::to_string(s.windowWidth) +
           "x" + std::to_string(s.windowHeight) + "\nwidescreen=" + (s.widescreen ? "1" : "0") +
           "\nframerate=" + (s.sixtyFps ? "60" : "auto") + "\nvolume=" + std::to_string(s.volume) +
           "\ndiscloading=" + (s.instantDisc ? "instant" : "console") + "\n";
}

// Keeps each key=value line in file order, known or not, so that writing the file back preserves
// entries the launcher does not use. Lines without '=' are dropped.
CoopLines readCoopLines(const std::string& text) {
    CoopLines lines;
    for (const std::string& line : textLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return lines;
}

// The first match wins, and an empty value counts as found: the line "name=" gives an empty
// string, not the fallback.
std::string coopLookup(const CoopLines& lines, const std::string& key, const std::string& fallback) {
    for (const auto& [k, v] : lines)
        if (k == key) return v;
    return fallback;
}

// Changes the first match, the same one coopLookup returns, and leaves it in its place.
void coopSet(CoopLines& lines, const std::string& key, const std::string& value) {
    for (auto& [k, v] : lines)
        if (k == key) {
            v = value;
            return;
        }
    lines.emplace_back(key, value);
}

std::string coopText(const CoopLines& lines) {
    std::string text;
    for (const auto& [k, v] : lines) text += k + "=" + v + "\n";
    return text;
}

std::filesystem::path findGameFolder(const std::filesystem::path& currentFolder,
                                     const std::filesystem::path& programFolder) {
    namespace fs = std::filesystem;
    // The program folder ends in a separator: its parent is the folder above it.
    const fs::path program = programFolder.has_filename() ? programFolder : programFolder.parent_path();
    // The order sets the priority: the current folder, the program's own, then the one above it. A
    // settings file or a saves folder marks a folder as the one in use.
    for (const fs::path& candidate : {currentFolder, programFolder, program.parent_path()}) {
        if (candidate.empty()) continue;
        std::error_code ec;
        // symlink_status does not follow links, so a settings file that is a link counts even when
        // its target is missing.
        if (fs::exists(fs::symlink_status(candidate / kSettingsFile, ec)) || fs::is_directory(candidate / "saves", ec))
            return candidate;
    }
    return programFolder;
}

std::filesystem::path findGameFolder(const std::filesystem::path& programFolder) {
    std::error_code ec;
    // If the current folder can't be found the path comes back empty, and the search skips it.
    return findGameFolder(std::filesystem::current_path(ec), programFolder);
}

// With no file the text is empty and the settings keep the values they had.
void App::loadSettings() { readSettingsText(fileText(gameFolder / kSettingsFile), settings); }

// Written beside the old file and renamed over it: a crash or a full disk never leaves an
// empty one. A failure leaves the old file and is not reported.
void App::saveSettings(const std::filesystem::path& path) { platform::writeFileAtomic(path.string(), settingsText(settings)); }

void App::loadCoop() {
    // The whole set of lines is kept, because startCoop later changes two of them and writes all
    // of them back.
    coopLines = readCoopLines(fileText(gameFolder / kCoopFile));
    coopName = coopLookup(coopLines, "name", coop::defaultName());
    coopCode = coopLookup(coopLines, "last_code", "");
    goTo(Screen::Coop, 0);
}

void App::writeCoop() { platform::writeFileAtomic((gameFolder / kCoopFile).string(), coopText(coopLines)); }

void App::startCoop(bool host, const std::string& code) {
    // Only joining stores the code, so hosting leaves the last joined one on file for next time.
    if (!host) coopSet(coopLines, "last_code", code);
    coopSet(coopLines, "name", coopName);
    writeCoop();
    relay.start(host, code, coopName, coop::relayEndpointOf(coopLookup(coopLines, "relay", "")));
}

}  // namespace launcher
