// PLAY without a game module: the Setup screen opens and the real build runs on a disc image
// of the setup's end-to-end program; a failed build keeps the game's arguments through TRY
// AGAIN, and the build that succeeds starts the runtime with them.
#include "app_fixture.h"
#include "common/read_file.h"

namespace {

namespace fs = std::filesystem;

class GameBuild : public launchertest::GameTest {
protected:
    void makeDisc(const char* id) {
        const std::string cmd = std::string(MKDISC) + " -o '" + disc.string() + "' --id " + id + " --name Test --dol " +
                                E2E_DOL + " --file modules/sub/rel_module.rel=" + E2E_REL;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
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

}  // namespace
