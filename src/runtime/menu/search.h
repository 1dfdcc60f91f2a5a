// The rows of one overlay frame: the current page's, or every matching item of every tab
// while the search box holds text.
#pragma once
#include <string>
#include <vector>

#include "runtime/menu/model.h"

namespace rt::menu {

// Groups the rows point into (search results, or a section's generated groups); kept until
// the next frame rebuilds them.
struct RowStore {
    std::vector<Group> results;
    std::vector<Group> generated;
};

// With a search text: for each tab and section, a group titled "tab  >  section" with the
// copied items (text items excepted) whose lower-cased label, or else help, holds the
// lower-cased text. Without: the rows of the current section.
std::vector<Row> buildRows(const std::vector<Tab>& tabs, s32 tab, s32 section, const std::string& search,
                           RowStore& store);

}  // namespace rt::menu
