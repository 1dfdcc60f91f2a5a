// Tool processes: a tool's output goes to its log, its exit code comes back whole, one that
// does not end is killed with whatever it started, and one that cannot start says why. The
// tool is this test program itself, told by the environment which child to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/local_pipe_server.h"
#include "common/read_file.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRole = "ZPRX_TOOL_TEST_ROLE";
constexpr const char* kPipe = "ZPRX_TOOL_TEST_PIPE";

// The children: run only when the environment names them.
TEST(ToolChild, Role) {
    const char* role = platform::getEnv(kRole);
    if (!role || !*role) GTEST_SKIP() << "only as a child of the tool tests";
    std::printf("child says %s\n", role);
    std::fflush(stdout);
    std::fprintf(stderr, "child complains\n");
    if (std::string(role) == "starter") {
        // Starts a holder as a process of its own, outside anything the platform sets up for
        // tools, and waits.
        platform::setEnv(kRole, "holder");
        const std::vector<std::string> argv = {platform::executablePath(), "--gtest_filter=ToolChild.Role"};
        platform::ProcessHandle holder = platform::kNoProcess;
        unsigned long code = 0;
        if (!platform::startChild(argv[0], argv, {}, holder, code)) platform::exitNow(3);
    }
    if (std::string(role) == "holder") {
        // Holds a connection to the test's pipe while it lives.
        const platform::Pipe pipe = platform::openLocalPipe(platform::getEnv(kPipe));
        if (pipe == platform::kNoPipe || !platform::writePipe(pipe, "held", 4)) platform::exitNow(4);
    }
    if (std::string(role) != "exit") std::this_thread::sleep_for(std::chrono::seconds(60));
    platform::exitNow(std::string(role) == "exit" ? 29 : 0);
}

struct ToolRun : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("zprx_tools_" + std::to_string(platform::currentProcessId()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    bool start(const char* role, platform::ProcessHandle& p, std::string& error, const char* errorLog = "tool.log") {
        platform::setEnv(kRole, role);
        const bool ok = platform::startTool({platform::executablePath(), "--gtest_filter=ToolChild.Role"}, dir.string(),
                                            (dir / "tool.log").string(), (dir / errorLog).string(), p, error);
        platform::setEnv(kRole, "");
        return ok;
    }
    int waitFor(platform::ProcessHandle p) {
        int code = -1;
        for (int i = 0; i < 200 && !platform::processEnded(p, code); ++i) platform::waitAnyProcess({p}, 100);
        return code;
    }
};

TEST_F(ToolRun, OutputGoesToTheLogAndTheExitCodeComesBack) {
    platform::ProcessHandle p;
    std::string error;
    ASSERT_TRUE(start("exit", p, error)) << error;
    EXPECT_EQ(waitFor(p), 29);
    const std::string log = readFileText(dir / "tool.log");
    EXPECT_NE(log.find("child says exit"), std::string::npos) << log;
    EXPECT_NE(log.find("child complains"), std::string::npos) << log;
}

TEST_F(ToolRun, StandardErrorCanHaveAFileOfItsOwn) {
    platform::ProcessHandle p;
    std::string error;
    ASSERT_TRUE(start("exit", p, error, "errors.log")) << error;
    EXPECT_EQ(waitFor(p), 29);
    const std::string log = readFileText(dir / "tool.log");
    EXPECT_NE(log.find("child says exit"), std::string::npos) << log;
    EXPECT_EQ(log.find("child complains"), std::string::npos) << log;
    const std::string errors = readFileText(dir / "errors.log");
    EXPECT_NE(errors.find("child complains"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("child says"), std::string::npos) << errors;
}

TEST_F(ToolRun, AToolThatDoesNotEndIsKilled) {
    platform::ProcessHandle p;
    std::string error;
    ASSERT_TRUE(start("sleep", p, error)) << error;
    int code = 0;
    platform::waitAnyProcess({p}, 200);
    EXPECT_FALSE(platform::processEnded(p, code));
    const std::int64_t t0 = platform::steadyNowNs();
    platform::killProcess(p);
    EXPECT_LT(platform::steadyNowNs() - t0, 4'000'000'000);
}

TEST_F(ToolRun, WhatAToolStartedIsKilledWithIt) {
    const std::string name = "zprx-tools-" + std::to_string(platform::currentProcessId());
    zprxtest::LocalPipeServer server(name);
    platform::setEnv(kPipe, name.c_str());
    platform::ProcessHandle p;
    std::string error;
    ASSERT_TRUE(start("starter", p, error)) << error;
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(server.read(4), "held");   // the tool's own child runs
    platform::killProcess(p);
    // The holder's end closes as it is killed, long before its minute of waiting is over.
    const std::int64_t t0 = platform::steadyNowNs();
    EXPECT_EQ(server.read(1), "");
    EXPECT_LT(platform::steadyNowNs() - t0, 20'000'000'000);
}

TEST_F(ToolRun, AMissingProgramOrLogFolderSaysWhy) {
    platform::ProcessHandle p;
    std::string error;
    EXPECT_FALSE(platform::startTool({(dir / "no-such-tool").string()}, dir.string(), (dir / "a.log").string(), p, error));
    EXPECT_EQ(error.rfind("couldn't start no-such-tool (error ", 0), 0u) << error;
    const std::string log = (dir / "missing" / "a.log").string();
    EXPECT_FALSE(platform::startTool({platform::executablePath()}, dir.string(), log, p, error));
    EXPECT_EQ(error, "can't write " + log);
}

}  // namespace
