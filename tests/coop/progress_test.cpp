// A level's progress across two games: the goal held until the partner's, the boss's health,
// the hidden pieces and the stage objects that come back.
#include <cstring>

#include "game_fixture.h"
#include "runtime/coop/game.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;

// The common start of these tests: level 5, a player planted in slot 0 for this game and in slot 1
// for the partner, and co-op play switched on. The hooks replace the game's functions by module
// and address, so call() on a game address reaches the hook first, and the trace words show
// whether the game's own function ran behind it.
struct Progress : CoopGame {
    void SetUp() override {
        CoopGame::SetUp();
        installHooksOnce();
        wr16(kLevelNumber, 5);
        plantPlayer(0, 2);
        plantPlayer(1, 3);
        state().coopPlay = true;
    }
    void installHooksOnce() {
        for (const HookRow& row : hookTable()) setOverride(row.module, row.address, row.hook);
    }
};

TEST_F(Progress, GoalHoldsUntilThePartnersGoal) {
    // The hook notes the goal and sends it to the partner but holds back the game's own award.
    // Trace word 0x00 counts the awards that got through and 0x04 keeps the slot of the last one.
    call(kStageAward, 0);   // this game reaches the goal
    EXPECT_TRUE(state().goalReached);
    EXPECT_EQ(traceWord(0x00), 0u);   // not awarded yet
    ASSERT_EQ(link.of(GameMsg::Goal).size(), 1u);
    EXPECT_TRUE(waitingAtGoal());
    EXPECT_EQ(goalWaitingText(), "Waiting for Partner to reach the goal");
    goalRules(c);
    EXPECT_EQ(rd8(kGoalWaitByte), 1u);   // held
    EXPECT_EQ(traceWord(0x00), 0u);
    call(kStageAward, 1);   // the partner's slot in this game: skipped
    EXPECT_EQ(traceWord(0x00), 0u);
    // The message alone awards nothing: pumpMessages takes it in, and the next goalRules sees both
    // goals and makes the held award for slot 0.
    link.deliver(GameMsg::Goal, GoalMsg{5, 0});
    pumpMessages();
    goalRules(c);
    EXPECT_EQ(traceWord(0x00), 1u);   // awarded for the own slot
    EXPECT_EQ(traceWord(0x04), 0u);
    EXPECT_TRUE(state().stageAwarded);
    EXPECT_FALSE(waitingAtGoal());
}

TEST_F(Progress, WithoutAPartnerTheAwardIsAtOnce) {
    link.isConnected = false;
    call(kStageAward, 0);
    EXPECT_EQ(traceWord(0x00), 1u);
    EXPECT_TRUE(state().stageAwarded);
}

TEST_F(Progress, ThePartnerBeatingTheBossEndsTheLevelHere) {
    wr16(kLevelNumber, 19);
    // This game never calls kStageAward itself, so the award can only come from the partner's goal
    // on this level.
    link.deliver(GameMsg::Goal, GoalMsg{19, 0});
    pumpMessages();
    goalRules(c);
    EXPECT_GE(traceWord(0x00), 1u);
}

TEST_F(Progress, BossHealthSettlesOnTheLower) {
    // The lower health wins on both sides. A partner's 0 is written as 0.01, so this game's boss
    // is left with a sliver of health instead of being set to zero from outside.
    const struct {
        float own, partner, written;
    } cases[] = {{5.0f, 2.0f, 2.0f}, {5.0f, 0.0f, 0.01f}, {1.0f, 3.0f, 1.0f}};
    for (const auto& k : cases) {
        // Each case needs a fresh state: the learned boss address must be 0 again and the list of
        // sent messages empty, or the checks below would see the case before.
        SetUp();
        // The base is set back by 0x5409C so that rel_body lies at exactly that offset in module
        // 82.
        coop_fixture::linkRel(82, true, coop_fixture::sym("rel_body") - 0x5409C);
        const u32 health = 0x80540000;
        wrf32(health, k.own);
        // The hook learns the address of the boss's health from r4, so r4 must be set before the
        // call.
        c.r[4] = health;
        c.call(coop_fixture::sym("rel_body") );   // the plain function: nothing learned
        EXPECT_EQ(state().bossAddress, 0u);
        hookBossHealth(c, coop_fixture::sym("rel_body"));
        EXPECT_EQ(state().bossAddress, health);
        link.deliver(GameMsg::BossHealth, BossHealthMsg{5, 0, k.partner});
        pumpMessages();
        // One call does both jobs: it writes the lower value into the game's memory and sends that
        // same value, not the health this game had before.
        sendBossHealth();
        EXPECT_FLOAT_EQ(static_cast<float>(rdf32(health)), k.written);
        const auto sent = link.of(GameMsg::BossHealth);
        ASSERT_EQ(sent.size(), 1u);
        BossHealthMsg m;
        std::memcpy(&m, sent[0].data(), sizeof m);
        EXPECT_FLOAT_EQ(m.health, k.written);
        // Unchanged: sent again on every 15th call only.
        for (int i = 0; i < 14; ++i) sendBossHealth();
        EXPECT_EQ(link.of(GameMsg::BossHealth).size(), 1u);
        sendBossHealth();
        EXPECT_EQ(link.of(GameMsg::BossHealth).size(), 2u);
    }
}

