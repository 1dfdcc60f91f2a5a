// The frontend's start-up as the kit sees it, and its ways out, each run in a process of
// its own (runFrontend ends the process).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/stdout_to_stderr.h"
#include "kit/calls.h"
#include "kit/pad.h"
#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/frontend/frontend.h"

namespace {

// The game thread's body: prints the kit calls made so far, then asks the run to stop.
void printCallsAndStop() {
    std::string line;
    for (const std::string& call : aurora::calls::recorded()) line += call + " ";
    std::fprintf(stderr, "calls: %s\n", line.c_str());
    rt::g_stopRequested = true;
}

// A game that never ends a frame.
void stallThenStop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rt::g_stopRequested = true;
}

[[noreturn]] void runHeadless(void (*body)()) {
    // Settings files and a per-user folder of its own, beside the test.
    std::filesystem::path dir = std::filesystem::current_path() / "startup-home";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    platform::setEnv("XDG_DATA_HOME", dir.string().c_str());
    stdoutToStderr();   // the log, where the death test reads
    char name[] = "zprx";
    char* argv[] = {name, nullptr};
    rt::runFrontend(1, argv, true, 0, body);
}

class FrontendStartup : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FrontendStartup, KitCallsComeInOrderAndTheGameStartsLast) {
    EXPECT_EXIT(
        {
            aurora::calls::startRecording();
            runHeadless(printCallsAndStop);
        },
        testing::ExitedWithCode(0),
        "calls: initialize set_widescreen_aspect set_widescreen_viewport begin_frame GXInit VIInit VIConfigure "
        "end_frame PADSetKeyBindings PADInit PADSetKeyboardActive ");   // then the loop's own calls
}

TEST_F(FrontendStartup, GxAndViStartInTheFirstFrameTheKitBegins) {
    EXPECT_EXIT(
        {
            platform::setEnv("AURORA_TEST_REFUSE_FRAMES", "3");
            aurora::calls::startRecording();
            runHeadless(printCallsAndStop);
        },
        testing::ExitedWithCode(0),
        "calls: initialize set_widescreen_aspect set_widescreen_viewport begin_frame begin_frame begin_frame "
        "begin_frame GXInit VIInit VIConfigure end_frame PADSetKeyBindings ");
}

TEST_F(FrontendStartup, AKeyboardBindingAfterPadInitIsRefusedAndTheRunGoesOn) {
    EXPECT_EXIT(
        {
            aurora::PADInit();
            runHeadless(printCallsAndStop);
        },
        testing::ExitedWithCode(0), "\\[frontend\\] keyboard bindings rejected\n\\[frontend\\] controllers ready");
}

TEST_F(FrontendStartup, AStopRequestEndsARunThatHandsNoFrames) {
    EXPECT_EXIT(runHeadless(stallThenStop), testing::ExitedWithCode(0), "\\[frontend\\] exiting after 0 frames\n$");
}

}  // namespace
