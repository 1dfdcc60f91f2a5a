// A test case in a fresh temporary folder that is the game folder (the working folder), with
// small helpers for its files. Mods change files only in the save, temporary and mods folders,
// so the temporary folder "temp" is made too.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_folder.h"

namespace modhost_test {

class GameFolder : public ::testing::Test {
protected:
    zprxtest::TemporaryFolder game{"zprx-modhost"};
    std::filesystem::path folder = game.path(), before;
    void SetUp() override {
        before = std::filesystem::current_path();
        std::filesystem::create_directories(folder / "temp");
        std::filesystem::current_path(folder);
    }
    void TearDown() override { std::filesystem::current_path(before); }
    static void file(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
    static std::string contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace modhost_test
