// The menu's whole content: the Settings, Cheats and Network tabs.
#pragma once
#include <string>
#include <vector>

#include "runtime/menu/model.h"

namespace rt::menu {

// The tree, bound to rt::settings(), the cheat list and the co-op pages.
std::vector<Tab> buildTabs();

// The file URL of a folder: "file://", a "/" unless the absolute path starts with one, then
// the path with "\" turned into "/", unescaped.
std::string folderUrl(const std::string& absolutePath);
// Shows a folder (relative to the working folder) in the desktop's file browser.
void openFolder(const std::string& path);

}  // namespace rt::menu
