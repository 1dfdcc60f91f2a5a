// Menu tests run in an empty working folder (every setter saves the settings files) with the
// settings at their defaults.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/settings/settings.h"

namespace menu_fixture {

namespace fs = std::filesystem;

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zprx-menu-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        old_ = fs::current_path();
        fs::current_path(dir_);
        rt::settings() = rt::GameSettings{};
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

}  // namespace menu_fixture