TEST_F(Progress, JoinerWaitsForTheHostsPiecesAndTakesItsFinds) {
    link.host = false;
    const u32 record = 0x80560000;
    wr32(kPiecesPointer, record);
    wr8(record, 2);
    call(kPiecePlacement);
    EXPECT_EQ(traceWord(0x90), 0u);   // skipped until the layout is known
    PiecesMsg m{};
    // found is a bit mask with bit n for piece n, so 2 means piece 1. Layout byte i belongs to
    // record byte 12 + i, which puts layout[32] at record + 44.
    m.level = 5, m.fromHost = 1, m.found = 2, m.generation = 1;
    m.layout[32] = 40, m.layout[33] = 41, m.layout[48] = 50, m.layout[49] = 51;   // record +44, +45, +60, +61
    link.deliver(GameMsg::Pieces, m);
    pumpMessages();
    wr8(record + 5, 3);
    call(kPiecePlacement);
    EXPECT_EQ(traceWord(0x90), 1u);
    EXPECT_EQ(rd8(record + 44), 40u);   // the host's layout, not this game's 10
    EXPECT_EQ(rd8(record + 60), 254u);  // piece 1 found by the host
    EXPECT_EQ(rd8(record + 61), 0u);
    EXPECT_EQ(rd8(record + 5), 2u);
    // The joiner reports the finds it now knows, including the one it took from the host, with
    // fromHost cleared.
    sendPieces(c);
    const auto sent = link.of(GameMsg::Pieces);
    ASSERT_EQ(sent.size(), 1u);
    PiecesMsg out;
    std::memcpy(&out, sent[0].data(), sizeof out);
    EXPECT_EQ(out.fromHost, 0);
    EXPECT_EQ(out.found, 2);
}

TEST_F(Progress, HostRecordsItsLayoutAndCollectsThePartnersFinds) {
    const u32 record = 0x80560000;
    wr32(kPiecesPointer, record);
    wr8(record, 3);
    call(kPiecePlacement);
    EXPECT_EQ(state().layoutLevel, 5);
    EXPECT_EQ(state().layoutGeneration, 1u);
    EXPECT_EQ(state().layout[32], 10);
    PiecesMsg m{};
    // The level and generation repeat what the host recorded at its placement. found is 4, so bit
    // 2 is set and piece 2 is the new find.
    m.level = 5, m.fromHost = 0, m.found = 4, m.generation = 1;
    link.deliver(GameMsg::Pieces, m);
    pumpMessages();
    sendPieces(c);
    EXPECT_EQ(traceWord(0x7C), 1u);   // piece 2 collected as the partner's find
    EXPECT_EQ(traceWord(0x70), 30u);
    EXPECT_EQ(traceWord(0x74), 31u);
    EXPECT_EQ(traceWord(0x78), 1u);
}

TEST_F(Progress, RingsComeBackAfterTenSeconds) {
    const u32 table = 0x80570000, entries = 0x80570100, names = 0x80570400;
    const char* typeNames[] = {"RING", "E_X", "EX", "E_", "E", "OBJITEM", "E A"};
    wr32(kObjectTypesPointer, table);
    wr32(table, 7);
    wr32(table + 4, entries);
    for (u32 i = 0; i < 7; ++i) {
        std::strcpy(reinterpret_cast<char*>(hostp(names + 16 * i)), typeNames[i]);
        wr32(entries + 16 * i + 12, names + 16 * i);
    }
    // RING and OBJITEM come back by name. A name starting with E needs a separator and something
    // after it: E_X and E A pass, while EX, E_ and a bare E don't.
    const bool respawns[] = {true, true, false, false, false, true, true};
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(isRespawnKind(i), respawns[i]) << typeNames[i];
    EXPECT_FALSE(isRespawnKind(9));   // beyond the table

    wr16(kObjectCount, 2);
    const u32 types = 0x80570800;
    wr16(types, 0x1000);   // type 0 (RING) with high bits set
    wr16(types + 2, 2);    // "EX"
    for (u32 i = 0; i < 2; ++i) {
        wr16(kObjectFlags + 16 * i, 0x8000);
        wr32(kObjectType + 16 * i, types + 2 * i);
    }
    // The objects are logged while both still have flag 0x8000; clearing that flag later is what
    // counts as taken.
    logStageObjects();
    now = 100;
    respawnStageObjects();
    wr16(kObjectFlags, 0);   // taken at t = 100
    wr16(kObjectFlags + 16, 0);
    now = 100.5;
    // This is the first call that sees the objects gone, so the ten seconds run from 100.5 and not
    // from 100. At 110.4 only 9.9 seconds have passed; at 110.5 it is exactly 10, which is enough.
    respawnStageObjects();
    now = 110.4;
    respawnStageObjects();
    EXPECT_EQ(rd16(kObjectFlags), 0u);
    now = 110.5;
    respawnStageObjects();
    EXPECT_EQ(rd16(kObjectFlags), 0x8000u);
    EXPECT_EQ(rd16(kObjectFlags + 16), 0u);   // not a kind that comes back
}

}  // namespace
