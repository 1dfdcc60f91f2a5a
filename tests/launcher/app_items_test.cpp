// The items of each screen as data: the lists by state, their rectangles, the operations and
// the input that drives them, the selection brought back into a shorter list and the bottom
// band's text.
#include "app_fixture.h"
#include "art_disc.h"
#include "common/read_file.h"

namespace {

namespace fs = std::filesystem;
using launcher::App;
using launcher::Screen;
using launcher::UpdateState;
using platform::Event;
using platform::EventKind;

// Items without an id, such as the settings rows, appear as empty strings, so the lists below show
// their number and place too.
std::vector<std::string> idsOf(const std::vector<App::Item>& list) {
    std::vector<std::string> ids;
    for (const App::Item& item : list) ids.push_back(item.id);
    return ids;
}

// "(none)" keeps an item that has no help function apart from one whose function returns an empty
// text, as both items do while no disc is chosen.
std::vector<std::string> helpsOf(const std::vector<App::Item>& list) {
    std::vector<std::string> helps;
    for (const App::Item& item : list) helps.push_back(item.help ? item.help() : "(none)");
    return helps;
}

using Ids = std::vector<std::string>;

class Items : public launchertest::AppTest {
protected:
    fs::path disc = dir / "disc.iso";

    // Until this is called, the disc path names no file. The ASSERT leaves only this helper, not
    // the test that called it.
    void useDisc() {
        launchertest::writeArtDisc(disc, 12, rt::kGameFontMinSize);
        app->settings.disc = disc.string();
        app->loadDisc();
        ASSERT_TRUE(app->discUsable());
    }

    // Passes the two states in directly, so a list can be checked for a build or an update that is
    // not actually running.
    std::vector<App::Item> listWith(const launcher::Setup::Status& build, const launcher::Updater::Status& update) {
        return app->itemsFor(build, update);
    }
};

TEST_F(Items, MainByDisc) {
    const launcher::Setup::Status build;
    EXPECT_EQ(idsOf(app->items()), (Ids{"choosedisc", "quit"}));
    EXPECT_EQ(helpsOf(app->items()), (Ids{"", ""}));
    useDisc();
    // Set by hand after loading, so the help of PLAY does not hang on what loading found out about
    // the module.
    app->needsBuild = false;
    EXPECT_EQ(idsOf(app->items()), (Ids{"play", "coop", "settings", "quit"}));
    EXPECT_EQ(helpsOf(app->items()),
              (Ids{"Start the game.",
                   "Play the story together online, each on your own screen. Co-op has its own save.",
                   "Display, frame rate, sound and disc options.", "Close the launcher."}));
    app->needsBuild = true;
    EXPECT_EQ(app->items()[0].help(),
              "Start the game. First the game is built from your disc, once: about 10 to 20 minutes.");
    launcher::Updater::Status update;
    update.state = UpdateState::Available;
    update.latest = "1.2.0";
    // The update item goes in before "quit", which moves "quit" from index 3 to index 4.
    const std::vector<App::Item> list = listWith(build, update);
    EXPECT_EQ(idsOf(list), (Ids{"play", "coop", "settings", "update", "quit"}));
    EXPECT_EQ(list[3].help(),
              "Version 1.2.0 is out: download and install it (about 75 MB). Your saves and settings stay.");
    // The version in latest stays "1.2.0" throughout, so it is the state alone that takes the item
    // away again.
    for (const UpdateState other : {UpdateState::Checking, UpdateState::UpToDate, UpdateState::Downloading}) {
        update.state = other;
        EXPECT_EQ(listWith(build, update).size(), 4u);
    }
}

TEST_F(Items, OtherScreensByState) {
    struct Case {
        const char* what;
        Screen screen;
        launcher::Setup::Status build;
        UpdateState update;
        Ids ids;
    };
    launcher::Setup::Status running, failed, cancelled, done;
    running.running = true;
    failed.failed = true;
    cancelled.cancelled = true;
    done.done = true;
    // Seven rows without an id and "back" make up the settings list. A finished build, a download
    // and an installed update offer nothing to choose, so code that uses the selection must cope
    // with an empty list.
    const Case cases[] = {
        {"settings", Screen::Settings, {}, UpdateState::Idle, {"", "", "", "", "", "", "", "back"}},
        {"mods", Screen::Mods, {}, UpdateState::Idle, {"back"}},
        {"co-op", Screen::Coop, {}, UpdateState::Idle, {"", "", "", "back"}},
        {"a running build", Screen::Setup, running, UpdateState::Idle, {"cancel"}},
        {"a failed build", Screen::Setup, failed, UpdateState::Idle, {"tryagain", "back"}},
        {"a cancelled build", Screen::Setup, cancelled, UpdateState::Idle, {"tryagain", "back"}},
        {"a finished build", Screen::Setup, done, UpdateState::Idle, {}},
        {"a failed update", Screen::Update, {}, UpdateState::Failed, {"tryagain", "back"}},
        {"a download", Screen::Update, {}, UpdateState::Downloading, {}},
        {"an installed update", Screen::Update, {}, UpdateState::Done, {}},
    };
    for (const Case& c : cases) {
        // The list is made for the App's current screen, so the screen has to be set before the
        // states are passed in.
        app->goTo(c.screen, 0);
        launcher::Updater::Status update;
        update.state = c.update;
        EXPECT_EQ(idsOf(listWith(c.build, update)), c.ids) << c.what;
    }
    app->goTo(Screen::Setup, 0);
    EXPECT_EQ(helpsOf(listWith(running, {})),
              (Ids{"Stop building. Nothing is kept: it starts over the next time you press PLAY."}));
    EXPECT_EQ(helpsOf(listWith(failed, {})), (Ids{"Start the setup again.", "Back to the main menu."}));
}

void expectRects(const std::vector<platform::Rect>& rects, const std::vector<platform::Rect>& expected,
                 const char* what) {
    // Stops here when the sizes differ, since the loop indexes both lists by the first one's size.
    ASSERT_EQ(rects.size(), expected.size()) << what;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].x, expected[i].x) << what << " " << i;
        EXPECT_EQ(rects[i].y, expected[i].y) << what << " " << i;
        EXPECT_EQ(rects[i].w, expected[i].w) << what << " " << i;
        EXPECT_EQ(rects[i].h, expected[i].h) << what << " " << i;
    }
}

