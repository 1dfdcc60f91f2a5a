// A level's progress carried across two games: the goal, the hidden pieces, the boss's health
// and the stage objects that come back; and the test switches of the co-op game sync.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/coop/game.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace rt::coop {

namespace {

// Unset gives -1, which the callers' tests for zero or more read as off; text that is not a number
// gives 0.
int envNumber(const char* name) {
    const char* v = platform::getEnv(name);
    return v ? std::atoi(v) : -1;
}

struct TestSwitches {
    int goal = envNumber("ZPR_COOP_TEST_GOAL");
    int piece = envNumber("ZPR_COOP_TEST_PIECE");
    int boss = envNumber("ZPR_COOP_TEST_BOSS");
    int chatFrame = -1;
    std::string chatText;
    bool level = false;
    int levelNumber = 0, levelCharacter = 0;
    bool stage = false;
    int stageA = 0, stageB = 0, stageC = 0;
    TestSwitches() {
        // "120:hi" sends "hi" at frame 120. Only the first colon splits, so the text may contain
        // more; without a colon the switch stays off.
        if (const char* v = platform::getEnv("ZPR_COOP_TEST_CHAT"))
            if (const char* colon = std::strchr(v, ':')) chatFrame = std::atoi(v), chatText = colon + 1;
        if (const char* v = platform::getEnv("ZPR_TEST_LEVEL"))
            level = std::sscanf(v, "%d:%d", &levelNumber, &levelCharacter) == 2;
        if (const char* v = platform::getEnv("ZPR_TEST_STAGE"))
            stage = std::sscanf(v, "%d:%d:%d", &stageA, &stageB, &stageC) == 3;
    }
};
// Built on the first call, so the environment is read once and later changes to it have no effect.
const TestSwitches& switches() {
    static const TestSwitches s;
    return s;
}

// Returns 0 when the game's pointer is outside main memory, which callers take as no record.
u32 piecesRecord() {
    const u32 r = rd32(kPiecesPointer);
    return inMainMemory(r) ? r : 0;
}
// The three pieces are 16-byte entries from offset 44; their first two bytes name the piece. A
// first byte of 254 marks it found and reads here as -2, so tests for it use rd8 directly.
int pieceByte(u32 record, int k, int which) { return static_cast<s8>(rd8(record + 44 + 16 * k + which)); }

void logPieces(u32 record, const char* source) {
    logPrintf("[coop] pieces hidden in level %u: %d/%d %d/%d %d/%d (%s)\n", currentLevel(), pieceByte(record, 0, 0),
              pieceByte(record, 0, 1), pieceByte(record, 1, 0), pieceByte(record, 1, 1), pieceByte(record, 2, 0),
              pieceByte(record, 2, 1), source);
}

void callAward(Ctx& c) { callGuest(c, kStageAward, {state().ownSlot}); }

}  // namespace

// ownFrames restarts because the test switches count frames from here, and a zero bossAddress
// stops sendBossHealth until hookBossHealth sees a new boss. The pieces' layout is kept, so a
// level started again hides them in the same places.
void resetLevelProgress() {
    CoopState& st = state();
    st.goalReached = false;
    st.stageAwarded = false;
    st.ownFrames = 0;
    st.bossAddress = 0;
}

// A finish in another level doesn't count. A lost connection does, so nobody waits at the goal for
// a partner who has gone.
bool partnerDoneOrAway() {
    const PartnerState& p = partner();
    return (p.finished && p.finishedLevel == currentLevel()) || !link().connected();
}

bool waitingAtGoal() {
    const CoopState& st = state();
    return st.coopPlay && st.goalReached && !st.stageAwarded;
}

std::string goalWaitingText() {
    return waitingAtGoal() ? "Waiting for " + partnerName() + " to reach the goal" : std::string();
}

// A nonzero address continues the call hookGoal caught; 0 starts a new one from goalRules.
// insideAward makes hookGoal let the award through instead of holding it back again. The partner's
// finish is used up here so that it can't count a second time.
void awardStage(Ctx& c, u32 address) {
    CoopState& st = state();
    st.insideAward = true;
    if (address) interpOriginal(c, address);
    else callAward(c);
    st.insideAward = false;
    st.stageAwarded = true;
    partner().finished = false;
    logPrintf("[coop] stage awarded\n");
}

