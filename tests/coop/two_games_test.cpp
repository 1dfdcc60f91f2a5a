// Two headless runtimes playing one co-op level through the relay on loopback, each running
// the recompiled player loop: each figure follows the partner's player, the goal of the first
// to arrive holds until the other's, and a chat line sent on one side shows in the other's log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "common/read_file.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using cooptest::Child;
using cooptest::waitFor;

// The partner positions the player loop reported, frame by frame, each with the frames the
// figure said it jumped ahead just before (0: it stepped).
struct TrackPoint {
    int x;
    double jumped;
};
std::vector<TrackPoint> partnerTrack(const std::string& log) {
    std::vector<TrackPoint> out;
    const std::regex line(R"(frame \d+: own \d+ partner (-?\d+)|the partner's figure was ([0-9.]+) frames behind)");
    double jumped = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        if ((*it)[2].matched) {
            jumped += std::stod((*it)[2]);
            continue;
        }
        out.push_back({std::stoi((*it)[1]), jumped});
        jumped = 0;
    }
    return out;
}

std::size_t at(const std::string& log, const std::string& text) { return log.find(text); }

TEST(CoopTwoGames, FiguresGoalAndChatCrossTheRelay) {
    const zprxtest::TemporaryFolder folder("zprx-games");
    const fs::path& dir = folder.path();
    Child relay({ZPRX_RELAY, "--listen", "127.0.0.1", "--port", "0", "--run-for", "40"}, dir, dir / "relay.txt");
    ASSERT_TRUE(waitFor(dir / "relay.txt", {"listening on 127.0.0.1:"}, 5));
    const std::string port = cooptest::listeningPort(dir / "relay.txt");
    const fs::path hostDir = dir / "host", joinDir = dir / "join";
    cooptest::writePairSettings(hostDir, joinDir, port);
    {
        Child host({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-host", "ABC234"}, hostDir, dir / "host.txt",
                   {"ZPR_COOP_TEST_GOAL=300"});
        Child joiner({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-join", "ABC234"}, joinDir, dir / "join.txt",
                     {"ZPR_COOP_TEST_GOAL=360", "ZPR_COOP_TEST_CHAT=200:hello there"});
        EXPECT_TRUE(host.waitEnd(25)) << readFileText(dir / "host.txt");
        EXPECT_TRUE(joiner.waitEnd(25)) << readFileText(dir / "join.txt");
    }
    const std::string hostLog = readFileText(dir / "host.txt"), joinLog = readFileText(dir / "join.txt");
    ASSERT_NE(at(hostLog, "player loop ends"), std::string::npos) << hostLog;
    ASSERT_NE(at(joinLog, "player loop ends"), std::string::npos) << joinLog;
    EXPECT_NE(at(hostLog, "[coop] Connected: Jo"), std::string::npos);

    // Each figure walked with the partner's player and stands where it stopped.
    for (const std::string* log : {&hostLog, &joinLog}) {
        const std::vector<TrackPoint> track = partnerTrack(*log);
        ASSERT_FALSE(track.empty()) << *log;
        EXPECT_EQ(track.back().x, 240) << *log;
        const bool walked = std::any_of(track.begin(), track.end(), [](TrackPoint p) { return p.x > 20 && p.x < 220; });
        EXPECT_TRUE(walked) << *log;
        // The figure steps smoothly; only when a stalled game or relay left it far behind the
        // partner's newest frame does it jump, by the frames it measured (one unit each).
        for (std::size_t i = 1; i < track.size(); ++i)
            if (track[i - 1].x > 0) {
                EXPECT_LE(std::abs(track[i].x - track[i - 1].x), 3 + track[i].jumped) << "jump at frame " << i + 1;
            }
    }

    // The host's goal held until the joiner's arrived; the joiner's was awarded at once.
    const std::size_t reached = at(hostLog, "[coop] reached the goal of level 5"),
                      partnerDone = at(hostLog, "[coop] the partner finished level 5"),
                      awarded = at(hostLog, "[coop] stage awarded");
    ASSERT_NE(reached, std::string::npos) << hostLog;
    ASSERT_NE(partnerDone, std::string::npos) << hostLog;
    ASSERT_NE(awarded, std::string::npos) << hostLog;
    EXPECT_LT(reached, partnerDone);
    EXPECT_LT(partnerDone, awarded);
    EXPECT_NE(at(joinLog, "[coop] stage awarded"), std::string::npos) << joinLog;

    // The joiner's chat line is in both logs.
    EXPECT_NE(at(joinLog, "[chat] Jo ("), std::string::npos) << joinLog;
    EXPECT_NE(at(hostLog, "): hello there"), std::string::npos) << hostLog;
}

}  // namespace
