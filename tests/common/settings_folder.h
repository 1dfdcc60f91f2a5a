// A test that runs in an empty working folder of its own, with the settings record at its
// defaults, and returns to the old folder afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_folder.h"
#include "runtime/settings/settings.h"

namespace zprxtest {

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.path();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        rt::settings() = rt::GameSettings{};
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
    }
    TemporaryFolder folder_{"zprx-settings"};
    std::filesystem::path dir_, old_;
};

}  // namespace zprxtest
