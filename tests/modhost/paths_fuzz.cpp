// Any name a mod could pass, to read or to change (the first byte odd: to change): the confined path is refused or lies inside
// the folders that use allows, checked here by the roots' own text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "modhost/win/paths.h"
#include "runtime_standin.h"

namespace {

namespace fs = std::filesystem;

// A working folder with a mods folder, a disc folder and a link out of the mods folder; a
// fresh one per process, as the seed replays of several builds and the fuzzer run at once.
struct Folder {
    zprxtest::TemporaryFolder temp{"modhost_paths_fuzz"};
    fs::path root = temp.path();
    fs::path game, mods;
    Folder() {
        fs::create_directories(root / "game/mods/a/gd_PC/PRS");
        fs::create_directories(root / "game/orig/disc/PRS");
        fs::create_directories(root / "outside");
        std::ofstream(root / "game/orig/disc/PRS/A.prs") << "x";
        fs::create_directory_symlink(root / "outside", root / "game/mods/a/escape");
        fs::current_path(root / "game");
        mh::setPathRoots("mods");
        game = fs::canonical(root / "game");
        mods = game / "mods";
    }
};

bool under(const std::string& path, const fs::path& folder) {
    const std::string f = folder.string();
    return path == f || path.starts_with(f + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size == 0) return 0;
    const mh::PathUse use = data[0] & 1 ? mh::PathUse::Change : mh::PathUse::Read;
    const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
    modhost_test::loggedLines().clear();
    const auto path = mh::confinedModPath(name, use);
    if (!path) return 0;
    const bool ok = use == mh::PathUse::Read
                        ? under(*path, folder.game)
                        : under(*path, folder.mods) || under(*path, folder.game / "saves/pc/SAVEDATA") || under(*path, folder.game / "temp");
    if (!ok || under(*path, folder.root / "outside")) __builtin_trap();
    return 0;
}
