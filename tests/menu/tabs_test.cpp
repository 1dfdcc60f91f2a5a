// The menu's tree at the default settings, its visibility rules, the Cheats tab from a cheat
// list, search over the whole tree and the folder URLs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "menu_fixture.h"
#include "runtime/menu/search.h"
#include "runtime/menu/tabs.h"
#include "runtime/patches/cheats.h"

namespace {

using namespace rt;
using namespace rt::menu;
using Tabs = menu_fixture::MenuTest;

// Label and value text of every row of a page, headings as "# title".
std::vector<std::string> page(const std::vector<Tab>& tabs, s32 tab, s32 section, const std::string& search = "") {
    // The store is handed to buildRows and stays alive while the rows are read; what leaves this
    // function is plain strings, so callers can compare pages after settings change.
    RowStore store;
    std::vector<std::string> out;
    // A row without an item is a heading. An action or text row has an empty value and so ends in
    // a bare "=", as in "Open Game Folder=".
    for (const Row& r : buildRows(tabs, tab, section, search, store))
        out.push_back(r.item ? r.item->label + "=" + valueText(*r.item) : "# " + r.heading);
    return out;
}

// Returns the first item with this exact label, in tree order. It does not ask whether the item is
// visible, so a test can reach hidden ones too. The reference points into the tabs passed in,
// which must outlive it.
const Item& find(const std::vector<Tab>& tabs, const std::string& label) {
    for (const Tab& t : tabs)
        for (const Section& s : t.sections)
            for (const Group& g : s.groups)
                for (const Item& it : g.items)
                    if (it.label == label) return it;
    // There is no item to return a reference to, so a mistyped or renamed label ends the test with
    // its name in the message.
    throw std::runtime_error("no item " + label);
}

TEST_F(Tabs, DefaultTreeShowsTheDefaults) {
    // The cheat list is kept between this call and buildTabs, which takes no arguments. Setting it
    // first keeps an earlier test's cheats out of the tree.
    setCheatList({});
    const auto tabs = buildTabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].name, "Settings");
    EXPECT_EQ(tabs[1].name, "Cheats");
    EXPECT_EQ(tabs[2].name, "Network");
    std::vector<std::string> titles;
    for (const Section& s : tabs[0].sections) titles.push_back(s.title);
    // The order matters as well as the names: page() picks sections by index, so 2 means Graphics
    // below.
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Display", "Graphics", "Audio", "Controls"}));

    EXPECT_EQ(page(tabs, 0, 0), (std::vector<std::string>{"# Menu Settings", "Menu Background Opacity=85 %", "# Files",
                                                           "Open Game Folder=", "Open Logs Folder="}));
    EXPECT_EQ(page(tabs, 0, 1), (std::vector<std::string>{"# Display", "Fullscreen=Off", "Window Size=1280 x 720",
                                                           "Widescreen=On"}));
    EXPECT_EQ(page(tabs, 0, 2),
              (std::vector<std::string>{"# Picture", "Internal Resolution=Match Window", "Anisotropic Filtering=16x",
                                        "# Frame Rate", "In-between Frames=On", "VSync=On", "Frame Rate Limit=Display Rate",
                                        "Show FPS=Off"}));
    EXPECT_EQ(page(tabs, 0, 3), (std::vector<std::string>{"# Volume", "Master Volume=100 %"}));
    const auto controls = page(tabs, 0, 4);
    ASSERT_EQ(controls.size(), 7u);
    EXPECT_EQ(controls[1], "Stick: W A S D.  C-Stick: I J K L.=");
    EXPECT_EQ(controls[5], "# Keys");
    EXPECT_TRUE(tabs[0].sections[4].help.empty());

    for (const Section& s : tabs[2].sections) {
        EXPECT_TRUE(s.groups.empty()) << s.title;
        EXPECT_TRUE(static_cast<bool>(s.customDraw)) << s.title;
        EXPECT_FALSE(s.help.empty()) << s.title;
    }
}

TEST_F(Tabs, ValuesAndVisibilityFollowTheSettings) {
    setCheatList({});
    // The tree is built once. Values and visibility are worked out when asked for, so the same
    // tabs follow each change below.
    const auto tabs = buildTabs();
    // 3 is not among the choices, so the first one, Off, is shown, and a step up from there stores
    // 2.
    settings().anisotropy = 3;
    EXPECT_EQ(valueText(find(tabs, "Anisotropic Filtering")), "Off");
    stepItem(find(tabs, "Anisotropic Filtering"), 1);
    EXPECT_EQ(settings().anisotropy, 2);

    settings().fpscap = 240;
    stepItem(find(tabs, "Frame Rate Limit"), 1);
    EXPECT_EQ(settings().fpscap, 0);
    // In-between Frames starts On, so this turns it off. The page had 8 rows, two of them
    // headings, and loses one.
    stepItem(find(tabs, "In-between Frames"), 1);
    EXPECT_EQ(page(tabs, 0, 2).size(), 7u);   // the limit is hidden

    stepItem(find(tabs, "Show FPS"), 1);
    EXPECT_EQ(page(tabs, 0, 2).back(), "FPS Position=Top Right");

    // One item drives two settings: a step writes width and height together.
    stepItem(find(tabs, "Window Size"), 1);
    EXPECT_EQ(settings().width, 1600);
    EXPECT_EQ(settings().height, 900);
    settings().width = 1000;   // a size not in the list shows as the first
    EXPECT_EQ(valueText(find(tabs, "Window Size")), "1280 x 720");
    // 1000 x 900 counts as the first entry, so a step back wraps to the last, 1440 x 1080.
    stepItem(find(tabs, "Window Size"), -1);
    EXPECT_EQ(settings().width, 1440);
    EXPECT_EQ(settings().height, 1080);
    stepItem(find(tabs, "Fullscreen"), 1);
    EXPECT_EQ(page(tabs, 0, 1), (std::vector<std::string>{"# Display", "Fullscreen=On", "Widescreen=On"}));
}

