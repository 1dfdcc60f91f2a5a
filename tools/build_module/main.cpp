// zprx-build-module: compiles and links a game module from generated sources with the
// launcher's flags. Usage:
//   zprx-build-module -o <module.so> [-I dir]... [-j N] [-O level] [--baseline] [--windows zprx.lib] [--dir <folder>] sources...
// --dir compiles every .cpp of a generated source set's folder, with the folder on the
// include path, as the launcher does with its work folder. --baseline builds for any x86-64
// processor, as the launcher does on one without x86-64 level 3. --windows builds zprx_game.dll
// for Windows x64, linked against the runtime's import library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/setup/module_build.h"
#include "platform/platform.h"

namespace {

void addFolder(const std::string& dir, launcher::ModuleSources& set) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".cpp") found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    set.sources.insert(set.sources.end(), found.begin(), found.end());
    set.includeDirs.push_back(dir);
}

}  // namespace

int main(int argc, char** argv) {
    launcher::ModuleSources set;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "-o" && hasValue) set.output = argv[++i];
        else if (a == "-I" && hasValue) set.includeDirs.push_back(argv[++i]);
        else if (a == "-j" && hasValue) jobs = static_cast<unsigned>(std::stoul(argv[++i]));
        else if (a == "-O" && hasValue) set.optimization = std::string("-O") + argv[++i];
        else if (a == "--dir" && hasValue) addFolder(argv[++i], set);
        else if (a == "--baseline") set.forX86_64v3 = false;
        else if (a == "--windows" && hasValue) set.windowsImportLibrary = argv[++i];
        else set.sources.push_back(a);
    }
    if (set.output.empty() || set.sources.empty()) {
        std::fprintf(stderr, "usage: zprx-build-module -o <module.so> [-I dir]... [-j N] [-O level] [--baseline] [--windows zprx.lib] [--dir <folder>] sources...\n");
        return 2;
    }
    set.objectDir = set.output + ".obj";
    std::string programDir = std::filesystem::path(platform::executablePath()).parent_path().string();
    std::string error;
    if (!launcher::buildModule(launcher::findModuleToolchain(programDir), set, jobs, error)) {
        std::fprintf(stderr, "zprx-build-module: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