// Holds back the game's award until both players are done. The first arrival is sent to the
// partner once; if the partner isn't done, the original is not run and goalRules awards the stage
// later.
void hookGoal(Ctx& c, u32 address) {
    CoopState& st = state();
    if (!st.coopPlay || st.insideAward) {
        interpOriginal(c, address);
        return;
    }
    const u32 slot = c.r[3];
    const bool lastBoss = currentLevel() == kLastBossLevel;
    // The partner's character reaching the goal in this game is ignored, as the partner's own Goal
    // message decides that. At the last boss any slot counts.
    if (slot == st.partnerSlot && !lastBoss) return;
    if (slot != st.ownSlot && !lastBoss) {
        interpOriginal(c, address);
        return;
    }
    if (!st.goalReached) {
        st.goalReached = true;
        const GoalMsg m{currentLevel(), 0};
        link().send(static_cast<u8>(GameMsg::Goal), &m, sizeof m);
        logPrintf("[coop] reached the goal of level %u\n", m.level);
    }
    if (!st.stageAwarded && partnerDoneOrAway()) awardStage(c, address);
}

void goalRules(Ctx& c) {
    CoopState& st = state();
    const TestSwitches& t = switches();
    // Runs before the count goes up, so 120 fires in the call that takes ownFrames from 119 to
    // 120.
    if (t.chatFrame >= 0 && static_cast<u32>(t.chatFrame) == st.ownFrames + 1) sendChat(t.chatText);
    ++st.ownFrames;
    if (t.goal >= 0 && static_cast<u32>(t.goal) == st.ownFrames && !st.goalReached) callAward(c);
    const PartnerState& p = partner();
    // Ends the boss here too once the partner has beaten it. insideAward is not set, so the call
    // can pass through hookGoal as this player's own arrival.
    if (st.coopPlay && !st.goalReached && isBossLevel(currentLevel()) && p.finished &&
        p.finishedLevel == currentLevel()) {
        logPrintf("[coop] the boss was beaten in the partner's game\n");
        callAward(c);
    }
    if (!waitingAtGoal()) return;
    if (partnerDoneOrAway()) {
        awardStage(c, 0);
    } else {
        // Written again on every call for as long as the wait lasts.
        wr8(kGoalSlotBytes + st.ownSlot, 0);
        wr8(kGoalWaitByte, 1);
    }
}

// Makes both games hide the pieces in the same places. State bytes 2 and 3 are the stages before
// the layout is chosen, and 4 means it has just been made. The host records its layout; the joiner
// overwrites its own with the host's.
void hookPieces(Ctx& c, u32 address) {
    CoopState& st = state();
    const u32 record = piecesRecord();
    const u32 stateByte = record ? rd8(record) : 0;
    if (!st.coopPlay || !record || (stateByte != 2 && stateByte != 3)) {
        interpOriginal(c, address);
        return;
    }
    const bool known = st.layoutLevel == currentLevel();
    const bool host = link().isHost();
    // Skipping the original leaves the state byte as it is, so the choice is tried again on the
    // next call. An unconnected joiner goes on with its own layout.
    if (!host && link().connected() && !known) return;   // the pieces wait for the host's layout
    interpOriginal(c, address);
    if (rd8(record) != 4) return;
    const char* source = "this game's";
    if (known) {
        std::memcpy(hostp(record + 12), st.layout, kLayoutBytes);
        for (int k = 0; k < 3; ++k) {
            // Pieces already found are taken out again after the copy: knownFound 5 (binary 101)
            // marks pieces 0 and 2 and lowers the count at offset 5 by two. One already marked 254
            // is skipped, so it isn't subtracted twice.
            if (!(st.knownFound >> k & 1) || rd8(record + 44 + 16 * k) == 254) continue;
            wr8(record + 44 + 16 * k, 254);
            wr8(record + 45 + 16 * k, 0);
            wr8(record + 5, rd8(record + 5) - 1);
        }
        source = "the host's";
    } else if (host) {
        std::memcpy(st.layout, hostp(record + 12), kLayoutBytes);
        st.layoutLevel = currentLevel();
        ++st.layoutGeneration;
        st.knownFound = 0;
    }
    // No mask of three pieces equals 0xFF, so the next sendPieces sends at once.
    st.lastFoundSent = 0xFF;
    logPieces(record, source);
}

