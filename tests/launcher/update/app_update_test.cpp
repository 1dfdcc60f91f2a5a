// The UPDATE road inside the launcher's App, on a window of SDL's dummy driver: UPDATE on the
// main screen installs the loopback server's release, the Update panel follows it, and the
// release's launcher (a helper that notes each start) is started once, after which this
// launcher ends; a launcher that cannot start leaves a notice; a failed install offers
// TRY AGAIN and BACK.
#include <chrono>
#include <thread>

#include "launcher/app/app.h"
#include "launcher/app/panels.h"
#include "launcher/art_disc.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using launcher::Screen;
using launcher::UpdateState;

class AppUpdate : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    platform::setEnv("SDL_VIDEODRIVER", "dummy");
    platform::setEnv("XDG_DATA_HOME", (work.path() / "data").c_str());
    ASSERT_TRUE(platform::initWindowSystem());
    app = std::make_unique<launcher::App>();
    app->programFolder = programFolder;
    app->gameFolder = work.path();
    app->window = platform::createWindow(launcher::kWindowTitle, 1280, 720, true, launcher::kLogicalWidth,
                                         launcher::kLogicalHeight);
    ASSERT_NE(app->window, nullptr);
    app->updater.setPublicKey(key.publicHex());
    app->updater.setLogFile(logFile);
    fillProgramFolder();
    launchertest::writeArtDisc(work.path() / "disc.iso", 12, rt::kGameFontMinSize);
    app->settings.disc = (work.path() / "disc.iso").string();
    app->loadDisc();
    ASSERT_TRUE(app->discUsable());
  }

  void TearDown() override {
    platform::destroyWindow(app->window);
    app.reset();
    platform::quitWindowSystem();
  }

  // The release's launcher: a helper that adds a line to the marker at each start.
  std::string helperLauncher(bool runnable = true) {
    const fs::path marker = work.path() / "marker";
    return file("zprx-1.2.0/" + std::string(platform::kLauncherProgram),
                "#!/bin/sh\necho started >> '" + marker.string() + "'\n", runnable);
  }

  // Offers the release and presses UPDATE (the fourth item of the main list).
  void pressUpdate(const std::vector<std::string>& entries) {
    platform::setEnv("ZPRX_UPDATE_FEED", publish(entries).c_str());
    app->updater.check("1.1.0");
    ASSERT_EQ(waitWhile(app->updater, {UpdateState::Checking}).state, UpdateState::Available);
    std::vector<std::string> ids;
    for (const launcher::App::Item& item : app->items()) ids.push_back(item.id);
    ASSERT_EQ(ids, (std::vector<std::string>{"play", "coop", "settings", "update", "quit"}));
    app->selected = 3;
    app->press();
    EXPECT_EQ(app->screen, Screen::Update);
  }

  // Frames until the install has ended and one more frame has drawn its outcome.
  launcher::Updater::Status frameUntilEnded() {
    const launcher::Updater::Status s = waitWhile(
        app->updater, {UpdateState::Available, UpdateState::Downloading, UpdateState::Unpacking, UpdateState::Installing});
    for (int i = 0; i < 3; ++i) app->frame(1.0f / 60);
    return s;
  }

  std::unique_ptr<launcher::App> app;
};

TEST_F(AppUpdate, StartsTheNewLauncherOnceAndEnds) {
  std::vector<std::string> entries = goodRelease();
  entries[0] = helperLauncher();
  pressUpdate(entries);
  EXPECT_EQ(frameUntilEnded().state, UpdateState::Done);
  EXPECT_TRUE(app->relaunched);
  EXPECT_TRUE(app->quit);
  for (int i = 0; i < 100 && readBytes(work.path() / "marker").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 10; ++i) app->frame(1.0f / 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(readBytes(work.path() / "marker"), "started\n");
}

TEST_F(AppUpdate, ALauncherThatCannotStartLeavesANotice) {
  std::vector<std::string> entries = goodRelease();
  entries[0] = helperLauncher(false);
  pressUpdate(entries);
  EXPECT_EQ(frameUntilEnded().state, UpdateState::Done);
  EXPECT_TRUE(app->relaunched);
  EXPECT_FALSE(app->quit);
  EXPECT_EQ(app->notice, "Updated: start the launcher again (couldn't start " + std::string(platform::kLauncherProgram) +
                             " (error 13)).");
  app->notice.clear();
  app->frame(1.0f / 60);
  EXPECT_EQ(app->notice, "");   // tried once
}

TEST_F(AppUpdate, FailedInstallOffersTryAgainAndBack) {
  writeBytes(programFolder / "a", "a file where the release has a folder");
  std::vector<std::string> entries = goodRelease();
  entries.push_back(file("zprx-1.2.0/a/b", "b"));
  pressUpdate(entries);
  const launcher::Updater::Status s = frameUntilEnded();
  EXPECT_EQ(s.state, UpdateState::Failed);
  EXPECT_EQ(launcher::updateProgress(s).text, "The update stopped: couldn't write b: Not a directory. Nothing was changed.");
  std::vector<std::string> ids;
  for (const launcher::App::Item& item : app->items()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tryagain", "back"}));
  EXPECT_FALSE(app->relaunched);
  app->moveSelection(1);
  app->press();
  EXPECT_EQ(app->screen, Screen::Main);
}

}  // namespace
