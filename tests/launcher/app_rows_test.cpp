// The rows of the Settings and Mods screens as data: value texts, steps and helps; the mods
// folder read into the list; the switches written to enabled.txt.
#include <fstream>

#include "app_fixture.h"
#include "art_disc.h"
#include "common/read_file.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using launcher::App;
using launcher::Screen;

// Hands out single rows by label, so a test can call a row's value, step, press or help directly,
// without moving a selection to it.
class Rows : public launchertest::AppTest {
protected:
    // The row of the Settings screen with that label.
    App::Item row(const std::string& label) {
        // The rows are built anew on each call, so a test that has changed a setting simply asks
        // again.
        app->goTo(Screen::Settings, 0);
        for (App::Item& item : app->items())
            if (item.label && item.label() == label) return std::move(item);
        // ASSERT cannot be used in a function that returns a value. The failure is noted and an
        // Item without callbacks goes back, which the caller cannot usefully call.
        ADD_FAILURE() << "no row " << label;
        return {};
    }
};

TEST_F(Rows, SettingsInOrderThenBack) {
    app->goTo(Screen::Settings, 0);
    std::vector<std::string> labels;
    for (const App::Item& item : app->items()) labels.push_back(item.label ? item.label() : item.id);
    // The positions matter beyond this test: the disc dialog tests go straight to index 6, which
    // is "Disc".
    EXPECT_EQ(labels, (std::vector<std::string>{"Display", "Window size", "Aspect ratio", "Frame rate", "Volume",
                                                "Disc loading", "Disc", "back"}));
}

TEST_F(Rows, Volume) {
    struct Case {
        int from, d, to;
    };
    // A step is 10 and the result is held within 0 to 100: 95 up would be 105 and becomes 100. Odd
    // values are not rounded to tens, so 95 down gives 85.
    const Case cases[] = {{0, -1, 0}, {95, 1, 100}, {95, -1, 85}, {100, 1, 100}, {50, 1, 60}};
    for (const Case& c : cases) {
        app->settings.volume = c.from;
        row("Volume").step(c.d);
        EXPECT_EQ(app->settings.volume, c.to) << c.from << " " << c.d;
    }
    app->settings.volume = 100;
    // At 100 a press stays at 100; the volume does not wrap round as the window sizes do.
    row("Volume").press();   // pressing steps forward
    EXPECT_EQ(app->settings.volume, 100);
    EXPECT_EQ(row("Volume").value(), "100%");
    EXPECT_EQ(row("Volume").help(), "How loud the game plays.");
}

TEST_F(Rows, WindowSizes) {
    struct Case {
        int width, height, d;
        const char* before;
        const char* after;
    };
    // 1024 x 768 is not one of the offered sizes. It is shown as it is, but steps as 1280 x 720
    // would: forward to 1600 x 900, back round the end to 3840 x 2160.
    const Case cases[] = {
        {1024, 768, 1, "1024 x 768", "1600 x 900"},   {1024, 768, -1, "1024 x 768", "3840 x 2160"},
        {1280, 720, -1, "1280 x 720", "3840 x 2160"}, {3840, 2160, 1, "3840 x 2160", "1280 x 720"},
        {1920, 1080, 1, "1920 x 1080", "2560 x 1440"},
    };
    for (const Case& c : cases) {
        app->settings.windowWidth = c.width;
        app->settings.windowHeight = c.height;
        EXPECT_EQ(row("Window size").value(), c.before);
        row("Window size").step(c.d);
        EXPECT_EQ(row("Window size").value(), c.after) << c.before << " " << c.d;
    }
}