// The id "back" makes each item a button. On the Settings screen, items without an id are laid out
// as rows instead.
std::vector<App::Item> buttons(std::size_t n) {
    std::vector<App::Item> list(n);
    for (App::Item& item : list) item.id = "back";
    return list;
}

TEST(ItemRects, ByScreen) {
    using launcher::layoutItems;
    // Buttons are 66 high and start 84 apart, which leaves a gap of 18. With a disc the column
    // stands at x 700; without one it is centred, (1280 - 480) / 2 = 400.
    expectRects(layoutItems(Screen::Main, true, buttons(4)),
                {{700, 212, 480, 66}, {700, 296, 480, 66}, {700, 380, 480, 66}, {700, 464, 480, 66}}, "main");
    expectRects(layoutItems(Screen::Main, false, buttons(2)), {{400, 246, 480, 66}, {400, 330, 480, 66}}, "no disc");
    expectRects(layoutItems(Screen::Setup, true, buttons(1)), {{470, 536, 340, 56}}, "setup 1");
    // The row is centred as a whole, with gaps of 30 between buttons 340 wide. Two take 340 + 30 +
    // 340 = 710, so the first starts at (1280 - 710) / 2 = 285 and the second at 285 + 370 = 655.
    // Three take 1080 and start at 100.
    expectRects(layoutItems(Screen::Setup, true, buttons(2)), {{285, 536, 340, 56}, {655, 536, 340, 56}}, "setup 2");
    expectRects(layoutItems(Screen::Update, true, buttons(3)),
                {{100, 536, 340, 56}, {470, 536, 340, 56}, {840, 536, 340, 56}}, "update 3");
    std::vector<App::Item> rowsThenBack(3);
    rowsThenBack[2].id = "back";
    // Rows are 44 high and start 49 apart. The button does not follow that step: it has its own
    // size, is centred, and stands at 240, where a third row would start at 228.
    expectRects(layoutItems(Screen::Settings, true, rowsThenBack),
                {{240, 130, 800, 44}, {240, 179, 800, 44}, {470, 240, 340, 56}}, "rows");
}

// Aims at the middle of the rectangle, clear of its edges, so the result does not depend on which
// edge counts as inside.
Event click(const platform::Rect& r, platform::MouseButton button) {
    Event e;
    e.kind = EventKind::MouseButton;
    e.x = r.x + r.w / 2;
    e.y = r.y + r.h / 2;
    e.mouseButton = button;
    return e;
}

