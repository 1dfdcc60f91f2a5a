// The partner messages: minimum lengths, the snapshot ring and its playhead, and the effects
// of each message on the receiving game.
#include <cmath>
#include <cstring>
#include <limits>

#include "game_fixture.h"
#include "runtime/coop/chat.h"
#include "runtime/coop/game.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;

// The x position equals the sequence number, so a snapshot can be recognised by where it stands.
PlayerStateMsg snapshot(u32 seq, u16 level = 5) {
    PlayerStateMsg m{};
    m.sequence = seq;
    m.level = level;
    m.character = 3;
    m.pos[0] = static_cast<float>(seq);
    return m;
}

// Skips the link and hands the bytes over directly, so that a test can claim a shorter length than
// the record has.
void deliver(const PlayerStateMsg& m, std::size_t length = sizeof(PlayerStateMsg)) {
    applyMessage(16, reinterpret_cast<const u8*>(&m), length);
}

// Keeps the ring's own storage order, so comparing the result checks sorting as well as content.
std::vector<u32> sequences() {
    std::vector<u32> out;
    for (const PartnerSnapshot& s : partner().ring.records) out.push_back(s.sequence);
    return out;
}

using Messages = CoopGame;

// Types 15 and 24 lie outside the known range and report 0, the same as the bump, so a minimum of
// 0 does not tell whether a type exists.
TEST_F(Messages, MinimumLengths) {
    const struct {
        u8 type;
        std::size_t length;
    } cases[] = {{16, 116}, {17, 72}, {18, 0}, {19, 4}, {20, 88}, {21, 48}, {22, 8}, {23, 188}, {15, 0}, {24, 0}};
    for (const auto& k : cases) EXPECT_EQ(minimumLength(k.type), k.length) << int(k.type);

    // One byte short drops the message whole: neither the ring nor the partner's character
    // changes.
    deliver(snapshot(1), 115);
    EXPECT_TRUE(partner().ring.records.empty());
    EXPECT_EQ(partner().character, -1);
    deliver(snapshot(1), 116);
    EXPECT_EQ(sequences(), std::vector<u32>{1});
    EXPECT_EQ(partner().character, 3);

    applyMessage(18, nullptr, 0);   // a bump without contents still counts
    EXPECT_TRUE(partner().bump);
    const BossHealthMsg boss{5, 0, 2.0f};
    applyMessage(22, reinterpret_cast<const u8*>(&boss), 7);
    EXPECT_EQ(partner().bossHealth, -1);
    applyMessage(22, reinterpret_cast<const u8*>(&boss), 8);
    EXPECT_EQ(partner().bossHealth, 2.0f);
    EXPECT_EQ(partner().bossLevel, 5);
}

// Late arrivals are sorted in and duplicates ignored. The ring holds 64, so after sequence 70 the
// oldest six are gone and 7 is in front.
TEST_F(Messages, RingOrderDuplicatesCapacityAndRestart) {
    deliver(snapshot(3));
    deliver(snapshot(1));
    deliver(snapshot(2));
    deliver(snapshot(2));   // duplicate
    EXPECT_EQ(sequences(), (std::vector<u32>{1, 2, 3}));
    for (u32 s = 4; s <= 70; ++s) deliver(snapshot(s));
    EXPECT_EQ(partner().ring.records.size(), 64u);
    EXPECT_EQ(partner().ring.records.front().sequence, 7u);
    EXPECT_EQ(partner().ring.records.back().sequence, 70u);

    resetState();
    for (u32 s = 490; s <= 500; ++s) deliver(snapshot(s));
    partner().ring.playhead = 498;
    // Sequence 1 is 497 behind the playhead, too far for a late packet, so the ring is emptied and
    // the playhead returns to -1, its unset value. A snapshot just behind the playhead is merely
    // dropped, as the next test shows.
    deliver(snapshot(1));   // the partner started again
    EXPECT_EQ(sequences(), std::vector<u32>{1});
    EXPECT_EQ(partner().ring.playhead, -1);
}

TEST_F(Messages, RingDropsWhatThePlayheadPassed) {
    deliver(snapshot(10));
    partner().ring.playhead = 10;
    deliver(snapshot(7));   // 10 > 7 + 2
    deliver(snapshot(8));   // 10 = 8 + 2: still shown
    EXPECT_EQ(sequences(), (std::vector<u32>{8, 10}));
}

