// A test case in a fresh temporary folder that is the game folder (the working folder), with
// small helpers for its files. Mods change files only in the save, temporary and mods folders,
// so the temporary folder "temp" is made too.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace modhost_test {

class GameFolder : public ::testing::Test {
protected:
    std::filesystem::path folder, before;
    void SetUp() override {
        before = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("zprx-modhost-" + std::to_string(platform::currentProcessId()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "temp");
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(folder);
    }
    static void file(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
    static std::string contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace modhost_test
