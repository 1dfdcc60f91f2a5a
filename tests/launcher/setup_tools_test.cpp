// The tool runner with small shell tools, and the pure parts of the compile and link steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "launcher/setup/module_build.h"
#include "launcher/setup/setup.h"
#include "launcher/setup/tool_runner.h"
#include "setup_fixture.h"
#include "common/read_file.h"

namespace {

using namespace std::chrono_literals;

// Runs one tool to its end and returns its exit code.
int runToEnd(launcher::ToolJob& job) {
  // The 0 passed to collectTool is a position in job.running, not the index given to runTool: the
  // next test starts its tool with index 7 and still collects it here. So this helper suits a job
  // whose first running tool is the one wanted.
  int code = -1;
  while (!launcher::collectTool(job, 0, code)) launcher::waitForTools(job, 250);
  return code;
}

// The whole script is one argument, so redirections and "&" are handled by the shell and not by
// the runner.
std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The three echoes must appear in the order they ran, which needs both streams to share one write
// position in the log. The line from pwd shows that the tool runs in the folder passed to runTool.
TEST(ToolRunner, OutputAndErrorGoToTheOneLog) {
  zprxtest::TempFolder dir;
  launcher::ToolJob job;
  std::string error;
  ASSERT_TRUE(launcher::runTool(job, shell("echo out; echo err >&2; echo again; pwd"), dir.path(), dir / "t.log", 7, error))
      << error;
  EXPECT_EQ(job.running.at(0).index, 7u);
  EXPECT_EQ(runToEnd(job), 0);
  EXPECT_TRUE(job.running.empty());
  EXPECT_EQ(readFileText(dir / "t.log"), "out\nerr\nagain\n" + dir.path().string() + "\n");
}

// A tool that ran and failed is told by its exit code, while one that never started makes runTool
// return false with a reason and leaves no entry in job.running.
TEST(ToolRunner, ExitCodeAndStartFailures) {
  zprxtest::TempFolder dir;
  launcher::ToolJob job;
  std::string error;
  ASSERT_TRUE(launcher::runTool(job, shell("exit 3"), dir.path(), dir / "a.log", 0, error));
  EXPECT_EQ(runToEnd(job), 3);

  EXPECT_FALSE(launcher::runTool(job, {"/nonexistent/bin/clang"}, dir.path(), dir / "b.log", 0, error));
  // Error 2 is ENOENT. The message names only the last part of the program's path.
  EXPECT_EQ(error, "couldn't start clang (error 2)");
  EXPECT_TRUE(std::filesystem::exists(dir / "b.log"));  // the empty log stays

  // The log's folder does not exist and the runner does not create it, so the start fails although
  // the shell itself is there.
  const auto badLog = dir / "no" / "folder" / "c.log";
  EXPECT_FALSE(launcher::runTool(job, shell("true"), dir.path(), badLog, 0, error));
  EXPECT_EQ(error, "can't write " + badLog.string());
  EXPECT_TRUE(job.running.empty());
}

TEST(ToolRunner, StoppingTheJobEndsItsToolsAndTheirChildren) {
  zprxtest::TempFolder dir;
  launcher::ToolJob job;
  std::string error;
  // The shell starts a child of its own, which must end with it.
  ASSERT_TRUE(launcher::runTool(job, shell("sleep 30 & echo $! > child; wait"), dir.path(), dir / "s.log", 0, error));
  while (!std::filesystem::exists(dir / "child") || readFileText(dir / "child").empty()) std::this_thread::sleep_for(5ms);
  // This is the process id of the background sleep, not of the shell the runner started. The loop
  // above waits for text and not just for the file, as the shell creates the file before echo
  // fills it.
  const pid_t child = std::stoi(readFileText(dir / "child"));
  const auto t0 = std::chrono::steady_clock::now();
  job.stop();
  // The sleep would last 30 s, so returning within 3 s shows that stop ended the tools and did not
  // wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(job.running.empty());
  // Ended means gone or left as a zombie for whoever adopted it.
  auto ended = [](pid_t pid) {
    // A process that is gone has no stat file, which reads as empty text. In a stat line the state
    // letter follows the bracketed program name, so ") Z" marks a zombie.
    const std::string stat = readFileText("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  };
  // The sleep is a grandchild, so this process can't wait for it directly and polls for up to 2 s
  // instead.
  for (int i = 0; i < 200 && !ended(child); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended(child));
}

TEST(ToolRunner, EachToolHoldsOnlyItsOwnDescriptors) {
  zprxtest::TempFolder dir;
  launcher::ToolJob job;
  std::string error;
  // A second tool running while the first lists its descriptors must not show up in it.
  ASSERT_TRUE(launcher::runTool(job, shell("sleep 5"), dir.path(), dir / "other.log", 0, error));
  ASSERT_TRUE(launcher::runTool(job, shell("ls /proc/$$/fd"), dir.path(), dir / "fds.log", 1, error));
  // Position 1 is the listing tool, because the first tool is still asleep at position 0.
  int code = -1;
  while (!launcher::collectTool(job, 1, code)) launcher::waitForTools(job, 250);
  EXPECT_EQ(code, 0);
  // The shell's process id stands in the listed path, so these are the shell's descriptors.
  // Anything inherited from the launcher, such as the other tool's log, would add a line after 2.
  EXPECT_EQ(readFileText(dir / "fds.log"), "0\n1\n2\n");
  job.stop();
}

// The launcher's end, however it comes, ends its tools: a harness process starts a tool and
// is killed.
TEST(ToolRunner, ToolsEndWithTheLauncher) {
  zprxtest::TempFolder dir;
  // The tool has to belong to a process that can be killed without ending the test itself, hence
  // the fork.
  const pid_t harness = fork();
  if (harness == 0) {
    launcher::ToolJob job;
    std::string error;
    // With exec the sleep takes over the shell's process id, so the number in tool.pid stays that
    // of the running tool.
    launcher::runTool(job, shell("echo $$ > tool.pid; exec sleep 30"), dir.path(), dir / "h.log", 0, error);
    pause();
    // Leaving by _exit skips destructors, so the forked copy never removes the temporary folder
    // the parent is still using.
    _exit(0);
  }
  while (!std::filesystem::exists(dir / "tool.pid") || readFileText(dir / "tool.pid").empty())
    std::this_thread::sleep_for(5ms);
  const pid_t tool = std::stoi(readFileText(dir / "tool.pid"));
  // SIGKILL can't be caught, so no cleanup code of the harness runs and the tool's end can't
  // depend on any.
  kill(harness, SIGKILL);
  waitpid(harness, nullptr, 0);
  auto ended = [tool] {
    const std::string stat = readFileText("/proc/" + std::to_string(tool) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  };
  // Waits up to 3 s, far less than the 30 s after which the sleep would end by itself.
  for (int i = 0; i < 300 && !ended(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended());
}

// CR is dropped, and a last line without a line end gets one. Asking for more lines than there are
// gives them all, and a missing log gives empty text.
TEST(ToolRunner, ReadFirstLines) {
  zprxtest::TempFolder dir;
  zprxtest::writeFile(dir / "log", "one\r\ntwo\nthree");
  EXPECT_EQ(launcher::readFirstLines(dir / "log", 12), "one\ntwo\nthree\n");
  EXPECT_EQ(launcher::readFirstLines(dir / "log", 2), "one\ntwo\n");
  EXPECT_EQ(launcher::readFirstLines(dir / "missing", 12), "");
}

// With enough memory the threads decide: 8 give 8 jobs, though 64 give only 32. Short memory
// lowers the count, as 512 MiB available of 4 GiB turns 8 threads into 2 jobs. Zero threads or
// unknown memory still give 1, so the build can always go on.
TEST(CompileStep, JobCount) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Case { std::uint64_t threads, available, total; std::uint32_t jobs; } cases[] = {
      {8, 4 * GiB, 16 * GiB, 8}, {8, GiB / 2, 4 * GiB, 2}, {64, 200 * GiB, 256 * GiB, 32},
      {0, 4 * GiB, 16 * GiB, 1}, {8, 0, 0, 1},              {16, 350ull << 20, 3 * GiB, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::jobCount(c.threads, c.available, c.total), c.jobs) << c.threads;
}

// By size the order is a (30), c (20), glue (15), b (10), so the glue is sorted among the
// generated files. The header is the largest file at 99 bytes and would come first if it were not
// left out. Paths are relative to the folder given.
TEST(CompileStep, ListIsLargestFirstAndAlwaysHasTheGlue) {
  zprxtest::TempFolder dir;
  zprxtest::writeFile(dir / "glue.cpp", std::string(15, 'g'));
  zprxtest::writeFile(dir / "gen" / "a.cpp", std::string(30, 'a'));
  zprxtest::writeFile(dir / "gen" / "b.cpp", std::string(10, 'b'));
  zprxtest::writeFile(dir / "gen" / "c.cpp", std::string(20, 'c'));
  zprxtest::writeFile(dir / "gen" / "dol_funcs.h", std::string(99, 'h'));
  const auto list = launcher::compileList(dir.path());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].path, std::filesystem::path("gen/a.cpp"));
  EXPECT_EQ(list[1].path, std::filesystem::path("gen/c.cpp"));
  EXPECT_EQ(list[2].path, std::filesystem::path("glue.cpp"));
  EXPECT_EQ(list[3].path, std::filesystem::path("gen/b.cpp"));
  EXPECT_EQ(list[0].size, 30u);
  // The glue is listed even where no such file exists.
  zprxtest::TempFolder empty;
  const auto glueOnly = launcher::compileList(empty.path());
  ASSERT_EQ(glueOnly.size(), 1u);
  EXPECT_EQ(glueOnly[0].path, std::filesystem::path("glue.cpp"));
}

// A module for x86-64 level 3: the translated code compiled for it, the glue for any processor
// and told to refuse one without it; a baseline module names neither.
TEST(CompileStep, ProcessorLevelOfTheModule) {
  const launcher::ModuleToolchain tools{"clang", "ld.lld", "lld-link"};
  auto has = [](const std::vector<std::string>& cmd, const char* arg) {
    return std::find(cmd.begin(), cmd.end(), arg) != cmd.end();
  };
  launcher::ModuleSources set;
  EXPECT_EQ(set.forX86_64v3, __builtin_cpu_supports("x86-64-v3") != 0);  // this processor decides
  // Both settings are forced in turn, so the commands are checked in full whatever processor runs
  // the test.
  for (bool v3 : {true, false}) {
    set.forX86_64v3 = v3;
    const auto code = launcher::moduleCompileCommand(tools, "gen/dol_00.cpp", "obj/dol_00.o", set);
    const auto glue = launcher::moduleCompileCommand(tools, "glue.cpp", "obj/glue.o", set);
    EXPECT_EQ(has(code, "-march=x86-64-v3"), v3);
    EXPECT_FALSE(has(code, "-DZPRX_MODULE_X86_64_V3"));
    // The glue must be able to run on a processor without level 3 in order to refuse it, so it
    // can't be compiled for that level itself.
    EXPECT_FALSE(has(glue, "-march=x86-64-v3"));
    EXPECT_EQ(has(glue, "-DZPRX_MODULE_X86_64_V3"), v3);
  }
}

// A module for Windows: compiled for the Microsoft ABI without position-independent code, and
// linked by lld-link as a DLL without entry point or default libraries against the import library.
TEST(CompileStep, ModuleForWindows) {
  const launcher::ModuleToolchain tools{"clang", "ld.lld", "lld-link"};
  launcher::ModuleSources set;
  set.forX86_64v3 = false;
  // Naming an import library is what turns the commands into those for Windows; nothing else in
  // the set says so.
  set.windowsImportLibrary = "game/zprx.lib";
  const auto code = launcher::moduleCompileCommand(tools, "gen/dol_00.cpp", "obj/dol_00.obj", set);
  auto has = [&](const char* arg) { return std::find(code.begin(), code.end(), arg) != code.end(); };
  EXPECT_TRUE(has("--target=x86_64-pc-windows-msvc"));
  EXPECT_TRUE(has("-DZPRX_GAME_DLL") && has("-ffreestanding") && has("-nostdinc") && has("-ffp-contract=off"));
  EXPECT_TRUE(has("-funwind-tables"));  // the system unwinder needs every frame's data
  EXPECT_FALSE(has("-fPIC") || has("--target=x86_64-linux-gnu") || has("-fvisibility=hidden"));
  EXPECT_EQ(launcher::moduleLinkCommand(tools, {"obj/a.obj", "obj/glue.obj"}, "zprx_game.dll", set.windowsImportLibrary),
            (std::vector<std::string>{"lld-link", "/nologo", "/dll", "/noentry", "/nodefaultlib", "/machine:x64",
                                      "/opt:ref", "/opt:noicf", "/out:zprx_game.dll", "obj/a.obj", "obj/glue.obj",
                                      "game/zprx.lib"}));
  // Without an import library the same function gives the Linux link command.
  EXPECT_EQ(launcher::moduleLinkCommand(tools, {"obj/a.o"}, "zprx_game.so").front(), "ld.lld");
}

TEST(LinkStep, ResponseFileAndEstimate) {
  // Each path is quoted on a line of its own, and backslashes become slashes, since a backslash
  // can count as an escape in a response file.
  EXPECT_EQ(launcher::responseFileText({"obj/dol_00.o", "obj\\glue.o"}), "\"obj/dol_00.o\"\r\n\"obj/glue.o\"\r\n");
  EXPECT_EQ(launcher::responseFileText({}), "");
  // The three values fit 1 - e^(-x/1.5): at 1.5 that is 1 - 1/e, or 0.632, and at 4.5 it is 0.950.
  // The estimate climbs towards 1 without reaching it.
  EXPECT_NEAR(launcher::linkEstimate(1.0f), 0.487f, 0.001f);
  EXPECT_NEAR(launcher::linkEstimate(1.5f), 0.632f, 0.001f);
  EXPECT_NEAR(launcher::linkEstimate(4.5f), 0.950f, 0.001f);
}

}  // namespace