// Merges what both players found, then sends it with the layout. It does nothing until the pieces
// are placed and a shared layout for this level is known.
void sendPieces(Ctx& c) {
    CoopState& st = state();
    const u32 record = piecesRecord();
    if (!record || rd8(record) <= 3 || st.layoutLevel != currentLevel()) return;
    const auto collect = [&](int k, u32 found) {
        callGuest(c, kCollectPiece,
                  {static_cast<u32>(pieceByte(record, k, 0)), static_cast<u32>(pieceByte(record, k, 1)), found});
    };
    if (switches().piece >= 0 && static_cast<u32>(switches().piece) == st.ownFrames)
        for (int k = 0; k < 3; ++k)
            if (rd8(record + 44 + 16 * k) != 254) {
                collect(k, 0);
                break;
            }
    u8 own = 0;
    for (int k = 0; k < 3; ++k)
        if (rd8(record + 44 + 16 * k) == 254) own |= static_cast<u8>(1 << k);
    for (int k = 0; k < 3; ++k) {
        // Found by the partner but not here, so it is collected in this game as well; a piece the
        // game doesn't mark as 254 is tried again on the next call.
        if (!(st.knownFound >> k & 1) || (own >> k & 1)) continue;
        logPrintf("[coop] the partner found piece %d (%d/%d)\n", k, pieceByte(record, k, 0), pieceByte(record, k, 1));
        collect(k, 1);
        if (rd8(record + 44 + 16 * k) == 254) own |= static_cast<u8>(1 << k);
    }
    st.knownFound |= own;
    const bool changed = st.knownFound != st.lastFoundSent;
    // A change goes out at once; otherwise every 30th call repeats the state, which makes up for a
    // lost message.
    if (!changed && ++st.piecesCalls % 30 != 0) return;
    PiecesMsg m{};
    m.level = st.layoutLevel;
    m.fromHost = link().isHost() ? 1 : 0;
    m.found = st.knownFound;
    m.generation = st.layoutGeneration;
    std::memcpy(m.layout, st.layout, kLayoutBytes);
    link().send(static_cast<u8>(GameMsg::Pieces), &m, sizeof m);
    st.lastFoundSent = st.knownFound;
}

void hookBossHealth(Ctx& c, u32 address) {
    // Read before the original runs, since guest code may overwrite r4.
    const u32 health = c.r[4];
    interpOriginal(c, address);
    CoopState& st = state();
    if (!st.coopPlay || health < 0x80000000u || health > 0x81FFFFFFu) return;
    st.bossAddress = health;
    st.bossLevel = currentLevel();
    st.bossSent = -1;
    logPrintf("[coop] the boss's health: %.1f (at %08X)\n", rdf32(health), health);
}

// The lower health wins in both games: with 8 here and 6 from the partner, 6 is written. Health is
// never raised.
void sendBossHealth() {
    CoopState& st = state();
    if (!st.bossAddress || st.bossLevel != currentLevel()) return;
    float h = static_cast<float>(rdf32(st.bossAddress));
    if (switches().boss >= 0 && static_cast<u32>(switches().boss) == st.ownFrames) {
        h = std::max(0.0f, h - 3);
        wrf32(st.bossAddress, h);
    }
    const PartnerState& p = partner();
    if (p.bossLevel == currentLevel() && p.bossHealth >= 0) {
        // The partner's 0 becomes 0.01, so this write alone never empties the boss's health; the
        // partner's Goal message ends the fight through goalRules.
        const float m = std::max(0.01f, p.bossHealth);
        if (h > m) {
            logPrintf("[coop] the boss's health: %.1f -> %.1f (the partner's)\n", h, p.bossHealth);
            wrf32(st.bossAddress, m);
            h = m;
        }
    }
    // Unchanged health is repeated every 15th call; the -1 set by hookBossHealth makes a new
    // boss's health go out at once.
    if (h == st.bossSent && ++st.bossCalls % 15 != 0) return;
    const BossHealthMsg m{currentLevel(), 0, h};
    link().send(static_cast<u8>(GameMsg::BossHealth), &m, sizeof m);
    st.bossSent = h;
}