Event keyEvent(platform::Key key, bool repeat = false) {
    Event e;
    e.kind = EventKind::Key;
    e.key = key;
    e.repeat = repeat;
    return e;
}

Event pad(platform::PadButton button) {
    Event e;
    e.kind = EventKind::PadButton;
    e.padButton = button;
    return e;
}

TEST_F(Items, SelectionWrapsBothWays) {
    useDisc();
    app->selected = 3;   // QUIT
    app->handleEvent(keyEvent(platform::Key::Down));
    EXPECT_EQ(app->selected, 0);
    // Moving accepts a repeated key, so holding an arrow keeps going; Escape ignores repeats, as
    // BackByScreen shows.
    app->handleEvent(keyEvent(platform::Key::Up, true));
    EXPECT_EQ(app->selected, 3);
    app->handleEvent(pad(platform::PadButton::DpadDown));
    EXPECT_EQ(app->selected, 0);
}

TEST_F(Items, LeftAndRightMoveOnSetupOnly) {
    app->startBuild();   // no disc: the build stops at once
    // The list depends on the state of the build, so it is read only after the build has ended; a
    // running one would offer "cancel".
    app->setup.wait();
    ASSERT_EQ(idsOf(app->items()), (Ids{"tryagain", "back"}));
    app->handleEvent(keyEvent(platform::Key::Right));
    EXPECT_EQ(app->selected, 1);
    app->handleEvent(keyEvent(platform::Key::Left));
    EXPECT_EQ(app->selected, 0);
    // Puts the updater into its failed state directly, without any download.
    app->updater.setState(UpdateState::Failed, "the download failed: test");
    app->goTo(Screen::Update, 0);
    ASSERT_EQ(idsOf(app->items()), (Ids{"tryagain", "back"}));
    // The Update screen has the same two buttons side by side, yet Right leaves the selection at 0
    // there. Only Up and Down move it.
    app->handleEvent(keyEvent(platform::Key::Right));
    EXPECT_EQ(app->selected, 0);
    app->handleEvent(keyEvent(platform::Key::Down));
    EXPECT_EQ(app->selected, 1);
    app->handleEvent(pad(platform::PadButton::South));   // BACK
    EXPECT_EQ(app->screen, Screen::Main);
}

TEST_F(Items, MouseSelectsAndPresses) {
    useDisc();
    // These rectangles belong to the main screen with its four items. They are asked for again
    // further down, once the launcher has been to Settings and back.
    const std::vector<platform::Rect> rects = app->itemRects();
    Event motion;
    motion.kind = EventKind::MouseMotion;
    motion.x = rects[2].x;   // the left edge is inside, the right edge not
    motion.y = rects[2].y + rects[2].h - 1;
    app->handleEvent(motion);
    EXPECT_EQ(app->selected, 2);
    motion.x = rects[1].x + rects[1].w;
    app->handleEvent(motion);
    EXPECT_EQ(app->selected, 2);
    app->handleEvent(click(rects[2], platform::MouseButton::Right));   // a button has no step
    EXPECT_EQ(app->screen, Screen::Main);
    EXPECT_EQ(app->selected, 2);
    app->handleEvent(click(rects[2], platform::MouseButton::Left));    // SETTINGS
    EXPECT_EQ(app->screen, Screen::Settings);
    // The X1 button goes back wherever the pointer is, and the main menu then selects the item
    // that led to the screen, here index 2 for SETTINGS.
    Event x1 = click({0, 0, 10, 10}, platform::MouseButton::X1);       // outside every item
    app->handleEvent(x1);
    EXPECT_EQ(app->screen, Screen::Main);
    EXPECT_EQ(app->selected, 2);
    // The middle button presses an item just as the left one does.
    app->handleEvent(click(app->itemRects()[3], platform::MouseButton::Middle));   // QUIT
    EXPECT_TRUE(app->quit);
}

