// The co-op game hooks over the game's functions at their own addresses: the override table,
// level starts, characters, rivals, the last boss and the guards.
#include "game_fixture.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/game.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;
using coop_fixture::sym;

// slotOf gives a negative number for an address without a row. Testing that first keeps it from
// being cast into a huge unsigned key. The lock covers the map lookup, as the override table is
// shared.
bool overridden(u32 module, u32 address) {
    const s64 slot = slotOf(module, address);
    std::lock_guard<std::mutex> lock(g_interpMutex);
    return slot >= 0 && g_overrides.count(static_cast<u32>(slot));
}

using Hooks = CoopGame;

// The comparison goes by index, so the order of the expected rows matters as well as their
// content: 6 REL level rows, 9 DOL functions, then 13 last-boss rows, 28 in all. A hook added to
// the table needs its row here at the same place.
TEST_F(Hooks, InstallRegistersTheWholeTable) {
    struct Row {
        u32 module, address;
    };
    std::vector<Row> want = {{89, 0xF3F8}, {19, 0x0E78}, {20, 0x16D0}, {29, 0x002C}, {33, 0x390C}, {42, 0x2CF0}};
    for (u32 a : {0x8001DB4Cu, 0x8001CFE4u, 0x8001D29Cu, 0x8001D954u, 0x8001DEA8u, 0x80055734u, 0x8003BB7Cu,
                  0x8001C810u, 0x8008E4ACu})
        want.push_back({0, a});
    const u32 boss[13][2] = {{82, 0x5409C}, {83, 0x4C618}, {84, 0x4A1E0}, {85, 0x56378}, {86, 0x55084},
                             {87, 0x3DCD4}, {88, 0x53E54}, {19, 0x22984}, {20, 0x3361C}, {29, 0x2CF50},
                             {33, 0x2CB08}, {42, 0x20470}, {89, 0x1B3E8}};
    for (const auto& b : boss) want.push_back({b[0], b[1]});
    // Fatal on purpose, since the loop below indexes the table up to the expected size.
    ASSERT_EQ(hookTable().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Module 0 rows carry the full guest address, REL rows the section number and offset, so
        // 0xF3F8 in module 89 is 0x0100F3F8.
        const u32 address = want[i].module ? (1u << 24 | want[i].address) : want[i].address;
        EXPECT_EQ(hookTable()[i].module, want[i].module) << i;
        EXPECT_EQ(hookTable()[i].address, address) << i;
    }
    installHooks();
    // SetUp unlinked the REL modules, so this also shows that hooks register by module and offset
    // before a module has a base address.
    for (const HookRow& row : hookTable()) EXPECT_TRUE(overridden(row.module, row.address)) << row.address;
}

TEST_F(Hooks, SoloInitAppliesColoursAfterTheLevelStart) {
    EXPECT_TRUE(soloInit());
    call(kLevelStart);
    EXPECT_EQ(traceWord(0x30), 1u);
    EXPECT_FALSE(overridden(0, kStageAward));
}

// One level start with its expected outcome. With loader at -1 the slot field is not compared, and
// 0xAA in chosen2 means the second character was left as the test planted it.
struct LevelCase {
    const char* what;
    bool host;
    u16 level;
    u32 character;
    bool coop;
    int loader;       // the partner character loaded, -1 none
    u32 loaderSlot;
    u32 chosen1;      // after the level start
    u32 chosen2;
    u32 partnerSlot;
};

TEST_F(Hooks, LevelStart) {
    const LevelCase cases[] = {
        {"host, character 2", true, 5, 2, true, 3, 1, 2, 3, 1},
        {"joiner swaps to the rival", false, 5, 2, true, 2, 1, 3, 2, 1},
        {"a rival level loads slot 2", true, 19, 0, true, 1, 2, 0, 0xAA, 2},
        {"level 15 is no co-op level", true, 15, 2, false, -1, 0, 2, 0xAA, 1},
        {"character 8 plays alone", true, 5, 8, false, -1, 0, 8, 0xAA, 1},
    };
    for (const LevelCase& k : cases) {
        // Trace words live in guest memory and the hooks in shared tables, so without a fresh
        // start the counts of one case would add to the next.
        SetUp();
        link.host = k.host;
        installHooks();
        wr16(kLevelNumber, k.level);
        wr32(kChosenCharacter1, k.character);
        wr32(kChosenCharacter2, 0xAA);
        call(kLevelStart);
        EXPECT_EQ(traceWord(0x30), 1u) << k.what;
        EXPECT_EQ(state().coopPlay, k.coop) << k.what;
        EXPECT_EQ(traceWord(0x80), k.loader >= 0 ? 1u : 0u) << k.what;
        if (k.loader >= 0) {
            EXPECT_EQ(traceWord(0x60), static_cast<u32>(k.loader)) << k.what;
            EXPECT_EQ(traceWord(0x64), k.loaderSlot) << k.what;
        }
        // Expected just for a partner loaded into slot 1. The rival level puts its partner in slot
        // 2 and leaves this word at 0.
        EXPECT_EQ(traceWord(0x20), k.coop && k.loaderSlot == 1 ? 1u : 0u) << k.what;
        EXPECT_EQ(rd32(kChosenCharacter1), k.chosen1) << k.what;
        EXPECT_EQ(rd32(kChosenCharacter2), k.chosen2) << k.what;
        EXPECT_EQ(state().partnerSlot, k.partnerSlot) << k.what;
    }
}

