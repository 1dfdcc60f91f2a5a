// ZPRXLauncher --update-only end to end: a launcher built with the run's public key, copied
// into a program folder with the runtime, replaces itself from the loopback server's release.
#include "update_fixture.h"

namespace {

using namespace update_test;

const std::string kLauncher = platform::kLauncherProgram, kRuntime = platform::kRuntimeProgram;

// These tests run the launcher as a process of its own and use the inherited fixture for its
// server, folders and publish. The updater object that the base class makes isn't used.
class LauncherUpdate : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // publish signs with this key, so it has to be the partner of the public key built into the
    // launcher. The random pair the fixture starts with would make every release fail its
    // signature check.
    key = KeyPair(fs::path(SECRET_KEY));
    platform::setEnv("SDL_VIDEODRIVER", "offscreen");
    platform::setEnv("ZPRX_FAKE_VERSION", "");
    // A working launcher that is not byte for byte the release's: trailing bytes change
    // nothing of how it runs.
    writeBytes(programFolder / kLauncher, readBytes(TEST_LAUNCHER) + "an older build");
    // writeBytes creates a file without execute bits, and the launcher must be runnable.
    fs::permissions(programFolder / kLauncher, fs::perms(0755));
    writeBytes(programFolder / "marker", "old marker");
  }

  struct Run {
    int code;
    std::string out, err;
  };
  // P/ZPRXLauncher --update-only with the feed.
  Run updateOnly(const std::string& feed) {
    // Settings reach the launcher through the environment that the child process inherits.
    platform::setEnv("ZPRX_UPDATE_FEED", feed.c_str());
    const fs::path out = work.path() / "out", err = work.path() / "err";
    // The shell takes the words after the script as $0, $1 and $2: the launcher, the output file
    // and the error file. Quoting them keeps paths with spaces whole, and exec puts the launcher
    // in the shell's place, so the exit code is its own.
    const int code = platform::runProcess({"sh", "-c", "exec \"$0\" --update-only >\"$1\" 2>\"$2\"",
                                           (programFolder / kLauncher).string(), out.string(), err.string()});
    return {code, readBytes(out), readBytes(err)};
  }
};

TEST_F(LauncherUpdate, ReplacesItselfWhileItRunsAndTheNextStartCleansUp) {
  writeBytes(programFolder / kRuntime, readBytes(ZPRX_RUNTIME));
  fs::permissions(programFolder / kRuntime, fs::perms(0755));
  // Read before the run, because afterwards these bytes exist only in the backup.
  const std::string oldLauncher = readBytes(programFolder / kLauncher);
  const std::string feed = publish({"zprx-1.2.0/" + kLauncher + "=" + TEST_LAUNCHER,
                                    "zprx-1.2.0/" + kRuntime + "=" + ZPRX_RUNTIME, "zprx-1.2.0/marker:new marker",
                                    "zprx-1.2.0/tools/llvm/x:x"});
  const Run run = updateOnly(feed);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "latest 1.2.0: newer, installing\ninstalled \n");
  EXPECT_EQ(readBytes(programFolder / kLauncher), readBytes(TEST_LAUNCHER));
  EXPECT_EQ(readBytes(programFolder / (kLauncher + ".old")), oldLauncher);
  EXPECT_EQ(readBytes(programFolder / "marker"), "new marker");
  EXPECT_EQ(readBytes(programFolder / "tools/llvm/x"), "x");
  EXPECT_EQ(fs::status(programFolder / kLauncher).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // The new launcher's start removes the backups and the download.
  platform::setEnv("ZPRX_FAKE_VERSION", "1.2.0");
  const Run next = updateOnly(feed);
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(next.out, "latest 1.2.0: nothing to do\n");
  for (const std::string& rel : {kLauncher + ".old", kRuntime + ".old", std::string("marker.old"),
                                 std::string("tools/llvm/x.old"), std::string("update")})
    EXPECT_FALSE(fs::exists(programFolder / rel)) << rel;
}

TEST_F(LauncherUpdate, FailedInstallSaysSoAndLeavesTheFolderAsItWas) {
  writeBytes(programFolder / kRuntime, "runtime");
  writeBytes(programFolder / "a", "a file where the release has a folder");
  // Snapshots leave out the update folder, so whatever the failed download left there doesn't
  // count as a change.
  const auto before = snapshot(programFolder);
  std::vector<std::string> entries = goodRelease();
  entries.push_back(file("zprx-1.2.0/a/b", "b"));
  const Run run = updateOnly(publish(entries));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "latest 1.2.0: newer, installing\nfailed: couldn't write b: Not a directory\n");
  EXPECT_EQ(differences(before, snapshot(programFolder)), std::vector<std::string>{});
}

// An unreachable feed isn't an error for the caller: the exit code stays 0. No version was
// learned, hence the gap after "latest", and the reason goes to standard error, apart from the
// result line.
TEST_F(LauncherUpdate, UnreachableFeedIsNothingToDoWithItsReasonOnStandardError) {
  const Run run = updateOnly("https://127.0.0.1:1/repos/o/r/releases/latest");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "latest : nothing to do\n");
  EXPECT_EQ(run.err, "couldn't reach the server (7)\n");
}

}  // namespace
