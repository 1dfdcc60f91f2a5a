// The partner figure: driven from snapshots through its hooked routines, parked and hidden
// without fresh data, bumps, and the name tag's lifetime.
#include <cstring>

#include "game_fixture.h"
#include "runtime/coop/game.h"
#include "runtime/frontend/frontend.h"
#include "runtime/gx/state.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;
using coop_fixture::sym;

struct Figure : CoopGame {
    void SetUp() override {
        CoopGame::SetUp();
        wr16(kLevelNumber, 5);
        plantPlayer(0, 2);
        plantPlayer(1, 3);
        state().coopPlay = true;
        state().partnerSlot = 1;
        hookPlayerObjects(0);
        hookPlayerObjects(1);
        for (int i = 0; i < 3; ++i) state().startPos[i] = 7.0f;
    }
    void deliver(u32 seq, float x) {
        PlayerStateMsg m{};
        m.sequence = seq;
        m.level = 5;
        m.character = 3;
        m.action = 9;
        m.pos[0] = x;
        m.held = 0x100;
        m.edgeA = seq == 1 ? 0x8 : 0;
        link.deliver(GameMsg::PlayerState, m);
    }
    void runPartner() { call(sym("player_main"), playerObject(1)); }
    void drawPartner() { call(sym("player_display"), playerObject(1)); }
};

TEST_F(Figure, FollowsTheSnapshotsTwoBehind) {
    for (u32 s = 1; s <= 4; ++s) deliver(s, 10.0f * s);
    runPartner();
    EXPECT_TRUE(state().fresh);
    EXPECT_EQ(traceWord(0xA0), 1u);   // the routine ran
    const u32 e = playerEntity(1);
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(e + 0x14)), 20.0f);   // sequence 4 - 2
    EXPECT_EQ(rd8(e), 9u);
    const u32 k = kController + 52;
    EXPECT_EQ(rd32(k), 0x001F07FEu);
    EXPECT_EQ(rd32(k + 4), 0x100u);
    EXPECT_EQ(rd32(k + 8), ~0x100u);
    EXPECT_EQ(rd32(k + 12), 0x8u);   // the skipped snapshot's edge word is kept
    drawPartner();
    EXPECT_EQ(traceWord(0xB0), 1u);
}

TEST_F(Figure, StalePartnerIsParkedAndNotDrawn) {
    deliver(1, 50);
    deliver(2, 60);
    pumpMessages();
    now += 1.5;
    runPartner();
    EXPECT_FALSE(state().fresh);
    EXPECT_EQ(traceWord(0xA0), 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(rdf32(playerEntity(1) + 0x14)), 7.0f);
    drawPartner();
    EXPECT_EQ(traceWord(0xB0), 0u);
    // Another level's snapshots do not drive the figure either.
    now -= 1.5;
    wr16(kLevelNumber, 6);
    runPartner();
    EXPECT_FALSE(state().fresh);
}

TEST_F(Figure, OwnFrameSendsStateAndOtherObjectsRunPlain) {
    call(sym("player_main"), playerObject(0));
    EXPECT_EQ(traceWord(0xA0), 1u);
    const auto sent = link.of(GameMsg::PlayerState);
    ASSERT_EQ(sent.size(), 1u);
    PlayerStateMsg m;
    std::memcpy(&m, sent[0].data(), sizeof m);
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_EQ(m.level, 5);
    EXPECT_EQ(m.character, 2);
    EXPECT_EQ(link.of(GameMsg::Colours).size(), 1u);   // the colours changed at start
    call(sym("player_main"), 0x80777000);
    EXPECT_EQ(traceWord(0xA0), 2u);
}

TEST_F(Figure, BumpKnocksBackOnceWithoutCosting) {
    const u32 e = playerEntity(0);
    wr16(kBumpCounter, 0);
    link.deliver(GameMsg::Bump, BumpMsg{});
    pumpMessages();
    call(sym("player_main"), playerObject(0));
    EXPECT_EQ(rd16(e + 4) & 0x0004, 0x0004u);
    EXPECT_EQ(rd16(kBumpCounter), 0u);   // put back after the routine
    // Already knocked back: nothing changes.
    link.deliver(GameMsg::Bump, BumpMsg{});
    pumpMessages();
    wr16(kBumpCounter, 5);
    call(sym("player_main"), playerObject(0));
    EXPECT_EQ(rd16(kBumpCounter), 5u);
    EXPECT_FALSE(partner().bump);
}

bool centre(const float*, float& x, float& y) {
    x = 320, y = 240;
    return true;
}

TEST_F(Figure, NameTagLivesAQuarterSecond) {
    setProjector(centre);
    wr32(kViewMatrixPointer, 0x805A0000);
    for (u32 s = 1; s <= 3; ++s) deliver(s, 0);
    runPartner();
    float x, y;
    u32 colour;
    EXPECT_FALSE(partnerNameTag(x, y, colour));
    drawPartner();
    ASSERT_TRUE(partnerNameTag(x, y, colour));
    EXPECT_EQ(x, 320);
    EXPECT_EQ(colour, 0xE83030u);   // character 3's own tag colour
    now += 0.3;
    EXPECT_FALSE(partnerNameTag(x, y, colour));
    setProjector(nullptr);
}

TEST_F(Figure, TheNameTagStandsWhereTheGameProjectsThePartner) {
    installNameTagProjector();
    // The camera 100 units in front of the partner at x 20: view = world + (0, 0, -100).
    wr32(kViewMatrixPointer, 0x805A0000);
    const float view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -100};
    for (u32 i = 0; i < 12; ++i) wrf32(0x805A0000 + 4 * i, view[i]);
    // The mirrored GX state: a perspective projection and the standard 640 x 480 viewport.
    GxState& gx = g_gxState;
    const float projection[4] = {1.5f, 0, 2, 0}, viewport[5] = {320, -240, 0, 662, 582};
    for (u32 i = 0; i < 4; ++i) gx.xf[0x1020 + i] = bits32(projection[i]);
    for (u32 i = 0; i < 5; ++i) gx.xf[0x101A + i] = bits32(viewport[i]);
    gx.xf[0x1026] = 0;
    for (u32 s = 1; s <= 3; ++s) deliver(s, 20);
    runPartner();
    drawPartner();
    float x, y;
    u32 colour;
    ASSERT_TRUE(partnerNameTag(x, y, colour));
    // 13 units above the partner (character 3): view point (20, 13, -100), so the tag sits
    // 0.3 and 0.26 of the half screen right of and above the centre.
    EXPECT_FLOAT_EQ(x, 320 + 0.3f * 320);
    EXPECT_FLOAT_EQ(y, 240 - 0.26f * 240);
    // Under an orthographic projection nothing is projected: the tag goes after its quarter second.
    gx.xf[0x1026] = 1;
    now += 0.3;
    drawPartner();
    EXPECT_FALSE(partnerNameTag(x, y, colour));
    for (u32 a = 0x101A; a <= 0x1026; ++a) gx.xf[a] = 0;
    setProjector(nullptr);
}

}  // namespace
