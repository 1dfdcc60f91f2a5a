// The whole setup pipeline on disc images made by mkdisc from a recompiler test program with
// a REL module in a subfolder, with stand-in compiler and linker scripts in the game folder's
// tools folder, so every failure, cancel and decision is reached quickly. The build with the
// real tools is the end-to-end test beside this one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "common/read_file.h"
#include "common/run_command.h"
#include "launcher/setup/setup.h"
#include "platform/platform.h"
#include "setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SetupPipeline : public ::testing::Test {
 protected:
  // Declared first because the paths below are initialised from it, in order of declaration.
  zprxtest::TempFolder dir;
  fs::path game = dir / "game";
  fs::path disc = dir / "disc.iso";
  fs::path log = dir / "game" / "setup.log";

  void SetUp() override {
    fs::create_directories(game);
    // Points the user's data folder into the temporary one, so the build works there and
    // workFolderLeft can look for what remains.
    platform::setEnv("XDG_DATA_HOME", (dir / "data").string().c_str());
    makeDisc("GZRE4Q", "");
  }

  // Writes to the same path again, so a test can replace the disc SetUp made. The command is put
  // together without quotes, which lets extra carry several arguments. A failed assertion leaves
  // just this helper; the test goes on, marked as failed.
  void makeDisc(const std::string& id, const std::string& extra) {
    const std::string cmd = std::string(MKDISC) + " -o " + disc.string() + " --id " + id + " --name Test --dol " +
                            E2E_DOL + " --file modules/sub/rel_module.rel=" + E2E_REL + " " + extra;
    ASSERT_EQ(zprxtest::runCommand(cmd), 0) << cmd;
  }

  // A stand-in tool: a shell script in the game's tools folder.
  void tool(const char* name, const std::string& script) {
    // Writing truncates the file, so a second call for the same name replaces the script. The
    // permissions are needed because a new file isn't executable.
    const fs::path p = game / "tools" / "llvm" / name;
    zprxtest::writeFile(p, "#!/bin/sh\n" + script + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  // Tools that succeed at once: each writes the file named after -o.
  void quickTools() {
    // Shifts through the arguments until -o and writes to the one after it. The text "built" and a
    // line feed is what the tests later find in the module.
    const std::string writeOutput = "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then echo built > \"$2\"; fi; shift; done";
    tool("clang", writeOutput);
    tool("ld.lld", writeOutput);
  }

  // The status is read after wait, so it is the build's final one. The caller owns the Setup and
  // can give it its own configuration.
  launcher::Setup::Status build(launcher::Setup& setup) {
    setup.start(game, disc, log);
    setup.wait();
    return setup.status();
  }

  // Starts a build, cancels it once it reaches the step, and returns its end.
  launcher::Setup::Status cancelAt(int step) {
    launcher::Setup setup;
    setup.start(game, disc, log);
    // Polls for up to a minute and stops early if the build has ended. Step 0 also needs some
    // progress, since the step number alone can't show that work has begun.
    for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < 60s;) {
      const auto s = setup.status();
      if (!s.running || (s.step == step && (step != 0 || s.progress > 0))) break;
      std::this_thread::sleep_for(2ms);
    }
    const auto t0 = std::chrono::steady_clock::now();
    setup.cancel();
    setup.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    return setup.status();
  }

  std::string logText() { return readFileText(log); }
  bool workFolderLeft() { return fs::exists(dir / "data" / "ZPRXRecompiled" / "build"); }
};

TEST_F(SetupPipeline, AnotherGameStopsBeforeHashing) {
  makeDisc("GXXE01", "");
  launcher::Setup setup;
  const auto s = build(setup);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.error, "This disc image is GXXE01, not Zephyrun (USA, GZRE4Q).");
  // The game's ID is checked before the slow digest of the whole image, so the log has no digest
  // line.
  EXPECT_EQ(logText().find("disc SHA-1"), std::string::npos);
}

TEST_F(SetupPipeline, NoDiscImage) {
  zprxtest::writeFile(disc, std::string(2000, 'x'));
  launcher::Setup setup;
  EXPECT_EQ(build(setup).error, "Can't read the disc image: not a GameCube disc image.");
}

TEST_F(SetupPipeline, MissingTools) {
  // Kept as a copy, since the pointer may not outlive the change. The empty search path stops
  // tools installed on the machine from being found, and it is put back before the checks because
  // later commands need it.
  const std::string path = platform::getEnv("PATH");
  platform::setEnv("PATH", "/nonexistent");
  tool("clang", "exit 0");  // a folder without the linker is not the tools folder
  launcher::Setup setup;
  const auto s = build(setup);
  platform::setEnv("PATH", path.c_str());
  EXPECT_EQ(s.error, "Files the setup needs are missing (tools/llvm, zprx.lib). Extract the whole download again.");
}

