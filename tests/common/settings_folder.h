// A test that runs in an empty working folder of its own, with the settings record at its
// defaults, and returns to the old folder afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/settings/settings.h"

namespace zprxtest {

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zprx-settings-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        rt::settings() = rt::GameSettings{};
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, old_;
};

}  // namespace zprxtest
