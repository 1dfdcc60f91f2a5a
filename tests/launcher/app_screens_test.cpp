// The App's screen changes, text entry and the disc dialog's hand-off.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "common/read_file.h"

namespace {

namespace fs = std::filesystem;
using launcher::Screen;
using platform::Event;
using platform::EventKind;
using platform::Key;

using launchertest::key;
using launchertest::typed;

class Screens : public launchertest::AppTest {
protected:
    // A screen left with a selection, time and glow of its own, which every change resets.
    void dirty() {
        app->goTo(Screen::Update, 3);
        app->screenTime = 5;
        app->itemGlow.fill(0.5f);
    }
    void expectScreen(Screen screen, std::int32_t selected, const char* what) {
        EXPECT_EQ(app->screen, screen) << what;
        EXPECT_EQ(app->selected, selected) << what;
        EXPECT_EQ(app->screenTime, 0) << what;
        for (float g : app->itemGlow) EXPECT_EQ(g, 0) << what;
    }
};

TEST_F(Screens, ChangesAsData) {
    zprxtest::writeFile(program / platform::kRuntimeProgram, "");   // a runtime, but no module
    struct Change {
        const char* what;
        void (*cause)(launcher::App&);
        Screen to;
        std::int32_t selected;
    };
    const Change changes[] = {
        {"co-op", [](launcher::App& a) { a.loadCoop(); }, Screen::Coop, 0},
        {"a build", [](launcher::App& a) { a.startBuild(); }, Screen::Setup, 0},
        {"play while a build is needed", [](launcher::App& a) { a.startGame({}); }, Screen::Setup, 0},
        {"back to the main menu", [](launcher::App& a) { a.goTo(Screen::Main, 2); }, Screen::Main, 2},
    };
    for (const Change& c : changes) {
        dirty();
        c.cause(*app);
        expectScreen(c.to, c.selected, c.what);
        app->setup.wait();
    }
    // A build that stopped without success stays on the Setup screen.
    app->startBuild();
    app->setup.wait();
    app->reactToFinishedBuild();
    EXPECT_EQ(app->screen, Screen::Setup);
}

// The address space the process has mapped now, in bytes.
rlim_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// With no room left for the build thread's stack, the build does not start and says why; the
// launcher goes on. In a fresh process of its own, whose thread stacks none came before.
TEST_F(Screens, ABuildThatCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rlimit old{};
            getrlimit(RLIMIT_AS, &old);
            rlimit tight = old;
            tight.rlim_cur = mappedBytes() + (2 << 20);
            setrlimit(RLIMIT_AS, &tight);
            app->startBuild();
            setrlimit(RLIMIT_AS, &old);
            std::fprintf(stderr, "notice: %s\n", app->notice.c_str());
            std::_Exit(app->screen == Screen::Setup && !app->setup.status().running ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "notice: The build didn't start: [A-Za-z].*");
}

TEST_F(Screens, NameEntry) {
    app->loadCoop();
    app->coopName = "Al";
    app->beginTextEntry(&app->coopName, 5, false);
    app->handleEvent(typed("ex\x7F\x1F\xC3\xA9!"));   // DEL, a control and a non-ASCII letter are dropped
    EXPECT_EQ(app->coopName, "Alex!");
    app->handleEvent(typed("yz"));                      // beyond textMax
    EXPECT_EQ(app->coopName, "Alex!");
    app->handleEvent(key(Key::Backspace, true));        // also on repeat
    app->handleEvent(key(Key::Space));                  // other keys do nothing
    EXPECT_EQ(app->coopName, "Alex");
    app->handleEvent(key(Key::Escape));                 // ends the entry, keeps the name
    EXPECT_EQ(app->textTarget, nullptr);
    EXPECT_EQ(app->coopName, "Alex");
    EXPECT_EQ(app->screen, Screen::Coop);
    EXPECT_EQ(readFileText(game / "coop.ini"), "name=Alex\n");
    // An empty name is committed as "Player".
    app->beginTextEntry(&app->coopName, 24, false);
    for (int i = 0; i < 6; ++i) app->handleEvent(key(Key::Backspace));
    app->handleEvent(key(Key::KeypadEnter));
    EXPECT_EQ(app->coopName, "Player");
    EXPECT_EQ(readFileText(game / "coop.ini"), "name=Player\n");
}

TEST_F(Screens, CodeEntry) {
    zprxtest::writeFile(game / "coop.ini", "name=Ann\nrelay=127.0.0.1:9\n");
    app->loadCoop();
    app->beginTextEntry(&app->coopCode, 6, true);
    app->handleEvent(typed("ab"));
    EXPECT_EQ(app->coopCode, "AB");   // upper-cased as typed
    app->handleEvent(key(Key::Enter));
    EXPECT_EQ(app->notice, "That's not a code: codes are six letters and digits.");
    EXPECT_EQ(app->noticeTime, app->clock);
    EXPECT_EQ(app->coopCode, "AB");
    EXPECT_EQ(app->relay.state(), coop::RelayState::NotConnected);

    app->coopCode.clear();   // an empty code just ends the entry
    app->notice.clear();
    app->beginTextEntry(&app->coopCode, 6, true);
    app->handleEvent(key(Key::Enter));
    EXPECT_EQ(app->notice, "");
    EXPECT_EQ(app->relay.state(), coop::RelayState::NotConnected);

    app->beginTextEntry(&app->coopCode, 6, true);
    app->handleEvent(typed("abc234"));
    EXPECT_EQ(app->coopCode, "ABC234");
    app->handleEvent(key(Key::Enter));   // joins through the relay coop.ini names
    EXPECT_NE(app->relay.state(), coop::RelayState::NotConnected);
    EXPECT_EQ(app->relay.code(), "ABC234");
    EXPECT_EQ(readFileText(game / "coop.ini"), "name=Ann\nrelay=127.0.0.1:9\nlast_code=ABC234\n");
    app->relay.stop();
}

TEST_F(Screens, QuitAlsoDuringTextEntry) {
    app->beginTextEntry(&app->coopName, 24, false);
    Event quit;
    quit.kind = EventKind::Quit;
    app->handleEvent(quit);
    EXPECT_TRUE(app->quit);
}

// Dialog callbacks from many threads while the window thread takes them: each taken path is
// whole and in its thread's order, and the last one given is the disc in the end.
TEST_F(Screens, DiscHandOff) {
    constexpr int kThreads = 4, kEach = 20;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    std::mutex orderMutex;
    std::string lastGiven;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = (dir / ("t" + std::to_string(t) + "_" + std::to_string(i) + ".iso")).string();
                std::lock_guard<std::mutex> lock(orderMutex);   // which call came last, for the test's check
                app->discPicked({path, "second choice is ignored"});
                lastGiven = path;
            }
            ++done;
        });
    std::vector<int> lastSeen(kThreads, -1);
    auto take = [&] {
        const std::string before = app->settings.disc;
        app->takePickedDisc();
        if (app->settings.disc == before) return;
        const std::string name = fs::path(app->settings.disc).stem().string();
        const int t = std::stoi(name.substr(1, name.find('_') - 1)), i = std::stoi(name.substr(name.find('_') + 1));
        EXPECT_GT(i, lastSeen[t]) << name;
        lastSeen[t] = i;
    };
    while (done < kThreads) take();
    for (std::thread& t : threads) t.join();
    take();
    EXPECT_EQ(app->settings.disc, lastGiven);
    EXPECT_NE(readFileText(game / "launcher.ini").find("disc=" + lastGiven + "\n"), std::string::npos);
    EXPECT_EQ(app->screen, Screen::Main);   // not a usable disc: no change of screen
}

TEST_F(Screens, EmptyPathChangesNothing) {
    app->settings.disc = "kept.iso";
    app->goTo(Screen::Settings, 6);
    app->discPicked({});
    app->takePickedDisc();
    app->discPicked({""});
    app->takePickedDisc();
    EXPECT_EQ(app->settings.disc, "kept.iso");
    EXPECT_FALSE(fs::exists(game / "launcher.ini"));
    EXPECT_EQ(app->screen, Screen::Settings);
    EXPECT_EQ(app->selected, 6);
}

}  // namespace
