// One game module record for the unit tests of start-up, dispatch and host handlers, with
// guest memory behind it. Installed once per test program: the SDK name map is built once.
#pragma once
#include <string>
#include <vector>

#include "modules.h"

namespace boot_fixture {

// Guest functions of the fixture; each appends its name to the call log.
extern std::vector<std::string> g_calls;

// Installs the record and guest memory (once) and clears the call log and the hooks.
void install();

}  // namespace boot_fixture
