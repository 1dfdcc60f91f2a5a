// The settings files on arbitrary contents: the input is launcher.ini, a zero byte, then
// settings.ini. Loading, saving and loading again must give the same record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "runtime/settings/settings.h"

namespace {

bool sameScalars(const rt::GameSettings& a, const rt::GameSettings& b) {
    return a.fullscreen == b.fullscreen && a.width == b.width && a.height == b.height && a.widescreen == b.widescreen &&
           a.interp == b.interp && a.volume == b.volume && a.vsync == b.vsync && a.fpscap == b.fpscap &&
           a.internalres == b.internalres && a.anisotropy == b.anisotropy && a.showfps == b.showfps &&
           a.fpscorner == b.fpscorner && a.pauseunfocused == b.pauseunfocused && a.menuopacity == b.menuopacity &&
           a.cheats.size() == b.cheats.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The two files live in a working folder of their own; the fuzzer's own paths are
    // relative to the folder it was started in, which is restored before returning.
    // The folder is removed when the fuzzer exits.
    static const zprxtest::TemporaryFolder work("zprx-settings-fuzz");
    const std::filesystem::path& dir = work.path();
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::ofstream("launcher.ini", std::ios::binary) << input.substr(0, split);
    std::ofstream("settings.ini", std::ios::binary) << (split == std::string::npos ? "" : input.substr(split + 1));

    rt::settings() = rt::GameSettings{};
    rt::loadSettings();
    const rt::GameSettings loaded = rt::settings();
    rt::saveSettings();
    rt::settings() = rt::GameSettings{};
    rt::loadSettings();
    if (!sameScalars(loaded, rt::settings())) std::abort();
    std::filesystem::current_path(started);
    return 0;
}