// The second level start is the point: the first turns the joiner's 2 into 3, and swapping again
// would turn it back to 2 and make both players the same character. The planted objects supply the
// routine addresses that get hooked.
TEST_F(Hooks, JoinerSwapsOnceAndHooksThePlayers) {
    link.host = false;
    installHooks();
    plantPlayer(0, 3);
    plantPlayer(1, 2);
    wr16(kLevelNumber, 5);
    wr32(kChosenCharacter1, 2);
    call(kLevelStart);
    EXPECT_EQ(rd32(kChosenCharacter1), 3u);
    EXPECT_TRUE(overridden(0, sym("player_main")));
    EXPECT_TRUE(overridden(0, sym("player_display")));
    call(kLevelStart);   // the swapped character stays
    EXPECT_EQ(rd32(kChosenCharacter1), 3u);
    EXPECT_EQ(traceWord(0x60), 2u);   // the partner is the host's 2
}

// Both roles play here without a character load, so word 0x80 stays 0. The host owns slot 0 and
// the joiner slot 1, each with the other as partner.
TEST_F(Hooks, LastBossSlotsAndSupers) {
    for (bool host : {true, false}) {
        SetUp();
        link.host = host;
        installHooks();
        wr16(kLevelNumber, 66);
        call(kLevelStart);
        EXPECT_TRUE(state().coopPlay);
        EXPECT_EQ(state().ownSlot, host ? 0u : 1u);
        EXPECT_EQ(state().partnerSlot, host ? 1u : 0u);
        EXPECT_EQ(traceWord(0x80), 0u);
        plantPlayer(0, 9);
        hookLastBossPlayers();
        // With one of the two players planted nothing is marked as hooked, so the call can be
        // repeated until both exist.
        EXPECT_FALSE(state().lastBossHooked);
        plantPlayer(1, 10);
        hookLastBossPlayers();
        EXPECT_TRUE(state().lastBossHooked);
        EXPECT_TRUE(overridden(0, sym("player_main")));
    }
}

// The planted character is 2. The joiner's routine must see 3 while it runs, yet the byte must
// read 2 again afterwards, so the swap is temporary and other code never meets it.
TEST_F(Hooks, CharacterHookShowsTheRivalToTheJoinersRoutines) {
    for (bool host : {true, false}) {
        SetUp();
        link.host = host;
        installHooks();
        state().coopPlay = true;
        plantPlayer(0, 2);
        call(0x8001CFE4, 0);
        EXPECT_EQ(traceWord(0x10), host ? 2u : 3u);
        EXPECT_EQ(rd8(playerData(0) + 1), 2u);
        call(0x8001DB4C, 1);   // r3 not 0: unchanged
        EXPECT_EQ(traceWord(0x10), 2u);
    }
}

// The first guard takes an entity address, the second a slot number. Slots 0 and 1 are held back
// while waiting at the goal, but slot 2 still reaches the game's routine.
TEST_F(Hooks, GuardsKeepTheGameAwayFromThePartner) {
    installHooks();
    plantPlayer(0, 2);
    plantPlayer(1, 3);
    state().partnerSlot = 1;
    call(0x80055734, playerEntity(1));
    // r3 went in as the partner's entity, so a 0 here was written by the hook, and the trace word
    // shows that the routine was skipped.
    EXPECT_EQ(c.r[3], 0u);
    EXPECT_EQ(traceWord(0x50), 0u);
    call(0x80055734, playerEntity(0));
    EXPECT_EQ(c.r[3], playerEntity(0));
    EXPECT_EQ(traceWord(0x50), 1u);
    // Waiting at the goal guards the own player too.
    state().coopPlay = state().goalReached = true;
    call(0x80055734, playerEntity(0));
    EXPECT_EQ(c.r[3], 0u);
    call(0x8003BB7C, 1);
    call(0x8003BB7C, 0);
    EXPECT_EQ(traceWord(0x40), 0u);
    call(0x8003BB7C, 2);
    EXPECT_EQ(traceWord(0x40), 1u);
}

// hookAddress gets a loaded address and must work back to module and offset: 0x8065409C less the
// base 0x80600000 gives 0x5409C in module 82.
TEST_F(Hooks, RelAddressesFindTheirModule) {
    coop_fixture::linkRel(82, true, 0x80600000);
    coop_fixture::linkRel(83, true, 0x80700000);
    int ran = 0;
    hookAddress(0x80600000 + 0x5409C, [&](Ctx&, u32) { ++ran; });
    EXPECT_TRUE(overridden(82, 1u << 24 | 0x5409C));
    // This address lies above both bases. Measured from module 82 it would be offset 0x14C618, so
    // the nearest base below has to win.
    hookAddress(0x80700000 + 0x4C618, [&](Ctx&, u32) { ++ran; });
    EXPECT_TRUE(overridden(83, 1u << 24 | 0x4C618));
    coop_fixture::linkRel(83, false);
    hookAddress(0x80500000, [&](Ctx&, u32) { ++ran; });   // below every linked module: nothing
    EXPECT_FALSE(overridden(84, 1u << 24 | 0x4A1E0));
}

// The hook is called directly with the address of the body, so no table row is needed. The body
// sees 4 on the host and 5 on the joiner, and the chosen character is 4 again after it.
TEST_F(Hooks, RivalHookRunsWithThePairAsPlayerOne) {
    for (bool host : {true, false}) {
        SetUp();
        link.host = host;
        state().coopPlay = true;
        wr32(kChosenCharacter1, 4);
        hookRival(c, sym("rel_body"));
        EXPECT_EQ(traceWord(0xC0), 1u);
        EXPECT_EQ(traceWord(0xC4), host ? 4u : 5u);
        EXPECT_EQ(rd32(kChosenCharacter1), 4u);
    }
}

}  // namespace
