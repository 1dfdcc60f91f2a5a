// The three builders of item lists, shared by the screens' lists.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "launcher/app/app.h"

namespace launcher {

// A button: its id names its label image.
void addButton(std::vector<App::Item>& list, std::string id, std::function<void()> press, std::string help);
// A row with a label and a value that steps; pressing it steps forward unless it has a press
// of its own.
void addSetting(std::vector<App::Item>& list, std::string label, std::function<std::string()> value,
                std::function<void(int)> step, std::string help, std::function<void()> press = {});
// A row that does not step: a label, a value (empty shows none) and its own press, if any.
void addRow(std::vector<App::Item>& list, std::string label, std::function<std::string()> value, std::string help,
            std::function<void()> press);

}  // namespace launcher
