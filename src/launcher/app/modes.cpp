// The launcher's two command-line modes that draw into the hidden window: build-only and
// the picture of a screen.
#include "launcher/app/modes.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/app/app.h"

namespace launcher {

namespace {

constexpr float kFrameStep = 1.0f / 60;
constexpr auto kFramePause = std::chrono::milliseconds(16);
constexpr int kSettlingFrames = 120;
// The Setup picture waits for the build's step 3 to be a third done, so it shows progress.
constexpr std::int32_t kSetupShotStep = 3;
constexpr float kSetupShotFraction = 0.33f;

void drawPaced(App& app) {
    app.frame(kFrameStep);
    platform::presentWindow(app.window);
    std::this_thread::sleep_for(kFramePause);
}

bool setupShown(const Setup::Status& status) {
    return !status.running || (status.step == kSetupShotStep && status.stepFraction > kSetupShotFraction);
}

}  // namespace

int runBuildOnly(App& app) {
    if (!app.discUsable()) return 2;
    app.startBuild();
    while (app.setup.status().running) drawPaced(app);
    return app.setup.status().done ? 0 : 1;
}

int runPicture(App& app, const std::string& path, const std::string& screenName) {
    if (screenName == "settings") app.goTo(Screen::Settings, 0);
    else if (screenName == "mods") app.goTo(Screen::Mods, 0);
    else app.goTo(Screen::Main, 0);
    if (screenName == "coop") app.loadCoop();
    if (screenName == "setup") {
        app.startBuild();
        while (!setupShown(app.setup.status())) drawPaced(app);
    }
    for (int i = 0; i < kSettlingFrames; ++i) {
        app.frame(kFrameStep);
        platform::presentWindow(app.window);
    }
    platform::setLogicalSize(app.window, kLogicalWidth, kLogicalHeight);
    app.frame(kFrameStep);
    std::string error;
    // The mode ends well either way, as a picture is only ever a look at the screen; the
    // reason a picture is missing is said.
    if (!platform::saveWindowPicture(app.window, path, error))
        std::fprintf(stderr, "no picture saved at %s: %s\n", path.c_str(), error.c_str());
    if (screenName == "setup") app.setup.cancel();
    return 0;
}

}  // namespace launcher
