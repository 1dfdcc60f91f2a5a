// The restart into a co-op session as processes: the running program starts a new one with
// the arguments it kept, then ends with the restart code as the platform delivers it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "common/read_file.h"

namespace fs = std::filesystem;

namespace {

TEST(CoopRestart, NewProcessGetsTheKeptArgumentsAndTheOldOneExitsWithTheRestartCode) {
    std::string tmpl = (fs::temp_directory_path() / "zprx-restart-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    // A program path longer than the old 260-character limit, with blanks.
    fs::path deep = dir;
    for (int i = 0; i < 6; ++i) deep /= std::string(50, 'd') + " " + std::to_string(i);
    fs::create_directories(deep);
    const fs::path program = deep / "probe program";
    fs::copy_file(RESTART_PROBE, program);
    ASSERT_GT(program.string().size(), 300u);
    std::ofstream(dir / "coop.ini") << "name=Hana\nrelay=127.0.0.1:9\n";

    const std::vector<std::string> kept = {"--iso", "/games/my disc \"one\"\\.iso", "--window", "1280x720", ""};
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), kept.begin(), kept.end());
    const std::string out = (dir / "child.txt").string();
    setenv("PROBE_OUT", out.c_str(), 1);
    fs::current_path(dir);
    unsigned long error = 0;
    const long pid = platform::startProcess(program, argv, error);
    ASSERT_GT(pid, 0) << error;
    int status = 0;
    ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), platform::exitStatusSeen(platform::kRestartExitCode));
    EXPECT_EQ(platform::exitStatusSeen(platform::kRestartExitCode), 196);

    for (int i = 0; i < 500 && readFileText(out).find("card=") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string expected = program.string() + "\n";
    for (const std::string& a : kept) expected += a + "\n";
    expected += "--coop-join\nABC234\ncard=saves/coop/MemoryCardA.raw\n";
    EXPECT_EQ(readFileText(out), expected);
    const std::string ini = readFileText(dir / "coop.ini");
    EXPECT_NE(ini.find("name=Hana\n"), std::string::npos);
    EXPECT_NE(ini.find("last_code=ABC234\n"), std::string::npos);
    fs::current_path("/");
    fs::remove_all(dir);
}

}  // namespace
