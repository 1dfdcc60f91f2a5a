// The mods folder read into the Mods screen's list, and the enabled list written back when a
// mod is switched. enabled.txt is read the way the runtime's mods manager reads it: without
// the file every mod is on, and each line loses blanks, tabs and CRs at both ends.
#include <algorithm>
#include <fstream>
#include <set>

#include "launcher/app/app.h"
#include "launcher/app/text.h"

namespace launcher {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEnabledFile = "enabled.txt";

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The text's lines, one trailing CR removed from each, empty ones skipped.
std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

void readModIni(const fs::path& file, ModEntry& mod) {
    std::ifstream in(file, std::ios::binary);
    for (const std::string& line : linesOf(in)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        const std::string value = line.substr(eq + 1);
        if (key == "name") mod.name = value;
        else if (key == "author") mod.author = value;
        else if (key == "description") mod.description = value;
    }
}

}  // namespace

std::vector<ModEntry> App::scanMods(const fs::path& modsFolder) {
    std::ifstream enabledFile(modsFolder / kEnabledFile, std::ios::binary);
    const bool everyModOn = !enabledFile;
    std::set<std::string> enabled;
    for (const std::string& line : linesOf(enabledFile)) enabled.insert(trimmed(line));
    std::vector<ModEntry> mods;
    std::error_code ec;
    for (fs::directory_iterator it(modsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError) || !fs::exists(it->path() / "mod.ini", typeError)) continue;
        ModEntry mod;
        mod.folder = pathToUtf8(it->path().filename());
        mod.name = mod.folder;
        readModIni(it->path() / "mod.ini", mod);
        mod.enabled = everyModOn || enabled.count(mod.folder) != 0;
        mods.push_back(std::move(mod));
    }
    std::sort(mods.begin(), mods.end(), [](const ModEntry& a, const ModEntry& b) { return a.folder < b.folder; });
    return mods;
}

void App::switchMod(std::size_t index) {
    if (index >= mods.size()) return;
    mods[index].enabled = !mods[index].enabled;
    std::string text;
    for (const ModEntry& mod : mods)
        if (mod.enabled) text += mod.folder + "\n";
    const fs::path file = gameFolder / "mods" / kEnabledFile;
    if (platform::writeFileAtomic(file.string(), text)) return;
    // The runtime would read the old list: the switch goes back, and the player hears why.
    mods[index].enabled = !mods[index].enabled;
    setNotice("Couldn't save the mods list: couldn't write " + pathToUtf8(file));
}

}  // namespace launcher
