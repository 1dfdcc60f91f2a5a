// The setup's status record: step names, progress, the time-left rule, cancel and failure
// reporting, and the log's time prefix.
#include <gtest/gtest.h>

#include "launcher/setup/setup.h"
#include "setup_fixture.h"
#include "common/read_file.h"

namespace {


TEST(SetupState, StepNames) {
  EXPECT_EQ(launcher::Setup::stepName(0), "Checking your disc");
  EXPECT_EQ(launcher::Setup::stepName(1), "Extracting the game's program");
  EXPECT_EQ(launcher::Setup::stepName(2), "Recompiling it to C++");
  EXPECT_EQ(launcher::Setup::stepName(3), "Compiling the game");
  EXPECT_EQ(launcher::Setup::stepName(4), "Linking the game");
  EXPECT_EQ(launcher::Setup::stepName(5), "");
  EXPECT_EQ(launcher::Setup::stepName(-1), "");
}

TEST(SetupState, ProgressFollowsTheStepWeights) {
  struct Case { int step; float fraction; float stepFraction; float progress; } cases[] = {
      {3, 0.5f, 0.5f, 0.535f}, {3, 1.7f, 1.0f, 0.99f}, {3, -0.2f, 0.0f, 0.08f},
      {4, 1.0f, 1.0f, 1.0f},   {0, 0.5f, 0.5f, 0.01f}, {2, 0.4f, 0.4f, 0.05f},
  };
  launcher::Setup setup;
  for (const Case& c : cases) {
    setup.setStep(c.step, c.fraction, "m");
    const launcher::Setup::Status s = setup.status();
    EXPECT_EQ(s.step, c.step);
    EXPECT_FLOAT_EQ(s.stepFraction, c.stepFraction) << c.step << " " << c.fraction;
    EXPECT_NEAR(s.progress, c.progress, 1e-6) << c.step << " " << c.fraction;
    EXPECT_EQ(s.message, "m");
  }
}

TEST(SetupState, SecondsLeftNeedsProgressTimeAndARunningBuild) {
  struct Case { bool running; float progress, elapsed, stored, left; } cases[] = {
      {true, 0.5f, 100, -1, 100},   {true, 0.08f, 100, -1, -1}, {true, 0.09f, 10, -1, -1},
      {true, 0.25f, 10.5f, -1, 31.5f}, {false, 0.5f, 100, 7, 7},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(launcher::secondsLeftEstimate(c.running, c.progress, c.elapsed, c.stored), c.left);
}

TEST(SetupState, CancelAnswersWhetherItWasAlreadyRequested) {
  launcher::Setup setup;
  EXPECT_FALSE(setup.cancel());
  EXPECT_TRUE(setup.cancel());
  EXPECT_TRUE(setup.cancel());
}

// A build in a folder that cannot be written to stops at once; its log and status show the
// failure, and the clock the test sets gives the log's time prefix.
TEST(SetupState, FailureAndLogPrefix) {
  zprxtest::TempFolder dir;
  zprxtest::FakeClock clock;
  launcher::Setup setup(launcher::Setup::defaultConfig(), clock.function());
  const auto log = dir / "setup.log";
  setup.start(dir / "missing" / "game", dir / "disc.iso", log);
  setup.wait();
  launcher::Setup::Status s = setup.status();
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.failed);
  EXPECT_FALSE(s.cancelled);
  EXPECT_NE(s.error.find("The game's folder can't be written to ("), std::string::npos) << s.error;
  clock.setSeconds(612.4);
  setup.log("late line");
  EXPECT_FLOAT_EQ(setup.status().elapsed, 612.4f);
  const std::string text = readFileText(log);
  EXPECT_EQ(text.rfind("    0.0 s  setup 1.1.0: building zprx_game.so from ", 0), 0u) << text;
  EXPECT_NE(text.find("    0.0 s  FAILED: The game's folder can't be written to"), std::string::npos);
  EXPECT_NE(text.find("    0.0 s  stopped\n  612.4 s  late line\n"), std::string::npos) << text;
}

// A failure while a cancel is requested counts as the cancel: no error is shown.
TEST(SetupState, FailureAfterCancelIsACancel) {
  launcher::Setup setup;
  setup.cancel();
  EXPECT_FALSE(setup.fail("The compiler stopped on x.cpp. The details are in setup.log."));
  const launcher::Setup::Status s = setup.status();
  EXPECT_TRUE(s.cancelled);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.error, "");
}

}  // namespace
