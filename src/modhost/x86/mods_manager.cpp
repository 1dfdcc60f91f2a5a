// The mods manager: finds the enabled mods of the mods folder, hands the bridge its files,
// starts each mod's DLL in path order and registers each mod's replacement game files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "modhost/bridge/boot.h"
#include "modhost/win/paths.h"
#include "modhost/x86/mod_ini.h"
#include "modhost/x86/mod_loader.h"
#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/mods/mods.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::set<std::string>> readEnabledList(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return mh::parseEnabledList(text.str());
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The folders of dir that are mods (a folder, links followed, holding "mod.ini") and enabled,
// sorted by their bytes. An entry whose status can't be read is skipped.
std::vector<std::string> enabledModFolders(const fs::path& dir, const std::optional<std::set<std::string>>& enabled) {
    std::vector<std::string> kept;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& folder = it->path();
        std::error_code statusError;
        if (!it->is_directory(statusError) || !fs::exists(folder / "mod.ini", statusError)) continue;
        if (enabled && !enabled->contains(folder.filename().string())) continue;
        kept.push_back(folder.string());
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

}  // namespace

void loadMods() {
    const char* setting = platform::getEnv("ZPR_MODS");
    const fs::path dir = setting ? setting : "mods";
    if (!isFolder(dir)) return;
    const auto enabled = readEnabledList(dir / "enabled.txt");
    const std::vector<std::string> folders = enabledModFolders(dir, enabled);
    mh::setPathRoots(dir.string());
    mh::loadBridgeFiles();
    int index = 0;
    for (const std::string& folder : folders) {
        mh::addModFolderRoot(folder);
        const mh::ModIni ini = mh::readModIni(folder + "/mod.ini");
        const std::string folderName = fs::path(folder).filename().string();
        const std::string name = mh::iniValue(ini, "Name", folderName);
        const std::string dllFile = mh::iniValue(ini, "DLLFile", "");
        const char* code = "";
        if (!dllFile.empty())
            code = mh::loadMod(folder, name, dllFile, index) ? ", code: DLL running" : ", code: DLL failed to start";
        const std::string files = folder + "/gd_PC";
        const bool hasFiles = isFolder(files);
        if (hasFiles) mh::g_replacementDirs.insert(mh::g_replacementDirs.begin(), files);
        rt::logPrintf("[mods] %s (%s)%s%s\n", name.c_str(), folderName.c_str(), hasFiles ? ", files" : "", code);
        ++index;
    }
}
