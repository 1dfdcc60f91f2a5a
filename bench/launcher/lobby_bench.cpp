// The Co-op screen and the Mods list against their goals, with the zprx-relay program on
// loopback and a partner in this program: from pressing Host to "Connected" (the partner joins
// with the shown code at once), the longest time the window thread waits in Stop and in PLAY
// for the relay's worker to end (PLAY here without a runtime beside it, so only the link's end
// and the refused start are timed), and scanMods over 1,000 mod folders.
//   bench_launcher_lobby build/tools/zprx-relay [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/temp_folder.h"
#include "launcher/app/app.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Presses the lobby's item with that label or id; false when the list has none.
bool press(launcher::App& app, const std::string& name) {
    const std::vector<launcher::App::Item> list = app.items();
    for (std::size_t i = 0; i < list.size(); ++i)
        if ((list[i].label ? list[i].label() : list[i].id) == name) {
            app.selected = static_cast<std::int32_t>(i);
            app.press();
            return true;
        }
    return false;
}

bool connected(const launcher::App& app) { return app.relay.state() == coop::RelayState::Connected; }

// Hosts, lets a partner join with the code, and gives the milliseconds to "Connected" (or -1).
double hostUntilConnected(launcher::App& app, coop::RelayClient& partner, const coop::RelayEndpoint& relay) {
    const auto start = Clock::now();
    press(app, "Host a game");
    partner.start(false, app.relay.code(), "Jo", relay);
    while (!connected(app)) {
        if (msSince(start) > 5000) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return msSince(start);
}

void benchLobby(const char* relayProgram, int rounds) {
    zprxtest::TemporaryFolder dir("zprx-bench-lobby");
    cooptest::Child relayProcess({relayProgram, "--listen", "127.0.0.1", "--port", "0", "--run-for", "600"},
                                 dir.path(), dir.path() / "relay.txt");
    if (!cooptest::waitFor(dir.path() / "relay.txt", {"listening on 127.0.0.1:"}, 5)) {
        std::fprintf(stderr, "the relay did not start\n");
        std::exit(1);
    }
    const std::string port = cooptest::listeningPort(dir.path() / "relay.txt");
    std::ofstream(dir.path() / launcher::kCoopFile) << "name=Ann\nrelay=127.0.0.1:" << port << "\n";
    const coop::RelayEndpoint relay{"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port))};
    launcher::App app;
    app.gameFolder = dir.path();
    app.programFolder = dir.path();
    app.loadCoop();
    std::vector<double> toConnected, stopWait, playWait;
    for (int round = 0; round < rounds; ++round) {
        coop::RelayClient partner;
        const double ms = hostUntilConnected(app, partner, relay);
        if (ms < 0) {
            std::fprintf(stderr, "round %d never connected\n", round);
            continue;
        }
        toConnected.push_back(ms);
        const auto start = Clock::now();
        press(app, round % 2 ? "play" : "Stop");
        (round % 2 ? playWait : stopWait).push_back(msSince(start));
        app.goTo(launcher::Screen::Coop, 0);
    }
    if (toConnected.empty()) return;
    std::printf("host to Connected with the partner on loopback: median %.1f ms, longest %.1f ms (%zu rounds)\n",
                median(toConnected), *std::max_element(toConnected.begin(), toConnected.end()), toConnected.size());
    std::printf("the window thread's wait in Stop: median %.2f ms, longest %.2f ms\n", median(stopWait),
                *std::max_element(stopWait.begin(), stopWait.end()));
    std::printf("the window thread's wait in PLAY: median %.2f ms, longest %.2f ms\n", median(playWait),
                *std::max_element(playWait.begin(), playWait.end()));
}

// 1,000 mod folders with a mod.ini each, half of them named in enabled.txt.
void benchScanMods() {
    zprxtest::TemporaryFolder dir("zprx-bench-mods");
    const fs::path mods = dir.path() / "mods";
    std::string list;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "Mod " + std::to_string(i);
        fs::create_directories(mods / name);
        std::ofstream(mods / name / "mod.ini") << "name=" << name << "\nauthor=Someone\ndescription=Changes thing "
                                               << i << ".\n";
        if (i % 2 == 0) list += name + "\n";
    }
    std::ofstream(mods / "enabled.txt") << list;
    std::vector<double> times;
    std::size_t found = 0;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        found = launcher::App::scanMods(mods).size();
        times.push_back(msSince(start));
    }
    std::printf("scanMods over %zu mod folders: %.1f ms (median of 9)\n", found, median(times));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_launcher_lobby ZPRX-RELAY [ROUNDS]\n");
        return 2;
    }
    benchLobby(fs::absolute(argv[1]).c_str(), argc > 2 ? std::atoi(argv[2]) : 40);
    benchScanMods();
    return 0;
}
