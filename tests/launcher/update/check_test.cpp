// The update check against feeds on the loopback server.
#include "update_fixture.h"

namespace {

using namespace update_test;
using launcher::UpdateState;

// An update is offered only when the version is newer and the feed has both this platform's
// archive and its signature. The latest version is reported even when nothing is offered, and
// stays empty without a tag.
TEST_F(UpdateTest, CheckPerFeed) {
  const std::string a = std::string("zprx-1.2.0") + platform::kReleaseArchiveSuffix;
  struct Row {
    std::string query, version;
    UpdateState state;
    std::string latest;
  } rows[] = {
      {"tag=v1.2.0&asset=" + a + "&asset=" + a + ".sig", "1.1.0", UpdateState::Available, "1.2.0"},
      {"tag=V2&asset=" + a + "&asset=" + a + ".sig", "1.1.0", UpdateState::Available, "2"},
      {"tag=v1.1.0&asset=" + a + "&asset=" + a + ".sig", "1.1.0", UpdateState::UpToDate, "1.1.0"},
      {"tag=v1.2.0&asset=z-windows-x64.zip&asset=z-windows-x64.zip.sig", "1.1.0", UpdateState::UpToDate, "1.2.0"},
      {"tag=v1.2.0&asset=" + a, "1.1.0", UpdateState::UpToDate, "1.2.0"},   // not signed: not offered
      {"tag=0.0.2&asset=" + a + "&asset=" + a + ".sig", "0.0.1", UpdateState::Available, "0.0.2"},
      {"asset=" + a + "&asset=" + a + ".sig", "1.1.0", UpdateState::UpToDate, ""},
  };
  for (const Row& r : rows) {
    // An updater does not check a second time while it holds its thread, so each row needs a fresh
    // one.
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    const launcher::Updater::Status s = check(server.url("/feed?" + r.query), r.version);
    EXPECT_EQ(s.state, r.state) << r.query;
    EXPECT_EQ(s.latest, r.latest) << r.query;
    EXPECT_EQ(s.message, "") << r.query;
  }
}

// A check that fails goes back to Idle and not to Failed; only the message tells it from an
// updater that never checked.
TEST_F(UpdateTest, FailedCheckIsIdleWithTheReason) {
  struct Row {
    std::string feed, message;
  } rows[] = {
      {server.url("/missing"), "the server answered 404"},
      {server.url("/big"), "stopped"},  // beyond the 8 MiB a feed may have
      {"", "a bad address"},            // no feed built in, none given
  };
  for (const Row& r : rows) {
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    const launcher::Updater::Status s = check(r.feed);
    EXPECT_EQ(s.state, UpdateState::Idle) << r.feed;
    EXPECT_EQ(s.message, r.message) << r.feed;
  }
}

TEST_F(UpdateTest, BuildWithoutKeyTakesNoUpdates) {
  updater->setPublicKey("");
  // The feed offers a complete signed release, so the empty key is the only thing that can stop
  // the update.
  const launcher::Updater::Status s = check(publish(goodRelease()));
  EXPECT_EQ(s.state, UpdateState::Idle);
  EXPECT_EQ(s.message, "this build takes no updates");
}

TEST_F(UpdateTest, SecondCheckDoesNothingWhileTheThreadIsHeld) {
  EXPECT_EQ(check(server.url("/missing")).state, UpdateState::Idle);
  // A check that really started would show Checking or clear the message; the first check's answer
  // staying in place shows this call did nothing.
  updater->check("1.1.0");
  EXPECT_EQ(updater->status().state, UpdateState::Idle);
  EXPECT_EQ(updater->status().message, "the server answered 404");
}

}  // namespace