TEST_F(Rows, TwoValuedRowsFlipEitherWay) {
    struct Case {
        const char* label;
        bool launcher::Settings::*field;
        const char* on;
        const char* off;
    };
    const Case cases[] = {
        {"Display", &launcher::Settings::fullscreen, "Full screen", "Window"},
        {"Aspect ratio", &launcher::Settings::widescreen, "Widescreen 16:9", "Original 4:3"},
        {"Frame rate", &launcher::Settings::sixtyFps, "60 fps", "Match display"},
        {"Disc loading", &launcher::Settings::instantDisc, "Instant", "Like the console"},
    };
    for (const Case& c : cases) {
        app->settings.*c.field = false;
        EXPECT_EQ(row(c.label).value(), c.off);
        // Three steps from false give true, false, true, so the row ends on its "on" text. The
        // direction makes no difference with two values.
        for (int d : {-1, 1, -1}) {
            const bool before = app->settings.*c.field;
            row(c.label).step(d);
            EXPECT_NE(app->settings.*c.field, before) << c.label << " " << d;
        }
        EXPECT_EQ(row(c.label).value(), c.on);
    }
}

TEST_F(Rows, DiscValue) {
    // Only the part after the last separator is shown, and both kinds of slash count on every
    // platform, even mixed in one path.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b/disc.iso", "disc.iso"}, {"c:\\games\\z.gcm", "z.gcm"}, {"disc.iso", "disc.iso"}, {"", ""}};
    for (const auto& [disc, value] : cases) {
        app->settings.disc = disc;
        const App::Item r = row("Disc");
        EXPECT_EQ(r.value(), value) << disc;
        EXPECT_TRUE(r.step) << disc;   // still a step, without a value
    }
}

// Binary mode keeps the carriage returns and the byte order mark exactly as given. The stream is a
// temporary, so the file is closed when the statement ends.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST_F(Rows, ScanModsTree) {
    const fs::path mods = game / "mods";
    writeText(mods / "beta/mod.ini", "name=Beta\n");
    // The space before the equals sign makes this key "Name ", which is not recognised, so the mod
    // goes by its folder's name. The description is split at the first equals sign only and keeps
    // "a=b".
    writeText(mods / "Alpha/mod.ini", "Name = My Mod\nauthor=Ann\ndescription=a=b\n");
    // Letter case in keys is ignored, so NAME counts. The section, the comment, the line without a
    // key and the one without an equals sign are passed over.
    writeText(mods / "Zed/mod.ini", "NAME=My Mod\n[section]\n; a comment\n=no key\nname\n");
    // The byte order mark sticks to the first key, so that name is lost and the folder's stands
    // in. The carriage return after Bo is cut off.
    writeText(mods / "bom/mod.ini", "\xEF\xBB\xBFname=Marked\nauthor=Bo\r\n");
    writeText(mods / "crlf/mod.ini", "name=Windows\r\nauthor=Cy\r\n");
    writeText(mods / "nomodini/readme.txt", "no mod.ini here");
    writeText(mods / "afile", "a file, not a folder");
    fs::create_directories(mods / "unreadable/mod.ini");   // there, but no file to read
    // Blanks, tabs and carriage returns around a name are trimmed and empty lines skipped. "gone"
    // has no folder, so it adds no entry.
    writeText(mods / "enabled.txt", "Alpha\r\nbom \n\tZed\ngone\n\n");
    const std::vector<launcher::ModEntry> list = App::scanMods(mods);
    struct Expected {
        const char* folder;
        const char* name;
        const char* author;
        const char* description;
        bool enabled;
    };
    // Sorted by folder with capitals first, so Zed comes before beta. The folder without a mod.ini
    // and the plain file are not listed.
    const Expected expected[] = {
        {"Alpha", "Alpha", "Ann", "a=b", true},     {"Zed", "My Mod", "", "", true},
        {"beta", "Beta", "", "", false},            {"bom", "bom", "Bo", "", true},
        {"crlf", "Windows", "Cy", "", false},       {"unreadable", "unreadable", "", "", false},
    };
    // Must be fatal, as the loop below uses the list's size to index the expected array.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].folder, expected[i].folder);
        EXPECT_EQ(list[i].name, expected[i].name) << expected[i].folder;
        EXPECT_EQ(list[i].author, expected[i].author) << expected[i].folder;
        EXPECT_EQ(list[i].description, expected[i].description) << expected[i].folder;
        EXPECT_EQ(list[i].enabled, expected[i].enabled) << expected[i].folder;
    }
    fs::remove(mods / "enabled.txt");   // without the list every mod is on, as the runtime loads them
    for (const launcher::ModEntry& mod : App::scanMods(mods)) EXPECT_TRUE(mod.enabled) << mod.folder;
    EXPECT_TRUE(App::scanMods(game / "nomods").empty());
}

