// Menu tests run in an empty working folder (every setter saves the settings files) with the
// settings at their defaults.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../common/settings_folder.h"
#include "runtime/settings/settings.h"

namespace menu_fixture {

namespace fs = std::filesystem;

using MenuTest = zprxtest::SettingsFolderTest;

}  // namespace menu_fixture
