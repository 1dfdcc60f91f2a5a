// A game module record over the interpreter's PowerPC fixtures: their code loaded into
// guest memory, one table row per function symbol, and stand-ins for the translated
// functions that honour the override flags as translated code does.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules.h"

namespace interp_fixture {

using rt::u32;

// Address of a fixture symbol; fails the test when there is none.
u32 sym(const std::string& name);
// Override slot of a fixture function.
u32 slot(const std::string& name);
// The function's flag as translated code reads it.
bool flagged(const std::string& name);

// Names of the fixture functions entered through their table entry, in order.
extern std::vector<std::string> g_entered;
// A host body standing in for a function's translation; without one, the stand-in
// interprets the guest code (what the translation would compute).
void setTranslated(const std::string& name, std::function<void(rt::Ctx&)> body);

// The REL module id of the fixture's one REL row: its function lies over ret_one's code.
inline constexpr u32 kRelId = 9;
inline constexpr u32 kRelFunc = 1u << 24;   // section 1, offset 0
void linkRel(bool linked);

// Installs the module and guest memory once per process; clears every run-time change
// (patches, overrides, flags, the call log, stand-ins) before each test.
class InterpTest : public ::testing::Test {
protected:
    void SetUp() override;
    rt::Ctx c;
};

}  // namespace interp_fixture