TEST_F(Items, BackByScreen) {
    useDisc();
    app->settings.volume = 35;
    app->goTo(Screen::Settings, 0);
    app->handleEvent(keyEvent(platform::Key::Escape, true));   // not on key repeat
    EXPECT_EQ(app->screen, Screen::Settings);
    app->handleEvent(keyEvent(platform::Key::Escape));
    EXPECT_EQ(app->screen, Screen::Main);
    EXPECT_EQ(app->selected, 2);
    // Nothing in the test saves by itself, so the volume can have reached the file only through
    // leaving Settings.
    EXPECT_NE(readFileText(game / launcher::kSettingsFile).find("volume=35"), std::string::npos);
    struct Case {
        Screen from;
        Screen to;
        std::int32_t selected;
    };
    // Going back from Co-op selects its own item, index 1. Update and Main have nowhere to go back
    // to, so the screen and the selection stay as they are.
    const Case cases[] = {{Screen::Mods, Screen::Main, 3}, {Screen::Coop, Screen::Main, 1},
                          {Screen::Update, Screen::Update, 0}, {Screen::Main, Screen::Main, 0}};
    for (const Case& c : cases) {
        app->goTo(c.from, 0);
        app->handleEvent(pad(platform::PadButton::East));
        EXPECT_EQ(app->screen, c.to) << static_cast<int>(c.from);
        EXPECT_EQ(app->selected, c.selected) << static_cast<int>(c.from);
    }
    // Co-op: an open text entry ends first, and the screen stays.
    app->goTo(Screen::Coop, 0);
    // With an entry open, going back takes two steps: the first one only closes the entry, and a
    // second would leave the screen. A null textTarget means that no entry is open.
    app->beginTextEntry(&app->coopName, 24, false);
    app->back();
    EXPECT_EQ(app->textTarget, nullptr);
    EXPECT_EQ(app->screen, Screen::Coop);
}

TEST_F(Items, SelectionComesBackWhenUpdateGoes) {
    useDisc();
    app->updater.setState(UpdateState::Available, "");
    ASSERT_EQ(app->items().size(), 5u);
    app->selected = 4;   // QUIT
    // A selection that is still inside the list is left alone by a frame. The next frame, after
    // the list has shrunk from five items to four, pulls 4 back to the last index, 3, which is
    // QUIT again.
    app->frame(0.016f);
    EXPECT_EQ(app->selected, 4);
    app->updater.setState(UpdateState::UpToDate, "");
    app->frame(0.016f);
    EXPECT_EQ(app->selected, 3);
    EXPECT_EQ(app->items()[3].id, "quit");
}

TEST_F(Items, BandShowsTheNoticeForEightSeconds) {
    useDisc();
    app->clock = 2;
    app->setNotice("Something happened.");
    bool isNotice = false;
    // The notice was set at 2, so it ends at 2 + 8 = 10: it is still there at 9.99 and gone at
    // exactly 10. The band then shows the help of the selected item, PLAY.
    const std::pair<float, const char*> at[] = {{2, "Something happened."}, {9.99f, "Something happened."},
                                                {10, "Start the game."}, {30, "Start the game."}};
    // Without this, the help of PLAY could carry the longer text about building from the disc.
    app->needsBuild = false;
    for (const auto& [clock, text] : at) {
        app->clock = clock;
        EXPECT_EQ(app->bandText(app->items(), isNotice), text) << clock;
        EXPECT_EQ(isNotice, std::string(text) != "Start the game.") << clock;
    }
    // The list has four items, so an index of 7 must give an empty text and not a read past the
    // end. The clock is at 30 by now, so no notice hides this.
    app->selected = 7;   // outside the list
    EXPECT_EQ(app->bandText(app->items(), isNotice), "");
}

TEST_F(Items, GlowSettlesOnTheSelectedItem) {
    useDisc();
    app->selected = 1;
    // Each frame covers 12 / 60 = 0.2 of the remaining way. After 60 frames 0.8^60, about
    // 0.0000015, is left, far below the tolerance of 0.001.
    for (int i = 0; i < 60; ++i) app->frame(1.0f / 60);
    EXPECT_NEAR(app->itemGlow[1], 1, 1e-3);
    EXPECT_NEAR(app->itemGlow[0], 0, 1e-3);
    app->handleEvent(keyEvent(platform::Key::Up));
    app->frame(1.0f / 60);   // 12 dt of the way a frame
    // One frame after the selection moves, item 0 has risen from 0 to 0.2 and item 1 has fallen
    // from 1 to 0.8, so the glow fades across and does not jump.
    EXPECT_NEAR(app->itemGlow[0], 0.2f, 1e-3);
    EXPECT_NEAR(app->itemGlow[1], 0.8f, 1e-3);
}

}  // namespace
