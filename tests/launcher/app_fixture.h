// An App with a real window on SDL's dummy video driver, in temporary program and working
// folders, for the launcher's tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "launcher/app/app.h"
#include "platform/platform.h"
#include "runtime/abi.h"
#include "setup_fixture.h"

namespace launchertest {

namespace fs = std::filesystem;

class AppTest : public ::testing::Test {
protected:
    zprxtest::TempFolder dir;
    fs::path program = dir / "program";
    fs::path game = dir / "game";
    std::unique_ptr<launcher::App> app;
    // The clock of the App's relay link; a fixture may set its own in its constructor.
    coop::RelayClient::Clock relayClock = coop::nowSeconds;

    void SetUp() override {
        platform::setEnv("SDL_VIDEODRIVER", "dummy");
        platform::setEnv("XDG_DATA_HOME", (dir / "data").string().c_str());
        ASSERT_TRUE(platform::initWindowSystem());
        fs::create_directories(program);
        fs::create_directories(game);
        app = std::make_unique<launcher::App>(relayClock);
        app->programFolder = program;
        app->gameFolder = game;
        app->window = platform::createWindow(launcher::kWindowTitle, 1280, 720, false, launcher::kLogicalWidth,
                                             launcher::kLogicalHeight);
        ASSERT_NE(app->window, nullptr);
    }

    void TearDown() override {
        platform::destroyWindow(app->window);
        app.reset();
        platform::quitWindowSystem();
    }

    // A module and a stamp that match the disc, so no build is needed.
    void installModuleFor(const fs::path& disc) {
        zprxtest::writeFile(program / rt::kModuleFile, "module");
        launcher::Setup::writeStamp(program / "zprx_game.txt", launcher::Setup::currentStamp(disc));
    }

    // Runs the main loop's watch until the game ends (at most the time given); false if it did not.
    bool watchUntilEnd(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (app->watchGame()) {
            EXPECT_FALSE(platform::windowShown(app->window)) << "the window shows while the game runs";
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

// A game to start: a disc image path, and the stand-in runtime's report of what it was started with.
class GameTest : public AppTest {
protected:
    fs::path disc = dir / "disc image.iso";
    fs::path report = dir / "report.txt";

    void SetUp() override {
        AppTest::SetUp();
        app->settings.disc = disc.string();
        platform::setEnv("FAKE_RUNTIME_OUT", report.c_str());
        platform::setEnv("FAKE_RUNTIME_END", "0");
    }

    void TearDown() override {
        platform::unsetEnv("FAKE_RUNTIME_OUT");
        platform::unsetEnv("FAKE_RUNTIME_END");
        AppTest::TearDown();
    }

    // The program at the runtime's file name in the program folder.
    void useRuntime(const char* file) {
        fs::copy_file(file, program / platform::kRuntimeProgram, fs::copy_options::overwrite_existing);
    }
};

// The events a player's keyboard gives: a key press, and typed text.
inline platform::Event key(platform::Key k, bool repeat = false) {
    platform::Event e;
    e.kind = platform::EventKind::Key;
    e.key = k;
    e.repeat = repeat;
    return e;
}

inline platform::Event typed(const std::string& text) {
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = text;
    return e;
}

}  // namespace launchertest
