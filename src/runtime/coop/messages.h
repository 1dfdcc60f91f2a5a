// The game messages two co-op games exchange through the relay, their senders' shared pieces
// and the receiving game's state. Every multi-byte field is little-endian (the host's order)
// except the raw copies of guest memory, which keep the guest's big-endian bytes.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ctx.h"

namespace rt::coop {

enum class GameMsg : u8 {
    PlayerState = 16,
    HostPad = 17,
    Bump = 18,
    Goal = 19,
    Pieces = 20,
    Colours = 21,
    BossHealth = 22,
    Chat = 23,
};

struct PlayerStateMsg {
    u32 sequence;
    u16 level;
    u8 character;
    u8 action;
    u16 status;
    u16 animation;
    float animFrame;
    float pos[3];
    u32 rot[3];
    float motion[3];
    u32 held;
    u32 edgeA;
    u32 edgeB;
    u16 analog36[4];
    u16 analog12[2];
    u8 nextAction;
    u8 zero[3];
    u8 block[36];   // player data +0x174..+0x197, guest byte order
};
static_assert(sizeof(PlayerStateMsg) == 116 && offsetof(PlayerStateMsg, pos) == 16 && offsetof(PlayerStateMsg, rot) == 28 &&
              offsetof(PlayerStateMsg, motion) == 40 && offsetof(PlayerStateMsg, held) == 52 &&
              offsetof(PlayerStateMsg, analog36) == 64 && offsetof(PlayerStateMsg, analog12) == 72 &&
              offsetof(PlayerStateMsg, nextAction) == 76 && offsetof(PlayerStateMsg, block) == 80);
using PartnerSnapshot = PlayerStateMsg;

struct HostPadMsg {
    u32 sequence;
    u8 inPlay;
    u8 zero[3];
    u8 pads[4][12];   // port 0, oldest first, as PADRead delivers them
    u32 screens[4];
};
static_assert(sizeof(HostPadMsg) == 72 && offsetof(HostPadMsg, pads) == 8 && offsetof(HostPadMsg, screens) == 56);

struct BumpMsg {
    float pos[3];
};
static_assert(sizeof(BumpMsg) == 12);

struct GoalMsg {
    u16 level;
    u16 zero;
};
static_assert(sizeof(GoalMsg) == 4);

inline constexpr std::size_t kLayoutBytes = 80;
struct PiecesMsg {
    u16 level;
    u8 fromHost;
    u8 found;
    u32 generation;
    u8 layout[kLayoutBytes];
};
static_assert(sizeof(PiecesMsg) == 88 && offsetof(PiecesMsg, layout) == 8);

struct ColoursMsg {
    std::int32_t slots[12];
};
static_assert(sizeof(ColoursMsg) == 48);

struct BossHealthMsg {
    u16 level;
    u16 zero;
    float health;
};
static_assert(sizeof(BossHealthMsg) == 8);

struct ChatMsg {
    std::int32_t colour;
    char name[25];
    char text[159];
};
static_assert(sizeof(ChatMsg) == 188 && offsetof(ChatMsg, text) == 29);

// The minimum length of each game message; 0 for a type that is not one.
std::size_t minimumLength(u8 type);

// The partner as the game thread sees it: the relay session, or a test's stand-in.
class Link {
public:
    virtual ~Link() = default;
    virtual bool connected() const = 0;
    virtual bool isHost() const = 0;
    virtual std::string partnerName() const = 0;
    virtual void send(u8 type, const void* bytes, std::size_t length) = 0;
    virtual bool poll(u8& type, std::vector<u8>& payload) = 0;
};
Link& link();
// Replaces the relay session's link (null puts it back); before the game thread runs.
void setLink(Link* l);
// Seconds of the monotonic clock; tests hand in their own.
double nowSeconds();
void setClock(std::function<double()> clock);

// The partner's PlayerStates in ascending sequence order, the playhead that walks through
// them and the edge words collected since the figure last ran.
struct SnapshotRing {
    static constexpr std::size_t kCapacity = 64;
    std::deque<PartnerSnapshot> records;
    double playhead = -1;
    double jumped = 0;   // frames the last take's playhead jumped ahead; 0 when it stepped
    double lastReceive = -100;
    u32 edgeA = 0, edgeB = 0;

    // False when the message was dropped (a duplicate or too old to be shown).
    bool insert(const PartnerSnapshot& s, double now);
    // Advances the playhead for one figure frame and gives the interpolated snapshot; false
    // when the ring is empty.
    bool take(PartnerSnapshot& out);
};
// Farther than this from its target, the playhead jumps to it instead of stepping.
inline constexpr double kPlayheadJumpFrames = 12;
// The playhead's step towards target (the newest sequence number less two).
double advancePlayhead(double playhead, double target, double newest);
// a + the signed 16-bit way from a to b, times t.
u32 lerpRotation(u32 a, u32 b, double t);

// What the messages of the partner left in this game.
struct PartnerState {
    std::atomic<int> character{-1};
    std::mutex ringMutex;
    SnapshotRing ring;
    bool bump = false;
    bool finished = false;
    u16 finishedLevel = 0;
    float bossHealth = -1;
    u16 bossLevel = 0xFFFF;
    std::array<std::int32_t, 12> colours = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool coloursChanged = false;
};
PartnerState& partner();

// Applies one received game message; short ones and unknown types change nothing.
void applyMessage(u8 type, const u8* bytes, std::size_t length);
void pumpMessages();

void notePartnerLevel(u16 level);
void onPartnerGoal(u16 level);
void onPartnerColours(const std::int32_t slots[12]);
void onHostPieces(const PiecesMsg& m);
void setPartnerBossHealth(u16 level, float health);
void sendChat(const std::string& text);

// The partner's name as the relay knows it.
std::string partnerName();

}  // namespace rt::coop