TEST_F(SetupPipeline, BuildInstallsModuleAndStampThenSkips) {
  quickTools();
  {
    launcher::Setup setup;
    const auto s = build(setup);
    ASSERT_TRUE(s.done) << s.error << "\n" << logText();
    EXPECT_FLOAT_EQ(s.progress, 1.0f);
  }
  EXPECT_EQ(readFileText(game / "zprx_game.so"), "built\n");
  // No partial file may remain beside the finished module.
  EXPECT_FALSE(fs::exists(game / "zprx_game.so.partial"));
  EXPECT_FALSE(launcher::Setup::needsBuild(game, disc));
  EXPECT_FALSE(workFolderLeft());
  std::string text = logText();
  for (const char* line : {"disc SHA-1 ", "main.dol ", " bytes, 1 code modules (0 PRS-compressed); program SHA-1 ",
                           "recompiled ", "compiling ", "compiled\n", "linked ", "done\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(text.find("the SDK name map holds no addresses"), std::string::npos);

  // The same disc moved elsewhere needs a build by its stamp, which then finds the module
  // already built from it.
  fs::rename(disc, dir / "moved.iso");
  disc = dir / "moved.iso";
  // The stamp goes by the disc's path as well, so moving the image is enough to ask for a build.
  EXPECT_TRUE(launcher::Setup::needsBuild(game, disc));
  launcher::Setup again;
  ASSERT_TRUE(build(again).done);
  text = logText();
  EXPECT_NE(text.find("module already built from this disc"), std::string::npos) << text;
  // The first build did log this line, so its absence shows both that the log starts afresh and
  // that recompiling was skipped.
  EXPECT_EQ(text.find("recompiled "), std::string::npos);
  EXPECT_FALSE(launcher::Setup::needsBuild(game, disc));
  EXPECT_FALSE(workFolderLeft());
}

TEST_F(SetupPipeline, DigestDecision) {
  quickTools();
  launcher::Setup first;
  ASSERT_TRUE(build(first).done);
  // The digests are taken from the first build's log, as they depend on the test programs the disc
  // was made from.
  std::smatch m;
  const std::string text = logText();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("program SHA-1 ([0-9a-f]{40})")));
  const std::string program = m[1];
  ASSERT_TRUE(std::regex_search(text, m, std::regex("disc SHA-1 ([0-9a-f]{40})")));
  const std::string image = m[1];
  // Without the module the next build can't be skipped as already done.
  fs::remove(game / "zprx_game.so");

  // A matching disc digest is enough by itself. If it differs, the program's digest decides: equal
  // gives a finished build with a note, different gives an error that names the expected disc
  // digest.
  struct Case { std::string disc, program; bool done; std::string note, error; } cases[] = {
      {image, "", true, "", ""},
      {std::string(40, 'a'), program, true,
       "Your disc image is not a 1:1 copy of the Redump dump, but the game's program on it is identical.", ""},
      {std::string(40, 'a'), std::string(40, 'b'), false, "",
       "This disc image is not the Zephyrun (USA) disc the recompiler was made for: its program differs. Expected the "
       "Redump dump, SHA-1 " + std::string(40, 'a') + "."},
  };
  for (const Case& c : cases) {
    launcher::Setup::Config config = launcher::Setup::defaultConfig();
    config.expectedDisc = c.disc;
    config.expectedProgram = c.program;
    launcher::Setup setup(config);
    const auto s = build(setup);
    EXPECT_EQ(s.done, c.done) << s.error;
    EXPECT_EQ(s.note, c.note);
    EXPECT_EQ(s.error, c.error);
    EXPECT_NE(logText().find(c.disc == image ? " (the Redump dump)" : " (not the Redump dump's " + c.disc + ")"),
              std::string::npos);
    // Removed so that one case's file doesn't carry over to the next; the module itself stays.
    fs::remove(game / "zprx_game.txt");
  }
}

