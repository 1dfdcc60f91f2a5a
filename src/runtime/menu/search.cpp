/*
 * Collects the rows for one frame, from a search over the tabs or from the chosen page. Search
 * results and generated groups go into the store first, because the rows hold pointers into them;
 * refilling the store ends the use of the rows made from it before. A page with fixed groups
 * yields rows that point into tabs instead, so tabs must outlive them.
 */
#include "runtime/menu/search.h"

namespace rt::menu {

std::vector<Row> buildRows(const std::vector<Tab>& tabs, s32 tab, s32 section, const std::string& search,
                           RowStore& store) {
    std::vector<Row> rows;
    if (!search.empty()) {
        const std::string q = toLower(search);
        store.results.clear();
        for (const Tab& t : tabs)
            for (const Section& s : t.sections) {
                Group found{t.name + "  >  " + s.title, {}};
                for (const Group& g : s.groups)
                    for (const Item& it : g.items) {
                        if (it.kind == kText) continue;
                        if (toLower(it.label).find(q) != std::string::npos ||
                            toLower(it.help).find(q) != std::string::npos)
                            found.items.push_back(it);
                    }
                // Hidden items may be among the matches; appendRows drops them, and the heading
                // too if none is left to show.
                if (!found.items.empty()) store.results.push_back(std::move(found));
            }
        appendRows(rows, store.results);
        return rows;
    }
    // An index outside the tabs or sections gives no rows.
    if (tab < 0 || tab >= static_cast<s32>(tabs.size())) return rows;
    const auto& sections = tabs[static_cast<size_t>(tab)].sections;
    if (section < 0 || section >= static_cast<s32>(sections.size())) return rows;
    const Section& s = sections[static_cast<size_t>(section)];
    if (s.makeGroups) {
        store.generated = s.makeGroups();
        appendRows(rows, store.generated);
    } else {
        appendRows(rows, s.groups);
    }
    return rows;
}

}  // namespace rt::menu