TEST_F(Rows, SwitchesWriteTheListInOrder) {
    const fs::path mods = game / "mods";
    for (const char* folder : {"a", "b", "c"}) writeText(mods / folder / "mod.ini", std::string("author=") + folder + "\n");
    // "stale" names no folder. It disappears from the file at the first switch, because the list
    // is written from the scanned mods.
    writeText(mods / "enabled.txt", "a\nc\nstale\n");
    app->mods = App::scanMods(mods);
    app->goTo(Screen::Mods, 1);
    std::vector<App::Item> list = app->items();
    // Three mods and BACK.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].value(), "Off");
    // The text is built from the author and the description. This mod has no description, so it
    // ends after the blank.
    EXPECT_EQ(list[1].help(), "by b. ");
    app->press();
    // The whole list is written again in folder order, so b lands between a and c and not at the
    // end.
    EXPECT_EQ(readFileText(mods / "enabled.txt"), "a\nb\nc\n");
    EXPECT_EQ(app->items()[1].value(), "On");
    app->step(-1);
    EXPECT_EQ(readFileText(mods / "enabled.txt"), "a\nc\n");
    // A list that cannot be written: the switch goes back and the notice says so.
    fs::remove(mods / "enabled.txt");
    // A folder of that name makes the write fail whatever rights the user has, which a read-only
    // file would not do for root.
    fs::create_directory(mods / "enabled.txt");
    app->step(1);
    EXPECT_EQ(app->items()[1].value(), "Off");
    EXPECT_EQ(app->notice.rfind("Couldn't save the mods list: ", 0), 0u) << app->notice;
}

// A zenity first on the search path that notes its arguments and answers ZENITY_ANSWER (two
// lines: only the first is the path), or exits 1 as a cancelled dialog does.
class DiscDialog : public Rows {
protected:
    fs::path bin = dir / "bin";
    // Kept for TearDown(). An unset PATH becomes an empty text, as a string must not be built from
    // a null pointer.
    std::string oldPath = platform::getEnv("PATH") ? platform::getEnv("PATH") : "";

