// PLAY without a game module: the Setup screen opens and the real build runs on a disc image
// of the setup's end-to-end program; a failed build keeps the game's arguments through TRY
// AGAIN, and the build that succeeds starts the runtime with them.
#include "app_fixture.h"
#include "common/read_file.h"
#include "common/run_command.h"
#include "launcher/app/modes.h"
#include "runtime/assets/game_font.h"

namespace {

namespace fs = std::filesystem;

class GameBuild : public launchertest::GameTest {
protected:
    void makeDisc(const char* id, const std::string& rel = E2E_REL) {
        // A font of blank glyphs is enough for the launcher to count the disc as ready.
        const fs::path font = dir / "font.bin";
        zprxtest::writeFile(font, std::string(rt::kGameFontMinSize, '\0'));
        const std::string cmd = std::string(MKDISC) + " -o '" + disc.string() + "' --id " + id + " --name Test --dol " + E2E_DOL +
                                " --file modules/sub/rel_module.rel='" + rel + "' --file " +
                                rt::kGameFontFile + "='" + font.string() + "'";
        ASSERT_EQ(zprxtest::runCommand(cmd), 0) << cmd;
    }

    void waitForBuild() {
        app->setup.wait();
        app->reactToFinishedBuild();
    }
};

TEST_F(GameBuild, TryAgainKeepsTheArgumentsAndTheBuildStartsTheGame) {
    useRuntime(FAKE_RUNTIME);
    makeDisc("GZRE99");   // another game: the build stops at its disc check
    const std::vector<std::string> extra = {"--coop-host", "ABC234", "--coop-name", "Ann"};
    app->startGame(extra);
    EXPECT_EQ(app->screen, launcher::Screen::Setup);
    waitForBuild();
    EXPECT_TRUE(app->setup.status().failed);
    EXPECT_EQ(app->screen, launcher::Screen::Setup);
    EXPECT_EQ(app->pendingArgs, extra);
    EXPECT_FALSE(app->gameRunning);

    makeDisc("GZRE4Q");
    app->startBuild();   // TRY AGAIN
    waitForBuild();
    ASSERT_TRUE(app->setup.status().done) << app->setup.status().error << "\n" << readFileText(game / "setup.log");
    EXPECT_FALSE(app->needsBuild);
    EXPECT_EQ(app->screen, launcher::Screen::Main);
    ASSERT_TRUE(app->gameRunning) << app->notice;
    EXPECT_TRUE(fs::exists(program / rt::kModuleFile));
    ASSERT_TRUE(watchUntilEnd());
    const std::string text = readFileText(report);
    EXPECT_NE(text.find("arg=--coop-host\narg=ABC234\narg=--coop-name\narg=Ann\n"), std::string::npos) << text;
    EXPECT_TRUE(app->pendingArgs.empty());
    EXPECT_EQ(app->notice, "");
}

// Build-only: no usable disc ends 2 without a build; a good disc builds (0) and a second run
// finds the module built (0); a disc whose game module is damaged fails its build (1).
TEST_F(GameBuild, BuildOnlyCodes) {
    app->settings.disc.clear();
    app->loadDisc();
    EXPECT_EQ(launcher::runBuildOnly(*app), 2);
    EXPECT_EQ(app->screen, launcher::Screen::Main);
    app->settings.disc = disc.string();
    makeDisc("GZRE99");
    app->loadDisc();
    EXPECT_EQ(launcher::runBuildOnly(*app), 2);
    EXPECT_FALSE(fs::exists(game / "setup.log"));

    makeDisc("GZRE4Q");
    app->loadDisc();
    ASSERT_EQ(launcher::runBuildOnly(*app), 0) << readFileText(game / "setup.log");
    EXPECT_TRUE(fs::exists(program / rt::kModuleFile));
    EXPECT_TRUE(fs::exists(program / "zprx_game.txt"));
    EXPECT_EQ(launcher::runBuildOnly(*app), 0);

    const fs::path damaged = dir / "damaged.rel";
    zprxtest::writeFile(damaged, std::string(0x100, '\xFF'));   // a module header of sections far beyond its end
    fs::remove(program / rt::kModuleFile);
    makeDisc("GZRE4Q", damaged.string());
    app->loadDisc();
    EXPECT_EQ(launcher::runBuildOnly(*app), 1);
}

}  // namespace