TEST_F(SetupPipeline, CompilerErrorKeepsTheFirstTwelveLines) {
  tool("clang", "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do echo \"line $i\"; done; exit 1");
  // Not reached, but the tools folder is accepted only with a linker in it.
  tool("ld.lld", "exit 0");
  launcher::Setup setup;
  const auto s = build(setup);
  EXPECT_TRUE(s.failed);
  // Which source fails first isn't fixed, so a pattern stands for its name. The message gives the
  // bare file name, while the log also has its folder.
  EXPECT_TRUE(std::regex_match(s.error, std::regex("The compiler stopped on [a-z_0-9]+\\.cpp\\. The details are in setup\\.log\\.")))
      << s.error;
  const std::string text = logText();
  EXPECT_NE(text.find(":\nline 1\nline 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("line 12\n"), std::string::npos);
  EXPECT_EQ(text.find("line 13"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("compiler error in (gen/[a-z_0-9]+|glue)\\.cpp:\n")));
  EXPECT_FALSE(fs::exists(game / "zprx_game.so"));
  EXPECT_FALSE(workFolderLeft());
}

TEST_F(SetupPipeline, LinkerErrorKeepsTheFirstTwentyLines) {
  quickTools();
  // Replaces just the linker; the compiler still succeeds, so the build gets as far as linking.
  tool("ld.lld", "for i in $(seq 1 25); do echo \"ld $i\"; done; exit 2");
  launcher::Setup setup;
  const auto s = build(setup);
  EXPECT_EQ(s.error, "The linker stopped. The details are in setup.log.");
  const std::string text = logText();
  EXPECT_NE(text.find("linker error:\nld 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ld 20\n"), std::string::npos);
  EXPECT_EQ(text.find("ld 21"), std::string::npos);
}

TEST_F(SetupPipeline, ReaderExceptionsBecomeTheRecompilerFailure) {
  quickTools();
  launcher::Setup::Config config = launcher::Setup::defaultConfig();
  // The address can't be parsed, so std::stoul throws. The exception must end as an ordinary
  // failure whose message keeps the exception's own text, hence the search for "stoul" below.
  config.names = "  # not an address\n";
  launcher::Setup setup(config);
  const auto s = build(setup);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.error.rfind("The recompiler couldn't read the game's program: ", 0), 0u) << s.error;
  EXPECT_NE(s.error.find("stoul"), std::string::npos) << s.error;
}

TEST_F(SetupPipeline, CancelInEveryStep) {
  // Each case makes its step last long enough to be caught: 3 GiB to read in step 0, a sleeping
  // compiler in step 3, a sleeping linker in step 4. The null pointer keeps the quick compiler,
  // without which step 4 wouldn't be reached.
  struct Case { int step; const char* clang; const char* linker; const char* discSize; } cases[] = {
      {0, "exit 0", "exit 0", "--size 3221225472"},
      {3, "sleep 30", "exit 0", ""},
      {4, nullptr, "sleep 30", ""},
  };
  for (const Case& c : cases) {
    // Undoes the previous case's sleeping compiler; the disc is made again below for the same
    // reason, to lose the large size.
    quickTools();
    if (c.clang) tool("clang", c.clang);
    tool("ld.lld", c.linker);
    makeDisc("GZRE4Q", c.discSize);
    const auto s = cancelAt(c.step);
    EXPECT_TRUE(s.cancelled) << c.step;
    EXPECT_FALSE(s.failed);
    // A cancelled build isn't a failed one and has no error text, even though the log records it
    // as FAILED.
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.step, c.step);
    const std::string text = logText();
    EXPECT_NE(text.find("FAILED: cancelled\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("s  cancelled\n[^\n]*s  stopped\n$"))) << text;
    EXPECT_FALSE(fs::exists(game / "zprx_game.so"));
    EXPECT_FALSE(workFolderLeft());
  }
}

// The command line's Ctrl-C cancels the build: the compilers end, nothing is installed.
TEST_F(SetupPipeline, InterruptedCommandLineCancels) {
  quickTools();
  // The shell notes its process ID, and exec keeps that ID for the sleep, so the number names the
  // process that must be gone later. Appending lets several compilers write to one file.
  tool("clang", "echo $$ >> " + (dir / "compilers").string() + "; exec sleep 30");
  // Sends the interrupt after 2 seconds. With --preserve-status the result is the program's own
  // exit code, not the 124 that timeout gives otherwise.
  const std::string cmd = "timeout --preserve-status -s INT 2 " + std::string(ZPRX_SETUP) + " " + disc.string() + " " + game.string() +
                          " > " + (dir / "out.txt").string() + " 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = zprxtest::runCommand(cmd);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(status, 1) << readFileText(dir / "out.txt");
  EXPECT_NE(readFileText(dir / "out.txt").find("zprx-setup: cancelled"), std::string::npos);
  EXPECT_FALSE(fs::exists(game / "zprx_game.so"));
  EXPECT_FALSE(workFolderLeft());
  std::istringstream pids(readFileText(dir / "compilers"));
  int count = 0;
  for (std::string pid; pids >> pid; ++count) {
    const std::string stat = readFileText("/proc/" + pid + "/stat");
    // A process that is gone has no stat file and reads as empty. One that has ended but isn't
    // reaped yet shows state Z after its name in parentheses, and counts as ended too.
    EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << pid;
  }
  // Without this the test would pass even if no compiler had started before the interrupt.
  EXPECT_GT(count, 0);
}

}  // namespace
