// Confinement of the paths mod code hands to file calls: a mod reads only inside the game's
// folder and the mods folder, and changes files only inside the mods folder, the PC save
// folder and the temporary folder. Device names, alternate streams, other drives and network
// names are refused whatever they would resolve to.
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "modhost/win/paths.h"
#include "modhost/x86/host.h"
#include "platform/platform.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

namespace fs = std::filesystem;

struct Roots {
    bool set = false;
    fs::path game, mods, saves, temp, disc;
    std::vector<fs::path> modFolders;
};
Roots g_roots;

// Absolute, normalised, with every link of the part that exists resolved, in the system's
// own separators.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::path() : full.make_preferred();
}

void ensureRoots() {
    if (!g_roots.set) setPathRoots("mods");
}

bool sameFolded(const std::string& a, const std::string& b) { return lowerAscii(a) == lowerAscii(b); }

// Two parts of resolved paths name the same item: on a file system that ignores case (the
// drive letter's too), whatever their ASCII case.
bool samePart(const fs::path& a, const fs::path& b) {
    return platform::kNamesIgnoreCase ? sameFolded(a.string(), b.string()) : a == b;
}

bool inside(const fs::path& p, const fs::path& root, bool orRoot) {
    if (root.empty()) return false;
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end(), samePart);
    return r == root.end() && (orRoot || q != p.end());
}

// CON, NUL, COM1 and the other names Windows gives to devices, in any folder and with any
// extension.
bool deviceName(const std::string& part) {
    static constexpr std::array<const char*, 6> kNames = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    std::string stem = lowerAscii(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (std::find(kNames.begin(), kNames.end(), stem) != kNames.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// A part of dots and blanks only, but "." and "..": Windows would drop what ends it, leaving
// nothing of it or a ".." the checks did not see.
bool onlyDots(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find_first_not_of(". ") == std::string::npos;
}

bool hostileSyntax(const std::string& path) {
    if (path.find(':') != std::string::npos || path.starts_with("//")) return true;   // drives, streams, \\?\ and \\server
    for (const auto& part : fs::path(path))
        if (deviceName(part.string()) || onlyDots(part.string())) return true;
    return false;
}

// The path with each missing part replaced by the one entry of its folder that differs from it
// only in ASCII case, as Windows would find it. Parts after one that is not found stay as given.
fs::path withFoundCase(const fs::path& path) {
    fs::path found;
    bool searching = true;
    for (const auto& part : path) {
        fs::path next = found / part;
        std::error_code ec;
        if (searching && !fs::exists(next, ec) && part != "." && part != "..") {
            fs::path only;
            int matches = 0;
            for (const auto& entry : fs::directory_iterator(found.empty() ? fs::path(".") : found, ec)) {
                if (sameFolded(entry.path().filename().string(), part.string())) {
                    only = entry.path().filename();
                    ++matches;
                }
            }
            if (matches == 1) next = found / only;
            else searching = false;
        }
        found = std::move(next);
    }
    return found;
}

bool allowed(const fs::path& p, PathUse use) {
    const Roots& r = g_roots;
    const bool inMods = inside(p, r.mods, false) ||
                        std::any_of(r.modFolders.begin(), r.modFolders.end(), [&](const fs::path& m) { return inside(p, m, false); });
    if (use == PathUse::Read) return inMods || inside(p, r.game, true) || inside(p, r.mods, true);
    if (inside(p, r.disc, true)) return false;
    return inMods || inside(p, r.saves, true) || inside(p, r.temp, true);
}

void logRefusal(const std::string& name, PathUse use) {
    static int lines = 0;
    if (lines < 50 && ++lines)
        rt::logPrintf("[modhost] %s may not %s \"%s\" (outside the game's and the mods' folders)\n", host().modName.c_str(),
                      use == PathUse::Read ? "read" : "change", name.c_str());
}

}  // namespace

void setPathRoots(const std::string& modsFolder) {
    std::error_code ec;
    const fs::path game = resolved(fs::current_path(ec));
    g_roots = {true, game, resolved(modsFolder), resolved(game / "saves/pc/SAVEDATA"), resolved(game / "temp"),
               resolved(game / "orig/disc"), {}};
}

void addModFolderRoot(const std::string& folder) {
    ensureRoots();
    g_roots.modFolders.push_back(resolved(folder));
}

std::optional<std::string> confinedModPath(const std::string& name, PathUse use) {
    ensureRoots();
    // The mod's own name is held to the syntax rules; what the mapping puts in its place (a
    // replacement file, the disc's copy) is a host path, a drive letter included.
    if (!hostileSyntax(inGameFolder(name))) {
        const fs::path full = resolved(withFoundCase(mapModPath(name)));
        if (!full.empty() && allowed(full, use)) return full.string();
    }
    logRefusal(name, use);
    return std::nullopt;
}

}  // namespace mh
