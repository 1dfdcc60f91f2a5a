// The restart into a co-op session as processes: the running program starts a new one with
// the arguments it kept, then ends with the restart code as the platform delivers it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/read_file.h"
#include "common/temp_folder.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Runs the probe from the folder below the test's own: it starts a new run with the arguments
// it kept and ends with the restart code; the new run writes what it received.
void restartFrom(const fs::path& dir, const fs::path& below) {
    const fs::path deep = dir / below;
    fs::create_directories(deep);
    const fs::path program = deep / ("probe program" + fs::path(RESTART_PROBE).extension().string());
    fs::copy_file(RESTART_PROBE, program);
    std::ofstream(dir / "coop.ini") << "name=Hana\nrelay=127.0.0.1:9\n";

    const std::vector<std::string> kept = {"--iso", "/games/my disc \"one\"\\.iso", "--window", "1280x720", ""};
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), kept.begin(), kept.end());
    const std::string out = (dir / "child.txt").string();
    platform::setEnv("PROBE_OUT", out.c_str());
    platform::ProcessHandle probe = platform::kNoProcess;
    unsigned long error = 0;
    ASSERT_TRUE(platform::startChild(program.string(), argv, dir.string(), probe, error)) << error;
    platform::ProcessExit exit;
    while (!platform::processExited(probe, exit)) platform::waitAnyProcess({probe}, 1000);
    ASSERT_FALSE(exit.bySignal);
    EXPECT_EQ(exit.code, platform::exitStatusSeen(platform::kRestartExitCode));
#if !defined(_WIN32)
    EXPECT_EQ(platform::exitStatusSeen(platform::kRestartExitCode), 196);   // a POSIX exit status keeps 8 bits
#endif

    for (int i = 0; i < 500 && readFileText(out).find("card=") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string expected = program.string() + "\n";
    for (const std::string& a : kept) expected += a + "\n";
    expected += "--coop-join\nABC234\ncard=saves/coop/MemoryCardA.raw\n";
    EXPECT_EQ(readTextLines(out), expected);   // a text file the probe wrote
    const std::string ini = readFileText(dir / "coop.ini");
    EXPECT_NE(ini.find("name=Hana\n"), std::string::npos);
    EXPECT_NE(ini.find("last_code=ABC234\n"), std::string::npos);
}

TEST(CoopRestart, NewProcessGetsTheKeptArgumentsAndTheOldOneExitsWithTheRestartCode) {
    const zprxtest::TemporaryFolder folder("zprx-restart");
    restartFrom(folder.path(), "game folder");
}

TEST(CoopRestart, FromAPathLongerThanTheOld260CharacterLimit) {
    const zprxtest::TemporaryFolder folder("zprx-restart");
    fs::path below;
    for (int i = 0; i < 6; ++i) below /= std::string(50, 'd') + " " + std::to_string(i);
    ASSERT_GT((folder.path() / below).string().size(), 300u);
    restartFrom(folder.path(), below);
}

}  // namespace
