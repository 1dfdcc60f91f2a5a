// The launcher's real start-up and main loop, driven from outside for the end-to-end tests
// and the benchmark. The folder LAUNCHER_HOST_DIR names holds the exchange:
//   command  one line, taken and removed at the next pass: "start" and tab-separated extra
//            arguments (startGame), "build" (startBuild), "quit", "release" (see hold);
//            "hold start ..." starts the game and then holds the loop until "release" comes,
//            so the hidden window can be looked at however short the game.
//   state    rewritten whenever it changes: running, shown, screen, notice, passes (up to 3),
//            and the steady clock's time when the window was shown again after a game.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
      << "\nscreen=" << static_cast<int>(app.screen) << "\nnotice=" << app.notice << "\npasses=" << g_passes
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
        }
    }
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