// Edge bits are gathered across snapshots, 1 and 2 giving 3, so a button press survives when the
// playhead skips the snapshot that carried it. The receive time comes from the fixture's clock.
TEST_F(Messages, EdgeWordsAccumulateAndReceiveTimeIsKept) {
    PlayerStateMsg a = snapshot(1), b = snapshot(2);
    a.edgeA = 1, a.edgeB = 4, b.edgeA = 2;
    now = 50;
    deliver(a);
    deliver(b);
    EXPECT_EQ(partner().ring.edgeA, 3u);
    EXPECT_EQ(partner().ring.edgeB, 4u);
    EXPECT_EQ(partner().ring.lastReceive, 50);
}

// One non-finite value in position, motion or animation frame discards the whole snapshot. Finite
// but distant positions are kept and limited to a million either way. Non-finite boss health
// leaves the old value, here the unset -1.
TEST_F(Messages, NonFiniteAndFarPositionsNeverReachTheRing) {
    PlayerStateMsg m = snapshot(1);
    m.pos[1] = std::numeric_limits<float>::quiet_NaN();
    deliver(m);
    m = snapshot(2);
    m.motion[2] = std::numeric_limits<float>::infinity();
    deliver(m);
    m = snapshot(3);
    m.animFrame = std::numeric_limits<float>::quiet_NaN();
    deliver(m);
    EXPECT_TRUE(partner().ring.records.empty());
    m = snapshot(4);
    m.pos[0] = 1e30f;
    m.pos[2] = -1e30f;
    deliver(m);
    ASSERT_EQ(partner().ring.records.size(), 1u);
    EXPECT_EQ(partner().ring.records[0].pos[0], 1e6f);
    EXPECT_EQ(partner().ring.records[0].pos[2], -1e6f);
    const BossHealthMsg boss{5, 0, std::numeric_limits<float>::infinity()};
    applyMessage(22, reinterpret_cast<const u8*>(&boss), sizeof boss);
    EXPECT_EQ(partner().bossHealth, -1);
}

// The cases fit a step of 1 plus a tenth of the gap to the target, at most 1.5: a gap of 5 gives
// 1.5, a gap of -1 gives 0.9, and a gap of 12 is held at 1.5. A gap of 40, or an unset playhead,
// goes straight to the target.
TEST(Playhead, Steps) {
    const struct {
        double p, target, want;
    } cases[] = {{100, 140, 140}, {100, 105, 101.5}, {100, 99, 100.9}, {-1, 20, 20}, {100, 112, 101.5}};
    for (const auto& k : cases) EXPECT_NEAR(advancePlayhead(k.p, k.target, k.target + 2), k.want, 1e-9) << k.p << " " << k.target;
    EXPECT_EQ(advancePlayhead(100, 105, 100.5), 100.5);   // never past the newest
}

// A full turn is 65536, so 65000 to 500 is 1036 forward through zero, and half of that is 518. The
// result is not wrapped to 16 bits: the second case goes below zero and is expected as a wrapped
// 32-bit value.
TEST(Playhead, RotationTakesTheShortWay) {
    EXPECT_EQ(lerpRotation(65000, 500, 0.5), 65518u);
    EXPECT_EQ(lerpRotation(500, 65000, 0.5), 500u - 518u);
    EXPECT_EQ(lerpRotation(100, 300, 0.25), 150u);
}

TEST(Playhead, TakeInterpolatesBetweenNeighbours) {
    SnapshotRing ring;
    PlayerStateMsg a = snapshot(10), b = snapshot(11), c = snapshot(12);
    a.pos[0] = 0, b.pos[0] = 10, c.pos[0] = 20;
    a.animation = b.animation = 7;
    a.animFrame = 1, b.animFrame = 3;
    a.rot[1] = 65000, b.rot[1] = 500;
    ring.insert(a, 0);
    ring.insert(b, 0);
    ring.insert(c, 0);
    // The target is the newest sequence less 2. The playhead lands at 10.55, so 0.55 of the way
    // from snapshot 10 to 11: x is 5.5 and the frame 1 + 0.55 * 2 = 2.1. The sequence comes from
    // the older neighbour.
    ring.playhead = 9.5;   // target 10: advances by 1.05
    PartnerSnapshot out;
    ASSERT_TRUE(ring.take(out));
    EXPECT_DOUBLE_EQ(ring.playhead, 10.55);
    EXPECT_EQ(out.sequence, 10u);
    EXPECT_NEAR(out.pos[0], 5.5, 1e-4);
    EXPECT_NEAR(out.animFrame, 2.1, 1e-4);
    EXPECT_EQ(out.rot[1], lerpRotation(65000, 500, 0.55));
    // Different animations: the older frame stays.
    ring.records[1].animation = 8;
    ring.playhead = 9.5;
    ASSERT_TRUE(ring.take(out));
    // Frame numbers of two different animations share no scale, so blending them would show a
    // meaningless pose.
    EXPECT_FLOAT_EQ(out.animFrame, 1);
    EXPECT_EQ(ring.jumped, 0);
    // Far behind its target (28), the playhead jumps to it and the ring says how far.
    ring.insert(snapshot(30), 0);
    // The gap of 18.5 is beyond what stepping closes. Sequence 28 itself was never received, and
    // take still succeeds between 12 and 30.
    ring.playhead = 9.5;
    ASSERT_TRUE(ring.take(out));
    EXPECT_EQ(ring.playhead, 28);
    EXPECT_EQ(ring.jumped, 18.5);
}

