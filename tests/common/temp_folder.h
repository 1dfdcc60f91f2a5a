// A fresh folder of the test's own below the system's temporary folder, removed with
// everything in it at the end.
#pragma once
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace zprxtest {

class TemporaryFolder {
public:
    // Named <prefix>-<random hex>; a name another run holds already is passed over.
    explicit TemporaryFolder(const std::string& prefix = "zprx-test") {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[20];
            std::snprintf(suffix, sizeof suffix, "-%08x%08x", random(), random());
            std::filesystem::path candidate = base / (prefix + suffix);
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no fresh temporary folder in " + base.string());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zprxtest
