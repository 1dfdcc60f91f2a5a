// The launcher's real start-up and main loop, driven from outside for the end-to-end tests
// and the benchmark. The folder LAUNCHER_HOST_DIR names holds the exchange:
//   command  one line, taken and removed at the next pass: "start" and tab-separated extra
//            arguments (startGame), "build" (startBuild), "quit", "release" (see hold);
//            "hold start ..." starts the game and then holds the loop until "release" comes,
//            so the hidden window can be looked at however short the game;
//            "pad" and south or east: a press of that button of a virtual gamepad
//            (SDL's virtual joystick, attached at the first use, through the controller path).
//   state    rewritten whenever it changes: running, shown, screen, selected, notice, passes
//            (up to 3), and the steady clock's time when the window was shown again after a game.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/virtual_pad.h"
#include "launcher/app/app.h"
#include "launcher/app/entry.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
int g_passes = 0;
bool g_wasRunning = false;
std::int64_t g_shownAgainNs = 0;
std::string g_lastState;

// The virtual gamepad: attached at the first "pad"; a press waits until the launcher has
// opened the pad, goes down for one pass and comes up at the next.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    int waiting = -1;   // the button to press once the pad is open
    int down = -1;      // the button pressed at the last pass

    void press(const std::string& name) {
        if (!joystick) {
            const int device = zprxtest::attachVirtualPad();
            joystick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
        }
        waiting = name == "east" ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A;
    }
    void eachPass() {
        if (!joystick) return;
        if (down >= 0) {
            SDL_JoystickSetVirtualButton(joystick, down, 0);
            down = -1;
        } else if (waiting >= 0 && !platform::gamepadLeftSticks().empty()) {
            SDL_JoystickSetVirtualButton(joystick, waiting, 1);
            down = waiting;
            waiting = -1;
        }
    }
} g_pad;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; std::getline(in, word, '\t');) words.push_back(word);
    return words;
}

// The command waiting, taken; empty when none waits.
std::string takeCommand() {
    const fs::path file = g_dir / "command";
    std::ifstream in(file);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    in.close();
    fs::remove(file);
    return line;
}

void writeState(launcher::App& app) {
    std::ostringstream s;
    s << "running=" << app.gameRunning << "\nshown=" << platform::windowShown(app.window)
      << "\nscreen=" << static_cast<int>(app.screen) << "\nselected=" << app.selected << "\nnotice=" << app.notice << "\npasses=" << g_passes
      << "\nshownAgainNs=" << g_shownAgainNs << "\n";
    if (s.str() == g_lastState) return;
    g_lastState = s.str();
    platform::writeFileAtomic((g_dir / "state").string(), g_lastState);
}

void eachPass(launcher::App& app) {
    if (g_passes < 3) ++g_passes;   // a pass after the first has presented a frame
    if (g_wasRunning && !app.gameRunning) g_shownAgainNs = platform::steadyNowNs();
    g_wasRunning = app.gameRunning;
    std::vector<std::string> words = split(takeCommand());
    bool hold = false;
    if (!words.empty() && words[0] == "hold") {
        hold = true;
        words.erase(words.begin());
    }
    if (!words.empty()) {
        if (words[0] == "start") {
            app.startGame(std::vector<std::string>(words.begin() + 1, words.end()));
            g_wasRunning = app.gameRunning;
        } else if (words[0] == "build") {
            app.startBuild();
        } else if (words[0] == "quit") {
            app.quit = true;
        } else if (words[0] == "pad" && words.size() == 2) {
            g_pad.press(words[1]);
        }
    }
    g_pad.eachPass();
    writeState(app);
    while (hold && takeCommand() != "release") std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = platform::getEnv("LAUNCHER_HOST_DIR");
    if (!dir) return 2;
    g_dir = dir;
    platform::exitNow(launcher::run(std::vector<std::string>(argv + 1, argv + argc), eachPass));
}
