// zprx-build-module: compiles and links a game module from generated sources with the
// launcher's flags. Usage: zprx-build-module -o <module.so> [-I dir]... [-j N] [-O level] sources...
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/setup/module_build.h"
#include "platform/platform.h"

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
        else set.sources.push_back(a);
    }
    if (set.output.empty() || set.sources.empty()) {
        std::fprintf(stderr, "usage: zprx-build-module -o <module.so> [-I dir]... [-j N] [-O level] sources...\n");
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
