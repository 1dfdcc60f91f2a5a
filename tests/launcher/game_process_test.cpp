// The game's start and watch with real processes: a stand-in at the runtime's file name that
// reports what it was started with and ends as told, and the co-op restart probe, whose new
// copy the launcher follows as a child subreaper.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "app_fixture.h"
#include "common/read_file.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class GameProcess : public launchertest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        zprxtest::writeFile(disc, "not really a disc");
        installModuleFor(disc);
    }

    // Starts the game, which must be running with the window hidden, and watches it to its end.
    void playToEnd(const std::vector<std::string>& extra = {}) {
        app->startGame(extra);
        ASSERT_TRUE(app->gameRunning) << app->notice;
        EXPECT_FALSE(platform::windowShown(app->window));
        ASSERT_TRUE(watchUntilEnd());
        EXPECT_FALSE(app->gameRunning);
        EXPECT_TRUE(platform::windowShown(app->window));
    }
};

TEST_F(GameProcess, ArgumentsFolderAndSettingsReachTheRuntimeWhole) {
    useRuntime(FAKE_RUNTIME);
    app->settings.volume = 35;   // changed in the launcher: in launcher.ini before the start
    app->settings.sixtyFps = true;
    const std::vector<std::string> extra = {"--coop-name", "a \"quoted\" name", "ends with \\", "Zéphyr ラン", ""};
    playToEnd(extra);
    EXPECT_EQ(app->notice, "");
    std::string expected = "cwd=" + game.string() + "\n";
    for (const std::string& a : launcher::runtimeArguments(app->settings, extra)) expected += "arg=" + a + "\n";
    expected += "ini=" + launcher::settingsText(app->settings);
    EXPECT_EQ(readFileText(report), expected);
    EXPECT_TRUE(app->pendingArgs.empty());
}

TEST_F(GameProcess, AbnormalEnds) {
    useRuntime(FAKE_RUNTIME);
    struct Case {
        const char* end;
        const char* notice;
    };
    const Case cases[] = {
        {"3", "The game closed unexpectedly (code 3). Its log is zprx.log."},
        {"segv", "The game closed unexpectedly (code 139). Its log is zprx.log."},
        // The restart code with no new copy to follow: reported as the system delivered it.
        {"29124", "The game closed unexpectedly (code 196). Its log is zprx.log."},
        {"0", ""},
    };
    for (const Case& c : cases) {
        platform::setEnv("FAKE_RUNTIME_END", c.end);
        app->notice.clear();
        playToEnd();
        EXPECT_EQ(app->notice, c.notice) << c.end;
    }
}

TEST_F(GameProcess, MissingRuntimeKeepsTheArguments) {
    const std::vector<std::string> extra = {"--coop-host", "ABC234"};
    app->startGame(extra);
    EXPECT_FALSE(app->gameRunning);
    EXPECT_EQ(app->notice, std::string(platform::kRuntimeProgram) + " isn't next to the launcher.");
    EXPECT_EQ(app->pendingArgs, extra);
    EXPECT_TRUE(platform::windowShown(app->window));
}

TEST_F(GameProcess, AFileThatCannotRun) {
    zprxtest::writeFile(program / platform::kRuntimeProgram, "not a program");
    fs::permissions(program / platform::kRuntimeProgram, fs::perms::owner_read | fs::perms::owner_write);
    app->startGame({});
    EXPECT_FALSE(app->gameRunning);
    EXPECT_EQ(app->notice, "The game didn't start: couldn't start " + std::string(platform::kRuntimeProgram) +
                               " (error " + std::to_string(EACCES) + ").");
    EXPECT_TRUE(platform::windowShown(app->window));
}

// The co-op restart: the probe starts a new copy of itself as a joiner and ends with the
// restart code; the launcher follows the copy, hidden, and comes back without a notice.
TEST_F(GameProcess, FollowsTheCoopRestart) {
    useRuntime(RESTART_PROBE);
    const fs::path probe = dir / "probe.txt";
    platform::setEnv("PROBE_OUT", probe.c_str());
    playToEnd();
    platform::unsetEnv("PROBE_OUT");
    EXPECT_EQ(app->notice, "");
    const std::string text = readFileText(probe);
    EXPECT_NE(text.find("--coop-join\nABC234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--iso\n" + disc.string() + "\n"), std::string::npos) << text;
}

// Children of this process that have ended and wait to be reaped.
std::vector<int> endedChildren() {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        // A process may end while it is read: its file then reads short, never throws.
        std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!stat) continue;
        char buffer[512];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        const std::string text(buffer, n);
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == static_cast<int>(platform::currentProcessId()) && state == 'Z')
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// An orphan the runtime leaves is reaped; a tool this program started keeps its status for
// the one who waits on it.
TEST_F(GameProcess, AdoptedOrphansAreReapedOwnChildrenKept) {
    useRuntime(FAKE_RUNTIME);
    platform::ProcessHandle tool = platform::kNoProcess;
    std::string error;
    ASSERT_TRUE(platform::startTool({"/bin/sh", "-c", "exit 7"}, dir.path().string(), (dir / "tool.log").string(), tool,
                                    error))
        << error;
    while (endedChildren().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    platform::setEnv("FAKE_RUNTIME_END", "orphan");
    playToEnd();
    EXPECT_EQ(app->notice, "");
    int code = -1;
    ASSERT_TRUE(platform::processEnded(tool, code));
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(endedChildren().empty());
}

TEST_F(GameProcess, BuildFirstWhenTheModuleIsMissing) {
    useRuntime(FAKE_RUNTIME);
    fs::remove(program / rt::kModuleFile);
    const std::vector<std::string> extra = {"--coop-join", "ABC234"};
    app->startGame(extra);
    EXPECT_FALSE(app->gameRunning);
    EXPECT_TRUE(app->needsBuild);
    EXPECT_EQ(app->screen, launcher::Screen::Setup);
    EXPECT_EQ(app->pendingArgs, extra);
    app->setup.wait();   // this disc is no disc: the build stops
    app->reactToFinishedBuild();
    EXPECT_EQ(app->screen, launcher::Screen::Setup);
    EXPECT_TRUE(app->setup.status().failed);
    EXPECT_EQ(app->pendingArgs, extra);
}

}  // namespace