    void SetUp() override {
        Rows::SetUp();
        // The script notes one argument per line in the "args" file before it decides on an
        // answer, so the tests can check the call even when the dialog is cancelled.
        writeText(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() +
                                      "'\n[ -n \"$ZENITY_ANSWER\" ] || exit 1\nprintf '%s\\nsecond line\\n' \"$ZENITY_ANSWER\"\n");
        fs::permissions(bin / "zenity", fs::perms(0755));
        // Placed in front, so the script is found before any installed zenity.
        platform::setEnv("PATH", (bin.string() + ":" + oldPath).c_str());
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a changed PATH or a leftover answer
        // would reach the tests that run next.
        platform::setEnv("PATH", oldPath.c_str());
        platform::unsetEnv("ZENITY_ANSWER");
        Rows::TearDown();
    }
    // Waits for the dialog's answer, drawing frames meanwhile, and takes it.
    void takeAnswer() {
        // Gives up after 1000 rounds of at least 5 ms each, about five seconds. takePickedDisc()
        // is called even then, and the test's own checks show that nothing arrived.
        for (int i = 0; i < 1000; ++i) {
            {
                // The lock covers only the look at picked. It is free again before the frame and
                // the sleep, so the answer can be stored meanwhile.
                std::lock_guard<std::mutex> lock(app->pickMutex);
                if (app->picked) break;
            }
            app->frame(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        app->takePickedDisc();
    }
};

TEST_F(DiscDialog, AGoodDiscReturnsToMainWithPlaySelected) {
    const fs::path disc = dir / "chosen disc.iso";
    launchertest::writeArtDisc(disc, 12, rt::kGameFontMinSize);
    // The current disc is handed to the dialog as its --filename argument; with no disc set, that
    // argument is left out, as the next test checks.
    app->settings.disc = "/old/disc.iso";
    platform::setEnv("ZENITY_ANSWER", disc.c_str());
    app->goTo(Screen::Settings, 6);
    app->press();   // the Disc row
    takeAnswer();
    EXPECT_EQ(app->settings.disc, disc.string());
    EXPECT_EQ(app->screen, Screen::Main);
    EXPECT_EQ(app->selected, 0);
    EXPECT_NE(readFileText(game / launcher::kSettingsFile).find("disc=" + disc.string() + "\n"), std::string::npos);
    EXPECT_EQ(readFileText(dir / "args"), "--file-selection\n--file-filter=GameCube disc image | *.iso *.gcm\n"
                                          "--file-filter=All files | *\n--filename=/old/disc.iso\n");
}

TEST_F(DiscDialog, CancelChangesNothingAndATextFileIsTheWrongDisc) {
    app->settings.disc = "";
    app->press();   // CHOOSE DISC
    takeAnswer();
    EXPECT_EQ(app->settings.disc, "");
    // A cancelled dialog does not even save the settings, so no file appears.
    EXPECT_FALSE(fs::exists(game / launcher::kSettingsFile));
    EXPECT_EQ(readFileText(dir / "args"), "--file-selection\n--file-filter=GameCube disc image | *.iso *.gcm\n"
                                          "--file-filter=All files | *\n");
    const fs::path text = dir / "notes.txt";
    writeText(text, std::string(4096, 'x'));
    platform::setEnv("ZENITY_ANSWER", text.c_str());
    app->step(1);   // a button has no step: nothing opens
    app->press();
    takeAnswer();
    // The chosen path is kept although the disc is refused; discProblem and the notice tell what
    // is wrong with it.
    EXPECT_EQ(app->settings.disc, text.string());
    EXPECT_EQ(app->discProblem, "wrongdisc");
    EXPECT_EQ(app->notice, "That disc image can't be used: not a GameCube disc image.");
}

TEST_F(DiscDialog, WithoutZenityTheAnswerIsEmpty) {
    // Replaces the whole search path, so an installed zenity cannot be found either.
    platform::setEnv("PATH", (dir / "empty").string().c_str());
    app->settings.disc = "/kept.iso";
    app->openDiscDialog();
    takeAnswer();
    EXPECT_EQ(app->settings.disc, "/kept.iso");
}

TEST_F(Rows, TheSeventeenthItemSharesTheFirstGlowSlot) {
    for (int i = 0; i < 16; ++i) {
        char folder[8];
        // Two digits keep the folders in order, m00 to m15, and fit the buffer with room to spare.
        std::snprintf(folder, sizeof folder, "m%02d", i);
        writeText(game / "mods" / folder / "mod.ini", "name=x\n");
    }
    app->mods = App::scanMods(game / "mods");
    app->goTo(Screen::Mods, 16);   // BACK, the seventeenth item
    ASSERT_EQ(app->items().size(), 17u);
    app->frame(1.0f / 60);
    // There are 16 slots, so item 16 falls on slot 0 again. 0.2 is one frame's rise from zero, as
    // the change of screen cleared the glow.
    EXPECT_NEAR(app->itemGlow[0], 0.2f, 1e-4);   // the first item eased it down, BACK up
    EXPECT_EQ(app->itemGlow[1], 0);
}

}  // namespace