TEST_F(Tabs, CheatsTabGroupsByCategoryAndSavesAtOnce) {
    setCheatList({{"Lives", "Counters", "Nine lives.", {}},
                  {"Jump", "Abilities", "Jump higher.", {}},
                  {"Rings", "Counters", "All the rings.", {}}});
    const auto tabs = buildTabs();
    const Tab& cheats = tabs[1];
    // Three cheats give two sections, in order of first appearance: Counters comes before
    // Abilities, and Rings joins Lives although Jump stands between them.
    ASSERT_EQ(cheats.sections.size(), 2u);
    EXPECT_EQ(cheats.sections[0].title, "Counters");
    EXPECT_EQ(page(tabs, 1, 0), (std::vector<std::string>{"# Counters", "Lives=Off", "Rings=Off"}));
    const Item& rings = find(tabs, "Rings");
    EXPECT_EQ(rings.help, "All the rings.");
    stepItem(rings, 1);
    stepItem(find(tabs, "Lives"), 1);
    // Rings was switched on first, but the set is sorted, so the file lists Lives before Rings.
    EXPECT_EQ(settings().cheats, (std::set<std::string>{"Lives", "Rings"}));
    // Opens the file anew on each call, so every check sees what the latest step wrote.
    auto fileText = [] {
        std::ifstream in("settings.ini");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_NE(fileText().find("cheats=Lives|Rings\n"), std::string::npos);
    stepItem(rings, 1);
    // The line end in the pattern matters: without it, "cheats=Lives" would also match the earlier
    // "cheats=Lives|Rings".
    EXPECT_NE(fileText().find("cheats=Lives\n"), std::string::npos);
}

TEST_F(Tabs, Search) {
    setCheatList({});
    const auto tabs = buildTabs();
    // Results are headed by tab and section instead of group title. Fullscreen has the word in
    // neither label nor value; it is found through its help.
    const std::vector<std::string> window = {"# Settings  >  Display", "Fullscreen=Off", "Window Size=1280 x 720",
                                             "# Settings  >  Graphics", "Internal Resolution=Match Window"};
    EXPECT_EQ(page(tabs, 2, 0, "window"), window);   // also on a custom-drawn page
    EXPECT_EQ(page(tabs, 0, 0, "WINDOW"), window);
    // Searching respects visibility: fullscreen hides Window Size here as it does on its own page.
    settings().fullscreen = true;
    EXPECT_EQ(page(tabs, 0, 0, "window"), (std::vector<std::string>{"# Settings  >  Display", "Fullscreen=On",
                                                                      "# Settings  >  Graphics",
                                                                      "Internal Resolution=Match Window"}));
    // Brings Window Size back for the count below: 3 items in General, 3 in Display, 6 in Graphics
    // and 1 in Audio make 13.
    settings().fullscreen = false;
    EXPECT_TRUE(page(tabs, 0, 0, "zzz no such thing").empty());
    // The Controls texts never match, and the Network pages have nothing to give.
    EXPECT_TRUE(page(tabs, 0, 0, "C-Stick").empty());
    EXPECT_TRUE(page(tabs, 0, 0, "Discord").empty());
    // A blank matches every item whose label or help holds one.
    const auto blank = page(tabs, 0, 0, " ");
    size_t items = 0;
    for (const std::string& r : blank) items += r[0] != '#';
    EXPECT_EQ(items, 13u);   // all but the hidden FPS Position
    // Non-ASCII letters compare exactly.
    EXPECT_EQ(toLower("ÉCRAN Ab"), "Écran ab");
}

TEST_F(Tabs, SearchResultsActOnTheSameSetting) {
    setCheatList({});
    const auto tabs = buildTabs();
    RowStore store;
    const auto rows = buildRows(tabs, 0, 0, "vsync", store);
    // One heading and one item; stopping here on any other size protects the access to rows[1].
    ASSERT_EQ(rows.size(), 2u);
    stepItem(*rows[1].item, 1);
    EXPECT_FALSE(settings().vsync);
}

TEST(MenuFolders, UrlOfAFolder) {
    EXPECT_EQ(folderUrl("/home/player/game/logs"), "file:///home/player/game/logs");
    // Backslashes turn into slashes, and a drive path gets the third slash that "/home" brings
    // along itself.
    EXPECT_EQ(folderUrl("D:\\Games\\X"), "file:///D:/Games/X");
    EXPECT_EQ(folderUrl("/a b/c"), "file:///a b/c");   // no escaping
}

}  // namespace