// The table holds a count, then a pointer to 16-byte entries with the name's address at offset 12.
// Each pointer is checked before it is followed, and a bad one or an id past the count gives an
// empty name. Names are cut at 32 characters.
std::string objectTypeName(u32 id) {
    const u32 table = rd32(kObjectTypesPointer);
    if (!inMainMemory(table) || id >= rd32(table)) return {};
    const u32 entries = rd32(table + 4);
    if (!inMainMemory(entries)) return {};
    const u32 name = rd32(entries + 16 * id + 12);
    if (!inMainMemory(name)) return {};
    std::string text;
    for (u32 i = 0; i < 32; ++i) {
        const char ch = static_cast<char>(rd8(name + i));
        if (!ch) break;
        text += ch;
    }
    return text;
}

// The name is looked up once per id and the answer cached, with 255 for not yet asked. An
// unreadable name is cached as no, so logStageObjects has to clear the cache when the table
// changes.
bool isRespawnKind(u32 id) {
    std::vector<u8>& kinds = state().respawnKinds;
    if (id >= 0x1000) return false;
    if (kinds.size() <= id) kinds.resize(id + 1, 255);
    if (kinds[id] == 255) {
        const std::string n = objectTypeName(id);
        const bool yes = n.find("RING") != std::string::npos || n.find("ITEM") != std::string::npos ||
                         (n.size() > 2 && n[0] == 'E' && (n[1] == ' ' || n[1] == '_'));
        kinds[id] = yes ? 1 : 0;
    }
    return kinds[id] == 1;
}

// Bit 0x8000 going from set to clear starts an object's timer, and ten seconds later the bit is
// set again: gone at 100.0, back on the first call from 110.0 on.
void respawnStageObjects() {
    CoopState& st = state();
    const u32 n = std::min<u32>(rd16(kObjectCount), kMaxObjects);
    st.objects.resize(n);
    const double now = nowSeconds();
    for (u32 i = 0; i < n; ++i) {
        CoopState::ObjectWatch& w = st.objects[i];
        const u32 at = kObjectFlags + 16 * i;
        u16 f = static_cast<u16>(rd16(at));
        const u32 type = rd32(kObjectType + 16 * i);
        if (!(f & 0x8000) && (w.flags & 0x8000) && inMainMemory(type) && isRespawnKind(rd16(type) & 0xFFF)) w.goneAt = now;
        if (w.goneAt > 0 && now - w.goneAt >= 10) {
            f |= 0x8000;
            wr16(at, f);
            w.goneAt = 0;
        }
        // Keeps the flags after any restore, so the next disappearance is seen as a new change.
        w.flags = f;
    }
}

void logStageObjects() {
    CoopState& st = state();
    st.objects.clear();
    st.respawnKinds.clear();
    const u32 table = rd32(kObjectTypesPointer);
    const u32 count = inMainMemory(table) ? std::min<u32>(rd32(table), 256) : 0;
    std::string text;
    for (u32 id = 0; id < count; ++id) text += std::to_string(id) + ":" + objectTypeName(id) + " ";
    logPrintf("[coop] stage objects: %s\n", text.c_str());
}

void noteMenuModule() {
    CoopState& st = state();
    const bool linked = g_relLinked[kMenusModule];
    // On the menus' return the layout is forgotten; 0xFFFF stands for no level, so hookPieces
    // starts afresh.
    if (linked && !st.menusLinked) {
        st.layoutLevel = 0xFFFF;
        st.knownFound = 0;
    }
    st.menusWereLinked = st.menusLinked;
    st.menusLinked = linked;
}

void applyTestSwitches() {
    const TestSwitches& t = switches();
    const CoopState& st = state();
    // True only in the first frame after the menus are unlinked, so the level and character are
    // written once.
    if (t.level && st.menusWereLinked && !st.menusLinked) {
        wr16(kLevelNumber, static_cast<u32>(t.levelNumber));
        wr32(kChosenCharacter1, static_cast<u32>(t.levelCharacter));
        logPrintf("[coop] test: level %d as %d\n", t.levelNumber, t.levelCharacter);
    }
    if (t.stage && st.menusLinked) {
        const u32 table = g_relBasePtr[kMenusModule][5] + 0x6E64;
        // Repeated each frame while the menus are linked; entries already changed no longer match
        // stageA unless stageB equals it.
        for (u32 i = 0; i < 33; ++i)
            if (rd32(table + 16 * i) == static_cast<u32>(t.stageA)) {
                wr32(table + 16 * i, static_cast<u32>(t.stageB));
                wr32(table + 16 * i + 4, static_cast<u32>(t.stageC));
            }
    }
}

}  // namespace rt::coop
