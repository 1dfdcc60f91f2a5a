// What the co-op code knows of the game: its data by role, the level and character tables,
// the per-level co-op state, and the hooks that change the running game in a session.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ctx.h"
#include "runtime/coop/messages.h"

namespace rt::coop {

// ---- the game's data ----
inline constexpr u32 kLevelNumber = 0x803AD820;     // u16; 66 is the last boss
inline constexpr u32 kChosenCharacter1 = 0x803AD828;
inline constexpr u32 kChosenCharacter2 = 0x803AD82C;
inline constexpr u32 kGameMode = 0x803AD818;        // 16 or 17 in play
inline constexpr u32 kPlayerData = 0x801E7728;      // + 4 x slot
inline constexpr u32 kPlayerEntity = 0x801E7768;
inline constexpr u32 kPlayerObject = 0x801E7788;
inline constexpr u32 kController = 0x80357E64;      // + 52 x slot
inline constexpr u32 kBumpCounter = 0x801CC1D0;     // u16 + 2 x slot
inline constexpr u32 kNoCoopByte = 0x801CC186;
inline constexpr u32 kGoalWaitByte = 0x801CC182;
inline constexpr u32 kGoalSlotBytes = 0x801CC1A7;   // + slot
inline constexpr u32 kPiecesPointer = 0x803ADA88;
inline constexpr u32 kObjectTypesPointer = 0x803ADA2C;
inline constexpr u32 kObjectCount = 0x803ADA14;
inline constexpr u32 kObjectFlags = 0x801F596A;     // + 16 x i
inline constexpr u32 kObjectType = 0x801F5970;
inline constexpr u32 kViewMatrixPointer = 0x803AE0C4;
inline constexpr u32 kStageAward = 0x8001C810;
inline constexpr u32 kLevelStart = 0x8001DEA8;
inline constexpr u32 kPartnerSetup = 0x8001D74C;
inline constexpr u32 kCollectPiece = 0x8008C988;
inline constexpr u32 kPiecePlacement = 0x8008E4AC;
inline constexpr u32 kMaxObjects = 1536;
inline constexpr int kLastBossLevel = 66;
inline constexpr u32 kMenusModule = 91;
inline constexpr u32 kCharacterLoaders[8] = {0x800874C0, 0x80086E3C, 0x800A9930, 0x800D92E4,
                                             0x800A2360, 0x800A1F00, 0x800B5AC0, 0x800B5D2C};

inline u32 playerData(u32 slot) { return slot < 4 ? rd32(kPlayerData + 4 * slot) : 0; }
inline u32 playerEntity(u32 slot) { return slot < 4 ? rd32(kPlayerEntity + 4 * slot) : 0; }
inline u32 playerObject(u32 slot) { return slot < 4 ? rd32(kPlayerObject + 4 * slot) : 0; }
inline u16 currentLevel() { return static_cast<u16>(rd16(kLevelNumber)); }
// A guest pointer the co-op code may follow: inside main memory.
inline bool inMainMemory(u32 a) { return a >= 0x80000000u && a < 0x81800000u; }

bool inPlay();
bool isCoopLevel(int level);
bool isRivalLevel(int level);
bool isBossLevel(int level);
int rivalOf(int character);

// ---- per-level co-op state (game thread) ----
struct CoopState {
    bool coopPlay = false;
    u32 ownSlot = 0;
    u32 partnerSlot = 1;
    int lastSwapped = -1;
    std::set<u32> hookedMain, hookedDisplay;
    bool lastBossHooked = false;
    int characterNesting = 0;
    // the figure
    bool fresh = false;
    float startPos[3] = {0, 0, 0};
    bool savedValid = false;
    u8 savedAction = 0, savedNext = 0;
    u16 savedStatus = 0;
    u8 savedBlock[36] = {};
    u32 startOffsetFrames = 0;
    double lastBumpSent = -100;
    int savedBumpCounter = -1;
    u32 ownSequence = 0;
    // the level's progress
    bool goalReached = false, stageAwarded = false, insideAward = false;
    u32 ownFrames = 0;
    u32 bossAddress = 0;
    u16 bossLevel = 0;
    float bossSent = -1;
    u32 bossCalls = 0;
    u8 layout[kLayoutBytes] = {};
    u16 layoutLevel = 0xFFFF;
    u32 layoutGeneration = 0;
    u8 knownFound = 0;
    u8 lastFoundSent = 0xFF;
    u32 piecesCalls = 0;
    u32 colourCalls = 0;
    bool rivalColoursApplied = false;
    struct ObjectWatch {
        u16 flags = 0;
        double goneAt = 0;
    };
    std::vector<ObjectWatch> objects;
    std::vector<u8> respawnKinds;   // 255 unknown
    bool menusLinked = false;
    bool menusWereLinked = false;
};
CoopState& state();
// Forgets everything (tests start each case from the state a run starts with).
void resetState();

// The level start's reset of the level's progress.
void resetLevelProgress();

// ---- hooks ----
void hookAddress(u32 address, std::function<void(Ctx&, u32)> fn);
void hookPlayerObjects(u32 slot);
void hookLastBossPlayers();
void hookLevelStart(Ctx& c, u32 address);
void hookCharacter(Ctx& c, u32 address);
void hookRival(Ctx& c, u32 address);
void hookLastBoss(Ctx& c, u32 address);
void hookPartnerObjectGuard(Ctx& c, u32 address);
void hookPartnerSlotGuard(Ctx& c, u32 address);
void hookPlayerExec(Ctx& c, u32 address);
void hookPlayerDisplay(Ctx& c, u32 address);

// One row of the override table: the module, the address (REL: section 1 offset) and the hook.
struct HookRow {
    u32 module;
    u32 address;
    void (*hook)(Ctx&, u32);
};
const std::vector<HookRow>& hookTable();

// ---- the partner figure ----
bool takePartnerSnapshot(PartnerSnapshot& out);
bool partnerNameTag(float& x, float& y, u32& colour);
float spacing();
void projectNameTag();
void sendPlayerState();
void sendBump();
// Projects a view-space point onto the console's 640 x 480 screen (false when it is not in
// front of the camera); the graphics side sets it, and without one no name tag is placed.
using Projector = bool (*)(const float view[3], float& x, float& y);
void setProjector(Projector projector);

// ---- level progress ----
void hookGoal(Ctx& c, u32 address);
void hookPieces(Ctx& c, u32 address);
void hookBossHealth(Ctx& c, u32 address);
void awardStage(Ctx& c, u32 address);
bool partnerDoneOrAway();
bool waitingAtGoal();
std::string goalWaitingText();
void goalRules(Ctx& c);
void sendPieces(Ctx& c);
void sendBossHealth();
void respawnStageObjects();
void logStageObjects();
bool isRespawnKind(u32 id);
std::string objectTypeName(u32 id);
void noteMenuModule();
void applyTestSwitches();

// ---- pad mirroring ----
struct HostPadSample {
    u32 index;
    u32 screen;
    u8 pad[12];
};
u32 screenId();
void onHostPad(const HostPadMsg& m);
const std::deque<HostPadSample>& hostPadQueue();
// Forgets the pad history and queue (tests).
void resetPadMirror();

}  // namespace rt::coop
