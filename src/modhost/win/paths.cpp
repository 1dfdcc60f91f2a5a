// The mapping of mods' Windows names to host paths, the replacement tables, the emulated
// absolute names and the search-pattern rules. Letters are folded in ASCII only.
#include "modhost/win/paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "modhost/x86/host.h"

namespace mh {

std::map<std::string, std::string> g_fileReplacements;
std::vector<std::string> g_replacementDirs;

namespace {

namespace fs = std::filesystem;

constexpr char kGameFolder[] = "C:\\ZPRX";
constexpr char kSaveFolder[] = "saves/pc/SAVEDATA";
constexpr char kDiscFolder[] = "orig/disc/";

std::string withSlashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string withBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool startsFolded(const std::string& lowered, size_t atLeast, const char* prefix) {
    return lowered.size() >= atLeast && lowered.starts_with(prefix);
}

// Windows drops the dots and blanks that end a part of a name ("mods\a." names "mods\a"): the
// name is held to that rule before it is mapped, so the path the confinement checks is the
// path a file call opens. A part of dots and blanks only (but "." and "..") stays as given,
// for the confinement to refuse.
std::string withoutTrailingDots(const std::string& name) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        const size_t last = part.find_last_not_of(". ");
        if (part != "." && part != ".." && last != std::string::npos) part.erase(last + 1);
        out += part;
        if (end == name.size()) return out;
        out += '/';
        start = end + 1;
    }
}

}  // namespace

std::string inGameFolder(const std::string& input) {
    std::string name = withoutTrailingDots(withSlashes(input));
    if (name.size() >= 7 && lowerAscii(name.substr(0, 7)) == "c:/zprx") {
        if (name.size() == 7) name = ".";
        else if (name[7] == '/') name = name.size() == 8 ? "." : name.substr(8);
    }
    while (name.size() >= 2 && name.starts_with("./")) name.erase(0, 2);
    return name;
}

std::string mapModPath(const std::string& input) {
    const std::string name = inGameFolder(input);
    const std::string lowered = lowerAscii(name);
    if (startsFolded(lowered, 23, "resource/gd_pc/savedata")) {
        std::error_code ignored;
        fs::create_directories(kSaveFolder, ignored);
        return kSaveFolder + name.substr(23);
    }
    if (startsFolded(lowered, 15, "resource/gd_pc/")) {
        const std::string rest = name.substr(15);
        if (std::string replacement = resolveReplacement(rest); !replacement.empty()) return replacement;
        std::error_code ignored;
        if (fs::exists(kDiscFolder + rest, ignored)) return kDiscFolder + rest;
    }
    return name;
}

std::string resolveReplacement(const std::string& name) {
    if (const auto found = g_fileReplacements.find(normalizeGamePath(name)); found != g_fileReplacements.end())
        return found->second;
    for (const std::string& dir : g_replacementDirs) {
        const std::string path = dir + "/" + withSlashes(name);
        std::error_code ignored;
        if (fs::is_regular_file(path, ignored)) return path;
    }
    return {};
}

std::string normalizeGamePath(const std::string& name) {
    std::string key = lowerAscii(withSlashes(name));
    const size_t first = key.find_first_not_of('/');
    key.erase(0, first == std::string::npos ? key.size() : first);
    if (key.starts_with("resource/gd_pc/")) key.erase(0, 15);
    return key;
}

void addFileReplacement(const std::string& name, const std::string& target) {
    if (target.empty()) g_fileReplacements.erase(normalizeGamePath(name));
    else g_fileReplacements[normalizeGamePath(name)] = target;
}

std::string fullPathName(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return name;
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return "C:" + name;
    return withBackslashes(std::string(kGameFolder) + "\\" + name);
}

std::string crtFullPath(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return name;
    return withBackslashes(std::string(kGameFolder) + "\\" + name);
}

std::pair<std::string, std::string> splitFindPattern(const std::string& input) {
    const std::string pattern = withSlashes(input);
    const size_t slash = pattern.rfind('/');
    std::pair<std::string, std::string> parts =
        slash == std::string::npos ? std::pair{std::string("."), pattern} : std::pair{pattern.substr(0, slash), pattern.substr(slash + 1)};
    if (parts.second == "*.*") parts.second = "*";
    return parts;
}

// Greedy with one point to go back to, the last star: linear in practice, never exponential
// however many stars a mod's pattern holds.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace mh
