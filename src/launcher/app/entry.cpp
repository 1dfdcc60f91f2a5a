/*
 * Turns the command line into one mode and carries a single App from start-up to shutdown, ending
 * in the program's exit code. Each mode shares the same start-up: window, settings, disc and
 * update check come first, then the mode's own work. Window mode loops over events, picked discs
 * and finished builds before it draws, and draws nothing while the game runs.
 */
#include "launcher/app/entry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "launcher/app/app.h"
#include "launcher/app/modes.h"

namespace launcher {

namespace {

// Upper limit of one step in seconds: after a stall of 2 s the frame still moves by 0.1 s, so
// motes and fades don't leap.
constexpr float kMaxTimeStep = 0.1f;
constexpr auto kWatchInterval = std::chrono::milliseconds(100);

// The main loop until the window is closed.
void mainLoop(App& app, const PassHook& eachPass) {
    std::int64_t last = platform::steadyNowNs();
    while (!app.quit) {
        platform::Event event;
        // The queue is emptied even while the game runs, so old key presses don't reach the menu
        // when the window comes back.
        while (platform::pollEvent(event))
            if (!app.gameRunning) app.handleEvent(event);   // dropped unread while the game runs
        if (eachPass) eachPass(app);
        app.takePickedDisc();
        app.reactToFinishedBuild();
        const std::int64_t now = platform::steadyNowNs();
        float dt = std::min(static_cast<float>(now - last) / 1e9f, kMaxTimeStep);
        last = now;
        if (app.gameRunning) {
            // True means the game is still running: the pass ends after a short sleep, with no
            // drawing. On false the pass goes on and draws a frame at once.
            if (app.watchGame()) {
                std::this_thread::sleep_for(kWatchInterval);
                continue;
            }
            last = platform::steadyNowNs();   // the time of play is no time step
            dt = 0;
        }
        app.applyStick(static_cast<double>(last) / 1e9);
        app.frame(dt);
        platform::presentWindow(app.window);   // vertical sync paces the loop
    }
}

}  // namespace

Mode CommandLine::mode() const {
    if (updateOnly) return Mode::UpdateOnly;
    if (buildOnly) return Mode::BuildOnly;
    if (shot) return Mode::Picture;
    return Mode::Window;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--build-only") {
            line.buildOnly = true;
        } else if (args[i] == "--update-only") {
            line.updateOnly = true;
        } else if (args[i] == "--shot" && i + 1 < args.size()) {
            line.shot = true;
            // The word after --shot is taken as the path whatever it looks like; a --shot that
            // ends the line is ignored.
            line.shotPath = args[++i];
            line.shotScreen = "main";
            // The screen's name is optional: "--shot a.png mods" picks mods, while in "--shot
            // a.png --build-only" the dash leaves the second option for the next round.
            if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) line.shotScreen = args[++i];
        }
    }
    return line;
}

std::pair<int, int> windowSizeFor(int displayHeight) {
    return displayHeight >= 1080 ? std::pair{1600, 900} : std::pair{1280, 720};
}

int run(const std::vector<std::string>& args, const PassHook& eachPass) {
    const CommandLine line = parseCommandLine(args);
    const Mode mode = line.mode();
    if (!platform::initWindowSystem()) return 1;
    int code = 0;
    {
        auto app = std::make_unique<App>();
        app->programFolder = platform::programFolder();
        // A single dot keeps the paths built from this folder relative to the current one.
        if (app->programFolder.empty()) app->programFolder = ".";
        app->gameFolder = findGameFolder(app->programFolder);
        // A picture is taken at the logical size, one unit to a pixel; other modes size the window
        // by the display, 1600 x 900 from a height of 1080 up.
        const auto [width, height] =
            mode == Mode::Picture ? std::pair{kLogicalWidth, kLogicalHeight} : windowSizeFor(platform::primaryDisplayHeight());
        app->window = platform::createWindow(kWindowTitle, width, height, mode != Mode::Window, kLogicalWidth, kLogicalHeight);
        if (!app->window) {
            platform::quitWindowSystem();
            return 1;
        }
        app->makeBubbles();
        app->motes = makeMotes();
        app->loadSettings();
        app->mods = App::scanMods(app->gameFolder / "mods");
        app->loadDisc();
        // In every mode: what an earlier update left goes, then the check of the feed starts.
        app->updater.setLogFile(app->gameFolder / kSetupLogFile);
        app->updater.cleanLeftovers(app->programFolder);
        app->updater.check(ownVersion());
        if (mode == Mode::UpdateOnly) {
            code = runUpdateOnly(app->updater, app->programFolder);
        } else if (mode == Mode::BuildOnly) {
            code = runBuildOnly(*app);
        } else if (mode == Mode::Picture) {
            code = runPicture(*app, line.shotPath, line.shotScreen);
        } else if (mode == Mode::Window) {
            mainLoop(*app, eachPass);
            app->saveSettings(app->gameFolder / kSettingsFile);
            app->setup.cancel();
        }
        platform::destroyWindow(app->window);
        platform::quitWindowSystem();
    }   // the App goes: the build's thread joined, the relay's worker stopped, the updater's let go
    return code;
}

}  // namespace launcher
