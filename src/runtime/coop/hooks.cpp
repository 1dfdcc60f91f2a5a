// The co-op game hooks that decide who plays where: level start, characters, rivals, the
// last boss, and the guards that keep the game's own code away from the partner's figure.
#include <cstdlib>

#include "runtime/coop/coop.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/game.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"
#include "platform/platform.h"

namespace rt::coop {

namespace {
CoopState s_state;
// Module addresses carry the section number in the top byte and the offset within that section in
// the low 24 bits: offset 0xF3F8 becomes 0x0100F3F8.
constexpr u32 kRel1 = 1u << 24;   // section 1

bool coopLog() {
    static const bool on = platform::getEnv("ZPR_COOP_LOG") != nullptr;
    return on;
}
}  // namespace

CoopState& state() { return s_state; }

// PartnerState holds an atomic and a mutex and so cannot be assigned as a whole, which is why its
// fields are put back one by one. A field added there needs a line here too. The ring is replaced
// under its own mutex.
void resetState() {
    s_state = CoopState{};
    PartnerState& p = partner();
    p.character = -1;
    {
        std::lock_guard<std::mutex> lock(p.ringMutex);
        p.ring = SnapshotRing{};
    }
    p.bump = false;
    p.finished = false;
    p.bossHealth = -1;
    p.bossLevel = 0xFFFF;
    p.colours.fill(-1);
    p.coloursChanged = false;
}

bool inPlay() {
    const u32 mode = rd32(kGameMode);
    return mode == 16 || mode == 17;
}

// The mask has bits 19, 20, 29, 33 and 42 set, the same numbers as the rival modules in hookTable.
// The range test comes first because a shift by a negative count is undefined.
bool isRivalLevel(int level) { return level >= 0 && level < 43 && ((0x40220180000ull >> level) & 1); }
bool isBossLevel(int level) { return (level >= 60 && level <= 67) || isRivalLevel(level); }
bool isCoopLevel(int level) {
    const bool listed = (level >= 3 && level <= 14) || level == 16 || level == 17 || level == 18 ||
                        (level >= 21 && level <= 28) || level == 30 || level == 31 || level == 32 ||
                        (level >= 34 && level <= 38) || level == 40 || level == 43 || level == 44;
    return listed || isBossLevel(level);
}
// Flipping the lowest bit pairs 0 with 1, 2 with 3, 4 with 5 and 6 with 7, so applying it twice
// gives the first character back. Anything else, such as 9 or 10 at the last boss, gives -1, which
// callers must test before using it as an index.
int rivalOf(int character) { return character >= 0 && character <= 7 ? character ^ 1 : -1; }

// Rows for module 0 hold plain addresses, the others a kRel1 offset. The modules of the rival
// levels and module 89 appear twice at different offsets, once for their own hook and once for the
// boss health.
const std::vector<HookRow>& hookTable() {
    static const std::vector<HookRow> table = [] {
        std::vector<HookRow> t;
        t.push_back({89, kRel1 | 0xF3F8, hookLastBoss});
        const u32 rivals[5] = {19, 20, 29, 33, 42}, rivalAt[5] = {0x0E78, 0x16D0, 0x002C, 0x390C, 0x2CF0};
        for (int i = 0; i < 5; ++i) t.push_back({rivals[i], kRel1 | rivalAt[i], hookRival});
        for (u32 a : {0x8001DB4Cu, 0x8001CFE4u, 0x8001D29Cu, 0x8001D954u}) t.push_back({0, a, hookCharacter});
        t.push_back({0, kLevelStart, hookLevelStart});
        t.push_back({0, 0x80055734, hookPartnerObjectGuard});
        t.push_back({0, 0x8003BB7C, hookPartnerSlotGuard});
        t.push_back({0, kStageAward, hookGoal});
        t.push_back({0, kPiecePlacement, hookPieces});
        const u32 bosses[13] = {82, 83, 84, 85, 86, 87, 88, 19, 20, 29, 33, 42, 89};
        const u32 bossAt[13] = {0x5409C, 0x4C618, 0x4A1E0, 0x56378, 0x55084, 0x3DCD4, 0x53E54,
                                0x22984, 0x3361C, 0x2CF50, 0x2CB08, 0x20470, 0x1B3E8};
        for (int i = 0; i < 13; ++i) t.push_back({bosses[i], kRel1 | bossAt[i], hookBossHealth});
        return t;
    }();
    return table;
}

void installHooks() {
    int set = 0;
    for (const HookRow& row : hookTable()) set += setOverride(row.module, row.address, row.hook) ? 1 : 0;
    logPrintf("[coop] %d of %zu game hooks set\n", set, hookTable().size());
}

bool soloInit() {
    // The original level start runs first, so the colours go onto what it has set up for slot 0.
    return setOverride(0, kLevelStart, [](Ctx& c, u32 address) {
        interpOriginal(c, address);
        applyColours(0, ownColours());
    });
}

// Turns a running address into the module and offset that setOverride wants. Above the main
// program it takes the linked module whose section 1 starts closest below the address: with bases
// 0x80500000 and 0x80600000, address 0x80600120 becomes offset 0x120 of the second. If no module
// starts at or below the address, no hook is set.
void hookAddress(u32 address, std::function<void(Ctx&, u32)> fn) {
    if (address <= 0x803FFFFF) {
        setOverride(0, address, std::move(fn));
        return;
    }
    int best = -1;
    u32 bestBase = 0;
    for (int id = 1; id < 256; ++id) {
        if (!g_relLinked[id]) continue;
        const u32 base = g_relBasePtr[id][1];
        if (base && base <= address && (best < 0 || base > bestBase)) best = id, bestBase = base;
    }
    if (best >= 0) setOverride(static_cast<u32>(best), kRel1 | (address - bestBase), std::move(fn));
}

// The object's two function pointers, at +16 and +20, get the exec and display hooks. The sets
// remember what was hooked before, so a function shared by two slots or met again in a later level
// is not hooked twice.
void hookPlayerObjects(u32 slot) {
    const u32 object = playerObject(slot);
    if (!object) return;
    const u32 main = rd32(object + 16), display = rd32(object + 20);
    if (main && s_state.hookedMain.insert(main).second) hookAddress(main, hookPlayerExec);
    if (display && s_state.hookedDisplay.insert(display).second) hookAddress(display, hookPlayerDisplay);
}

// Runs the game's level start and then adds the partner's character to it. The choice of character
// has to be settled before the original runs, while loading the partner and hooking the figures
// has to wait until after it.
void hookLevelStart(Ctx& c, u32 address) {
    CoopState& st = s_state;
    const u16 level = currentLevel();
    const bool eligible = isCoopLevel(level);
    st.ownSlot = 0;
    int character = static_cast<int>(rd32(kChosenCharacter1));
    const bool host = link().isHost();
    if (level == kLastBossLevel) {
        interpOriginal(c, address);
        st.coopPlay = eligible && rd8(kNoCoopByte) == 0;
        resetLevelProgress();
        // No partner is loaded here. Clearing this flag lets hookLastBossPlayers hook both figures
        // later, once their data exists.
        st.lastBossHooked = false;
        st.ownSlot = host ? 0 : 1;
        st.partnerSlot = host ? 1 : 0;
        logPrintf("[coop] the last boss: this game plays slot %d, the partner slot %d\n", st.ownSlot, st.partnerSlot);
        return;
    }
    if (!eligible || rd8(kNoCoopByte) != 0) {
        interpOriginal(c, address);
        st.coopPlay = false;
    } else {
        if (!host) {
            const int p = rivalOf(character);
            // The joined game plays the rival of its pick, and lastSwapped remembers the value
            // written. With pick 0 it writes 1; the next level start finds 1 again and leaves it,
            // where a second swap would bring back 0. A new pick of 2 becomes 3.
            if (p >= 0 && character != st.lastSwapped) {
                wr32(kChosenCharacter1, static_cast<u32>(p));
                st.lastSwapped = p;
                character = p;
            }
        }
        interpOriginal(c, address);
        // This range is what keeps partnerCharacter between 0 and 7, and so inside
        // kCharacterLoaders.
        st.coopPlay = character >= 0 && character <= 7;
    }
    resetLevelProgress();
    st.startOffsetFrames = 0;
    st.rivalColoursApplied = false;
    if (!st.coopPlay) return;
    const int partnerCharacter = rivalOf(character);
    // In a rival level slot 1 belongs to the rival, as hookRival reads it, so the partner moves to
    // slot 2.
    st.partnerSlot = isRivalLevel(level) ? 2 : 1;
    const u32 loader = kCharacterLoaders[partnerCharacter];
    if (isRivalLevel(level)) {
        callGuest(c, loader, {2});
    } else {
        wr32(kChosenCharacter2, static_cast<u32>(partnerCharacter));
        callGuest(c, loader, {1});
        callGuest(c, kPartnerSetup, {1});
    }
    // The loader has to run first: hookPlayerObjects does nothing for a slot whose object pointer
    // is still null.
    hookPlayerObjects(0);
    hookPlayerObjects(st.partnerSlot);
    logStageObjects();
    applyAllColours();
    st.savedValid = false;
    if (const u32 e = playerEntity(st.partnerSlot))
        for (int i = 0; i < 3; ++i) st.startPos[i] = static_cast<float>(rdf32(e + 0x14 + 4 * i));
    logPrintf("[coop] level %u: player 1 %u, the partner's %u in slot %d (%08X)\n", level, character, partnerCharacter,
              st.partnerSlot, playerObject(st.partnerSlot));
}

// In the joined game the original runs with slot 0's character byte showing the rival, which
// undoes the swap of hookLevelStart for the length of the call. Only calls with 0 in r3 are
// treated this way.
void hookCharacter(Ctx& c, u32 address) {
    CoopState& st = s_state;
    const u32 data = playerData(0);
    if (link().isHost() || !st.coopPlay || !data || c.r[3] != 0 || st.characterNesting > 0) {
        interpOriginal(c, address);
        return;
    }
    const int character = static_cast<int>(rd8(data + 1));
    const int p = rivalOf(character);
    if (p < 0) {
        interpOriginal(c, address);
        return;
    }
    wr8(data + 1, static_cast<u32>(p));
    // A hooked routine reached from inside this call must see the byte as it now stands. Without
    // the count it would swap 0 back to 1 in the middle of the outer call.
    ++st.characterNesting;
    interpOriginal(c, address);
    --st.characterNesting;
    wr8(data + 1, static_cast<u32>(character));
    if (coopLog()) logPrintf("[coop] %08X as character %d (not %u)\n", address, p, character);
}

// Does for the chosen character what hookCharacter does for the data byte: the joined game shows
// its unswapped pick during the call and restores the swapped one afterwards.
void hookRival(Ctx& c, u32 address) {
    const u32 old = rd32(kChosenCharacter1);
    const int p = rivalOf(static_cast<int>(old));
    if (!link().isHost() && s_state.coopPlay && p >= 0) {
        wr32(kChosenCharacter1, static_cast<u32>(p));
        interpOriginal(c, address);
        wr32(kChosenCharacter1, old);
    } else {
        interpOriginal(c, address);
    }
    const u32 data = playerData(1);
    logPrintf("[coop] the rival: %d\n", data ? static_cast<int>(rd8(data + 1)) : -1);
}

void hookLastBoss(Ctx& c, u32 address) {
    const CoopState& st = s_state;
    const u32 q = st.coopPlay ? rd32(c.r[3] + 64) : 0;
    if (!q) {
        interpOriginal(c, address);
        return;
    }
    if (rd8(q + 1) == 1) {
        wr8(q + 1, 0);
        logPrintf("[coop] the last boss: no swap\n");
    }
    // The slot is written before the call so that the original works on this game's player, and
    // again after it in case the original changed it.
    wr8(q, st.ownSlot);
    if (st.ownSlot == 1 && static_cast<s16>(rd16(q + 8)) < 30 && rd16(kBumpCounter + 2) == 0)
        wr16(kBumpCounter + 2, rd16(kBumpCounter));
    interpOriginal(c, address);
    wr8(q, st.ownSlot);
}

// Meant to be called repeatedly: it returns until both slots hold characters 9 and 10, then hooks
// them once and sets lastBossHooked.
void hookLastBossPlayers() {
    CoopState& st = s_state;
    if (st.lastBossHooked || !st.coopPlay || currentLevel() != kLastBossLevel) return;
    const u32 d0 = playerData(0), d1 = playerData(1);
    if (!d0 || !d1 || rd8(d0 + 1) != 9 || rd8(d1 + 1) != 10) return;
    hookPlayerObjects(0);
    hookPlayerObjects(1);
    st.savedValid = false;
    st.lastBossHooked = true;
    logPrintf("[coop] the last boss: the supers are hooked\n");
}

void hookPartnerObjectGuard(Ctx& c, u32 address) {
    const u32 entity = c.r[3];
    // The test for null matters because an absent partner's entity also reads as 0 and would match
    // a null argument. A guarded call returns 0 in r3 without running the original.
    if (entity && (entity == playerEntity(s_state.partnerSlot) ||
                   (entity == playerEntity(s_state.ownSlot) && waitingAtGoal()))) {
        c.r[3] = 0;
        return;
    }
    interpOriginal(c, address);
}

void hookPartnerSlotGuard(Ctx& c, u32 address) {
    const u32 slot = c.r[3];
    // With no partner object in the slot the original runs as usual. A guarded call leaves r3 as
    // it was.
    if ((slot == s_state.partnerSlot && playerObject(slot)) || (slot == s_state.ownSlot && waitingAtGoal())) return;
    interpOriginal(c, address);
}

}  // namespace rt::coop
