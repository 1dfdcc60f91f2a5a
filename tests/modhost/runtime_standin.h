// What the mod host needs of the runtime, for the tests: a 32 MiB game memory and a log that
// keeps its lines.
#pragma once
#include <string>
#include <vector>

namespace modhost_test {

// Every line logged so far, in order.
std::vector<std::string>& loggedLines();
// How many logged lines contain the text.
int countLogged(const std::string& text);

}  // namespace modhost_test
