// The self-update's speed, run by hand (never a test): a release of 2,000 files and 250 MB
// from the loopback server downloaded, checked and installed to Done, with the memory the
// process holds while it downloads; a rollback of all 2,000 files; the scan of an 8 MiB feed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "update_fixture.h"

namespace {

using namespace update_test;
using launcher::UpdateState;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 250'000'000 / kFiles;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One line of this process's memory figures in MB: VmRSS (all resident pages, the archive's
// mapped pages while its signature is checked included) or RssAnon (the process's own memory).
double memoryMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  return 0;
}

// Fails the copy of the last file, so the rollback undoes all the others.
struct FailLastCopy : launcher::UpdateFiles {
  int copies = 0;
  Clock::time_point failedAt;
  bool copy(const fs::path& from, const fs::path& to, std::string& error) override {
    if (++copies == kFiles) {
      failedAt = Clock::now();
      return error = "the bench's failure", false;
    }
    return UpdateFiles::copy(from, to, error);
  }
};

class UpdateBench : public UpdateTest {
 protected:
  // The 2,000 files of the release under the top folder, also present in P in an old version.
  std::string publishLargeRelease() {
    const fs::path tree = work.path() / "tree" / "zprx-9.0.0";
    std::mt19937_64 random(7);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = i < 2 ? std::string(i ? platform::kRuntimeProgram : platform::kLauncherProgram)
                                    : "tools/llvm/lib/part" + std::to_string(i);
      for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
        const std::uint64_t v = random();
        std::memcpy(&bytes[k], &v, 8);
      }
      writeBytes(tree / rel, bytes);
      writeBytes(programFolder / rel, "old");
    }
    return publish({"zprx-9.0.0/=" + tree.string()}, "v9.0.0", "zprx-9.0.0");
  }
};

TEST_F(UpdateBench, Figures) {
  const std::string feed = publishLargeRelease();

  ASSERT_EQ(check(feed).state, UpdateState::Available);
  const double before = memoryMb("RssAnon");
  double peakOwn = before, peakResident = 0;
  const Clock::time_point start = Clock::now();
  updater->install(programFolder);
  double downloaded = 0;
  launcher::Updater::Status s;
  for (;;) {
    s = updater->status();
    if (s.state == UpdateState::Downloading) {
      peakOwn = std::max(peakOwn, memoryMb("RssAnon"));
      peakResident = std::max(peakResident, memoryMb("VmRSS"));
    }
    else if (downloaded == 0) downloaded = secondsSince(start);
    if (s.state == UpdateState::Done || s.state == UpdateState::Failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double toDone = secondsSince(start);
  ASSERT_EQ(s.state, UpdateState::Done) << s.message;
  std::printf("download of %.0f MB: %.2f s; to Done (checked, unpacked, %d files installed): %.2f s\n",
              s.total / 1e6, downloaded, kFiles, toDone);
  std::printf("memory while downloading and checking the signature: own %.1f MB at the start, %.1f MB at most; "
              "resident with the mapped archive %.1f MB at most\n", before, peakOwn, peakResident);

  updater->cleanLeftovers(programFolder);
  auto failing = std::make_shared<FailLastCopy>();
  makeUpdater(failing);
  ASSERT_EQ(check(feed, "1.0").state, UpdateState::Available);
  updater->install(programFolder);
  for (s = updater->status(); s.state != UpdateState::Failed && s.state != UpdateState::Done; s = updater->status())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_EQ(s.state, UpdateState::Failed);
  std::printf("rollback of %d files: %.3f s\n", kFiles - 1, secondsSince(failing->failedAt));

  std::string body = "{\"tag_name\": \"v9.0.0\", \"assets\": [";
  for (int i = 0; body.size() < 8 * 1024 * 1024 - 300; ++i)
    body += "{\"name\": \"a\", \"size\": 1, \"browser_download_url\": \"https://h/r/" + std::to_string(i) +
            "-windows-x64.zip\"},\n";
  body += "{\"browser_download_url\": \"https://h/r/z-linux-x64.zip\"}, {\"browser_download_url\": "
          "\"https://h/r/z-linux-x64.zip.sig\"}]}";
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    const Clock::time_point t = Clock::now();
    EXPECT_EQ(launcher::readFeed(body).archive, "https://h/r/z-linux-x64.zip");
    times.push_back(secondsSince(t));
  }
  std::sort(times.begin(), times.end());
  std::printf("scan of a %.1f MiB feed: %.1f ms (median of 15)\n", body.size() / 1048576.0, times[7] * 1e3);
}

}  // namespace
