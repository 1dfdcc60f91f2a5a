// Installs from the loopback server into a program folder the test makes, comparing every
// file's bytes and mode before and after.
#include <set>

#include "update_fixture.h"

namespace {

using namespace update_test;
using launcher::UpdateState;

const std::string kLauncher = platform::kLauncherProgram, kRuntime = platform::kRuntimeProgram;

// The expected tree is the old snapshot with only the three release files edited, so a change to
// the saves, launcher.ini or tools/llvm/y would show up as a difference.
TEST_F(UpdateTest, ReplacesExactlyTheReleaseFilesAndKeepsBackups) {
  fillProgramFolder();
  const auto before = snapshot(programFolder);
  const std::string feed = publish(goodRelease());
  const launcher::Updater::Status s = checkAndInstall(feed);
  ASSERT_EQ(s.state, UpdateState::Done) << s.message;
  EXPECT_EQ(s.message, "");
  // The signature is downloaded too, but at the end both counters equal the archive's size alone.
  const std::uint64_t size = fs::file_size(server.files() / ("zprx-1.2.0" + std::string(platform::kReleaseArchiveSuffix)));
  EXPECT_EQ(s.done, size);
  EXPECT_EQ(s.total, size);

  auto expected = before;
  const auto program = [](const std::string& bytes) { return snapshotValue(fs::file_type::regular, 0755, bytes); };
  for (const auto& [rel, bytes] : {std::pair<std::string, std::string>{kLauncher, "new launcher"},
                                   {kRuntime, "new runtime"}, {"tools/llvm/x", "new x"}}) {
    // A backup keeps the old entry's whole value, mode as well as bytes. It is read from before,
    // not from expected, which the next line overwrites.
    expected[rel + ".old"] = before.at(rel);
    expected[rel] = program(bytes);
  }
  EXPECT_EQ(differences(expected, snapshot(programFolder)), std::vector<std::string>{});

  // The next start removes the backups and the download.
  updater->cleanLeftovers(programFolder);
  for (const std::string& rel : {kLauncher + ".old", kRuntime + ".old", std::string("tools/llvm/x.old")})
    expected.erase(rel);
  // This snapshot doesn't skip the update folder, so a download left behind would be reported as
  // new. The first snapshot can still serve as the base, because no update folder existed when it
  // was taken.
  EXPECT_EQ(differences(expected, snapshot(programFolder, "")), std::vector<std::string>{});
}

// publish signs these archives correctly, so the signature check passes and it is the layout of
// the tree that gets them refused.
TEST_F(UpdateTest, TreesThatAreNotAReleaseChangeNothing) {
  fillProgramFolder();
  const auto before = snapshot(programFolder);
  // Each half is a complete release by itself; only having two top folders makes the archive
  // wrong.
  std::vector<std::string> twoTops = goodRelease("a/"), second = goodRelease("b/");
  twoTops.insert(twoTops.end(), second.begin(), second.end());
  const std::vector<std::vector<std::string>> releases = {
      {file(kLauncher, "l", true), file(kRuntime, "r", true), file("tools/llvm/x", "x")},  // programs beside tools
      twoTops,
      {file("zprx-1.2.0/" + kLauncher, "l", true), file("zprx-1.2.0/tools/x", "x")},       // no runtime
  };
  for (const auto& entries : releases) {
    // Each round starts with a fresh updater, so the Failed state of the round before can't be
    // mistaken for this one's result.
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    const launcher::Updater::Status s = checkAndInstall(publish(entries));
    EXPECT_EQ(s.state, UpdateState::Failed);
    EXPECT_EQ(s.message, "the download isn't a release of this program");
    EXPECT_EQ(differences(before, snapshot(programFolder)), std::vector<std::string>{});
  }
}

TEST_F(UpdateTest, DownloadsNotSignedByTheKeyAreRefusedBeforeUnpacking) {
  fillProgramFolder();
  const auto before = snapshot(programFolder);
  const std::string archive = "zprx-1.2.0" + std::string(platform::kReleaseArchiveSuffix);
  const fs::path served = server.files() / archive, signature = server.files() / (archive + ".sig");
  const KeyPair otherKey;
  // Each spoil runs after publish has written a new archive and signature, so the damage of one
  // row, even the removed signature, doesn't reach the next. The truncated signature has 63 of the
  // 64 bytes an Ed25519 signature needs.
  struct Row {
    const char* what;
    std::function<void()> spoil;
    std::string message;
  } rows[] = {
      {"a tampered byte", [&] {
         std::string bytes = readBytes(served);
         // Flips one bit in the middle and keeps the length, so only the signature can reveal the
         // change.
         bytes[bytes.size() / 2] ^= 1;
         writeBytes(served, bytes);
       }, "the download failed: its signature doesn't match"},
      {"another key", [&] { writeBytes(signature, otherKey.sign(readBytes(served))); },
       "the download failed: its signature doesn't match"},
      {"a truncated signature", [&] { writeBytes(signature, readBytes(signature).substr(0, 63)); },
       "the download failed: its signature doesn't match"},
      {"no signature", [&] { fs::remove(signature); }, "the download failed: the server answered 404"},
  };
  for (const Row& r : rows) {
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    const std::string feed = publish(goodRelease());
    r.spoil();
    const launcher::Updater::Status s = checkAndInstall(feed);
    EXPECT_EQ(s.state, UpdateState::Failed) << r.what;
    EXPECT_EQ(s.message, r.message) << r.what;
    // An empty folder shows that the check came before unpacking. The folder itself must exist,
    // since is_empty throws for a missing path. The snapshots compared next leave out update, so
    // they couldn't show this.
    EXPECT_TRUE(fs::is_empty(programFolder / "update" / "unpacked")) << r.what;
    EXPECT_EQ(differences(before, snapshot(programFolder)), std::vector<std::string>{}) << r.what;
  }
}

TEST_F(UpdateTest, EntriesAimingOutsideStayInTheDownloadFolder) {
  // The test never creates this folder, so its mere existence afterwards means that an entry was
  // written outside. The first entry climbs three levels: from P/update/unpacked past update and P
  // to the work folder, where "escaped" is looked for.
  const fs::path outside = work.path() / "outside";
  const std::vector<std::vector<std::string>> extras = {
      {"../../../escaped:x"},
      {(outside / "absolute").string() + ":x"},
      {"zprx-1.2.0/link@" + (work.path() / "setup.log").string()},
      {"zprx-1.2.0/dir@" + outside.string(), "zprx-1.2.0/dir/through:x"},
  };
  for (const auto& extra : extras) {
    // An earlier round may have installed its release, so P is built anew and the snapshot below
    // starts from the old files.
    fs::remove_all(programFolder);
    fillProgramFolder();
    const auto before = snapshot(programFolder);
    std::vector<std::string> entries = goodRelease();
    entries.insert(entries.end(), extra.begin(), extra.end());
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    const launcher::Updater::Status s = checkAndInstall(publish(entries));
    // Skipping the bad entry and refusing the whole archive are both accepted; the test fixes only
    // where files may end up.
    EXPECT_TRUE(s.state == UpdateState::Done || s.state == UpdateState::Failed) << extra[0];
    EXPECT_FALSE(fs::exists(outside)) << extra[0];
    EXPECT_FALSE(fs::exists(work.path() / "escaped")) << extra[0];
    EXPECT_FALSE(fs::exists(work.path() / "P" / "escaped")) << extra[0];
    // Only the release's plain files changed, never through or into a link.
    std::set<std::string> allowed;
    // The differences need only be a subset of these six: a finished install gives them all, a
    // refused one none. An installed link would appear as "new: link" and fail.
    for (const std::string& rel : {kLauncher, kRuntime, std::string("tools/llvm/x")})
      allowed.insert({"changed: " + rel, "new: " + rel + ".old"});
    for (const std::string& d : differences(before, snapshot(programFolder)))
      EXPECT_TRUE(allowed.count(d)) << extra[0] << ": " << d;
  }
}

TEST_F(UpdateTest, BackupThatCannotBeRemovedGetsANameOfItsOwn) {
  fillProgramFolder();
  // writeBytes creates the parent folder, so the backup's usual name is now taken by a folder with
  // something in it, which a plain remove can't delete.
  writeBytes(programFolder / (kRuntime + ".old") / "inside", "a file in a folder");
  const launcher::Updater::Status s = checkAndInstall(publish(goodRelease()));
  ASSERT_EQ(s.state, UpdateState::Done) << s.message;
  std::vector<std::string> backups;
  // Accepts the runtime's name followed by ".old.old" and at least one digit, with nothing else
  // after it, such as ".old.old17". The folder that ends in plain ".old" doesn't match.
  for (const auto& e : fs::directory_iterator(programFolder))
    if (const std::string name = e.path().filename().string(), prefix = kRuntime + ".old.old";
        name.starts_with(prefix) && name.size() > prefix.size() &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      backups.push_back(e.path().filename().string());
      EXPECT_EQ(readBytes(e.path()), "old runtime");
    }
  EXPECT_EQ(backups.size(), 1u);
  EXPECT_EQ(readBytes(programFolder / (kRuntime + ".old") / "inside"), "a file in a folder");
  EXPECT_EQ(readBytes(programFolder / kRuntime), "new runtime");
}

// The tag is newer than the 1.1.0 that check passes, but the assets are named for another
// platform, so nothing is offered. install must then leave the state alone and not even create the
// update folder.
TEST_F(UpdateTest, WithoutAnOfferInstallOnlyReleasesTheThread) {
  const std::string archive = std::string("zprx-1.2.0-windows-x64.zip");
  EXPECT_EQ(check(server.url("/feed?tag=v1.2.0&asset=" + archive + "&asset=" + archive + ".sig")).state,
            UpdateState::UpToDate);
  updater->install(programFolder);
  EXPECT_EQ(updater->status().state, UpdateState::UpToDate);
  EXPECT_FALSE(fs::exists(programFolder / "update"));
}

TEST_F(UpdateTest, DownloadLongerThanTheBoundStops) {
  const std::string archive = std::string("x") + platform::kReleaseArchiveSuffix;
  // Here the feed names the assets by full address, where publish gives bare file names.
  const std::string asset = server.url("/too-long/" + archive);
  const launcher::Updater::Status s = checkAndInstall(server.url("/feed?tag=9&asset=" + asset + "&asset=" + asset + ".sig"));
  EXPECT_EQ(s.state, UpdateState::Failed);
  // "stopped" is the text fetch gives when its sink refuses more data, so the updater itself ended
  // this transfer; the server didn't break it off.
  EXPECT_EQ(s.message, "the download failed: stopped");
  EXPECT_EQ(s.done, 0u);
}

// The f files exist already and must get their old bytes and mode back; the g files are new and
// must vanish. With so many entries, some have probably been replaced by the time a/b fails.
TEST_F(UpdateTest, RollbackRestoresEveryFileWhenOneCannotBeWritten) {
  fillProgramFolder();
  std::vector<std::string> entries = goodRelease();
  for (int i = 0; i < 40; ++i) {
    writeBytes(programFolder / ("f" + std::to_string(i)), "old " + std::to_string(i));
    entries.push_back(file("zprx-1.2.0/f" + std::to_string(i), "new " + std::to_string(i), i % 2));
    entries.push_back(file("zprx-1.2.0/g" + std::to_string(i), "new file"));
  }
  // Since a is a plain file, a/b can't be created below it, which gives the "Not a directory"
  // error.
  writeBytes(programFolder / "a", "a file where the release has a folder");
  entries.push_back(file("zprx-1.2.0/a/b", "b"));
  // Snapshots list folders too, so the rollback must also remove new and new/folders, not just the
  // file in them.
  entries.push_back(file("zprx-1.2.0/new/folders/f", "in folders the release brings"));
  const auto before = snapshot(programFolder);
  const launcher::Updater::Status s = checkAndInstall(publish(entries));
  EXPECT_EQ(s.state, UpdateState::Failed);
  EXPECT_EQ(s.message, "couldn't write b: Not a directory");
  EXPECT_FALSE(s.unrestored);
  EXPECT_EQ(differences(before, snapshot(programFolder)), std::vector<std::string>{});
}

// Moves files aside as asked, but every rename back fails, and the copy of the third file.
struct FailingRestores : launcher::UpdateFiles {
  int copies = 0;
  bool rename(const fs::path& from, const fs::path& to, std::string& error) override {
    // A restore is recognised by its source: moving X.old to X has the extension ".old", while
    // moving X aside has not. The comma expression sets the error and then returns false.
    if (from.extension() == ".old") return error = "refused by the test", false;
    return UpdateFiles::rename(from, to, error);
  }
  bool copy(const fs::path& from, const fs::path& to, std::string& error) override {
    // goodRelease has three files, so two are in place when the last one fails and the rollback
    // has work to do.
    if (++copies == 3) return error = "disk full", false;
    return UpdateFiles::copy(from, to, error);
  }
};

TEST_F(UpdateTest, RestoreThatFailsIsReportedAndLogged) {
  fillProgramFolder();
  makeUpdater(std::make_shared<FailingRestores>());
  const launcher::Updater::Status s = checkAndInstall(publish(goodRelease()));
  EXPECT_EQ(s.state, UpdateState::Failed);
  // Which file is copied third isn't fixed here, so only the constant parts of the message are
  // compared.
  EXPECT_TRUE(s.message.find("couldn't write ") == 0 && s.message.find(": disk full; couldn't restore ") != std::string::npos)
      << s.message;
  EXPECT_TRUE(s.unrestored);
  const std::string log = readBytes(logFile);
  // The message gives just file names, while the log has the full path of both file and backup,
  // enough to put them back by hand.
  for (const std::string& rel : {kLauncher, kRuntime, std::string("tools/llvm/x")}) {
    EXPECT_NE(s.message.find(fs::path(rel).filename().string()), std::string::npos) << rel;
    const std::string file = (programFolder / rel).string();
    EXPECT_NE(log.find("couldn't restore " + file + " from its backup " + file + ".old: refused by the test\n"),
              std::string::npos)
        << log;
  }
}

// Ends the process in the middle of the install, after its fourth file.
struct CutOffAfterFourFiles : launcher::UpdateFiles {
  int copies = 0;
  bool copy(const fs::path& from, const fs::path& to, std::string& error) override {
    const bool ok = UpdateFiles::copy(from, to, error);
    // The real copy has finished by now, so exactly four files are written when the process ends.
    // The exit code 3 is the one EXPECT_EXIT waits for.
    if (++copies == 4) platform::exitFromHandler(3);
    return ok;
  }
};

// The release has nine files: three from goodRelease and e0 to e5, of which only e1, e3 and e5
// exist beforehand. Stopping after four leaves the folder half old and half new.
TEST_F(UpdateTest, InstallCutOffIsRolledBackAtTheNextStart) {
  fillProgramFolder();
  std::vector<std::string> entries = goodRelease();
  for (int i = 0; i < 6; ++i) {
    if (i % 2) writeBytes(programFolder / ("e" + std::to_string(i)), "old e");
    entries.push_back(file("zprx-1.2.0/e" + std::to_string(i), "new e"));
  }
  const auto before = snapshot(programFolder);
  const std::string feed = publish(entries);
  // The block runs in a child process that ends there, but its changes on disk remain. The
  // parent's updater took no part in the install, so it can play the next start, knowing only what
  // the folder shows.
  EXPECT_EXIT(
      {
        makeUpdater(std::make_shared<CutOffAfterFourFiles>());
        checkAndInstall(feed);
      },
      ::testing::ExitedWithCode(3), "");
  // Makes sure that the child really changed the folder; without this, the comparison after the
  // cleanup could pass with nothing rolled back.
  EXPECT_NE(differences(before, snapshot(programFolder)), std::vector<std::string>{});
  updater->cleanLeftovers(programFolder);
  EXPECT_EQ(differences(before, snapshot(programFolder, "")), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(programFolder / "update"));
}

TEST(CleanLeftovers, RemovesBackupsInTheProgramFoldersAndPutsBackMissingFiles) {
  TempFolder work;
  const fs::path p = work.path();
  for (const char* rel : {"zprx", "zprx.old", "a", "a.old.old123", "tools/t", "tools/t.old", "tools/llvm/l",
                          "tools/llvm/l.old", "tools/llvm/l.old.old5", "x", "x.OLD", "tools/llvm/deeper/d",
                          "tools/llvm/deeper/d.old", "gone.old", "update/unpacked/zprx", "notes.older"})
    writeBytes(p / rel, rel);
  launcher::Updater updater;
  updater.cleanLeftovers(p);
  const auto tree = snapshot(p, "");
  std::vector<std::string> files;
  // A snapshot value begins with the file type's number and a space. Comparing just those two
  // characters keeps plain files of any mode and drops the folders.
  for (const auto& [rel, value] : tree)
    if (value.starts_with(snapshotValue(fs::file_type::regular, 0644, "").substr(0, 2))) files.push_back(rel);
  EXPECT_EQ(files, (std::vector<std::string>{"a", "gone", "tools/llvm/deeper/d", "tools/llvm/deeper/d.old",
                                             "tools/llvm/l", "tools/t", "x", "x.OLD", "zprx"}));
  EXPECT_EQ(readBytes(p / "gone"), "gone.old");  // the backup of a missing file is put back
  EXPECT_FALSE(fs::exists(p / "update"));
}

// Copies slowly, so the test can close the launcher in the middle of the replacement.
struct SlowCopies : launcher::UpdateFiles {
  bool copy(const fs::path& from, const fs::path& to, std::string& error) override {
    // Three files at 100 ms each keep the state at Installing for about 300 ms, long enough for
    // waitWhile, which looks every 10 ms, to see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return UpdateFiles::copy(from, to, error);
  }
};

TEST_F(UpdateTest, ClosingWaitsForAnInstallThatBeganUnpacking) {
  fillProgramFolder();
  makeUpdater(std::make_shared<SlowCopies>());
  ASSERT_EQ(check(publish(goodRelease())).state, UpdateState::Available);
  updater->install(programFolder);
  EXPECT_EQ(waitWhile(*updater, {UpdateState::Downloading, UpdateState::Unpacking}).state, UpdateState::Installing);
  // Destroying the updater must block until the replacement is complete, as the files are read
  // right afterwards with no further wait.
  updater.reset();
  EXPECT_EQ(readBytes(programFolder / platform::kLauncherProgram), "new launcher");
  EXPECT_EQ(readBytes(programFolder / platform::kRuntimeProgram), "new runtime");
  EXPECT_EQ(readBytes(programFolder / "tools/llvm/x"), "new x");
}

}  // namespace