TEST_F(Messages, ChatFieldsWithoutTerminatorsAreCut) {
    clearChatLog();
    ChatMsg m;
    // Fills the whole message, so no field holds a terminator and an unbounded read of the name
    // would run on into what follows it.
    std::memset(&m, 'x', sizeof m);
    m.colour = static_cast<std::int32_t>(0xAB123456);
    applyMessage(23, reinterpret_cast<const u8*>(&m), sizeof m);
    const auto lines = shownChatLines(true, now);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, std::string(24, 'x'));
    EXPECT_EQ(lines[0].text, std::string(158, 'x'));
    EXPECT_EQ(lines[0].colour, 0x123456u);
}

// The finished mark belongs to the level in the goal message: hearing that the partner is still on
// 12 keeps it, and any move to 13 clears it.
TEST_F(Messages, PartnerGoalAndLevel) {
    const GoalMsg goal{12, 0};
    link.deliver(GameMsg::Goal, goal);
    pumpMessages();
    EXPECT_TRUE(partner().finished);
    EXPECT_EQ(partner().finishedLevel, 12);
    EXPECT_EQ(currentNotice().text, "Partner reached the goal");
    notePartnerLevel(12);
    EXPECT_TRUE(partner().finished);
    notePartnerLevel(13);
    EXPECT_FALSE(partner().finished);
}

// Found pieces are three bits, so 0xFF is stored as 7 and 0x0C as 4. The joiner takes layout,
// level and generation from the host. The host merges found bits when the generation matches and
// keeps its own layout, so entry 32 stays 0.
TEST_F(Messages, PiecesFromTheHostOnly) {
    PiecesMsg m{};
    m.level = 7, m.fromHost = 0, m.found = 0xFF, m.generation = 3;
    m.layout[32] = 0xFE;   // -2
    link.host = false;
    onHostPieces(m);
    EXPECT_EQ(state().layoutLevel, 0xFFFF);   // the joiner ignores the joiner
    m.fromHost = 1;
    onHostPieces(m);
    EXPECT_EQ(state().layoutLevel, 7);
    EXPECT_EQ(state().layoutGeneration, 3u);
    EXPECT_EQ(state().knownFound, 7);
    EXPECT_EQ(state().layout[32], 0xFE);
    // The host adds found bits for its current layout only.
    resetState();
    link.host = true;
    state().layoutLevel = 7, state().layoutGeneration = 2;
    m.found = 1;
    onHostPieces(m);   // generation 3: another layout
    EXPECT_EQ(state().knownFound, 0);
    m.generation = 2, m.found = 0x0C;
    onHostPieces(m);
    EXPECT_EQ(state().knownFound, 4);
    EXPECT_EQ(state().layout[32], 0);
}

// Unset slots are -1 and must stay so: cutting them to 24 bits like a real colour would make the
// first message look like a change.
TEST_F(Messages, ColoursChangeOnlyWhenTheyDiffer) {
    ColoursMsg m;
    for (int i = 0; i < 12; ++i) m.slots[i] = -1;
    link.deliver(GameMsg::Colours, m);
    pumpMessages();
    EXPECT_FALSE(partner().coloursChanged);
    m.slots[4] = static_cast<std::int32_t>(0x7F123456);   // junk above the colour is cut
    link.deliver(GameMsg::Colours, m);
    pumpMessages();
    EXPECT_TRUE(partner().coloursChanged);
    EXPECT_EQ(partner().colours[4], 0x123456);
}

}  // namespace
