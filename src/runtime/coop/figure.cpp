// The partner's figure, driven by its snapshots, and the own player's per-frame co-op work.
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/game.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace rt::coop {

namespace {

Projector s_projector = nullptr;
std::mutex s_tagMutex;
float s_tagX = 0, s_tagY = 0;
u32 s_tagColour = 0xFFFFFF;   // taken on the game thread, where the partner's colours live
// Far enough back that no tag counts as current before the first projection.
double s_tagTime = -100;
u32 s_tagCount = 0;

constexpr u32 kBlock = 0x174;   // the 36-byte routine state block of player data
// Radians per angle unit, with 65536 units to the full circle: 0x4000 is a quarter turn.
constexpr double kTurn = 6.283185307179586 / 65536;

bool coopLog() {
    static const bool on = platform::getEnv("ZPR_COOP_LOG") != nullptr;
    return on;
}

float entityPos(u32 e, int i) { return static_cast<float>(rdf32(e + 0x14 + 4 * i)); }

void writePose(u32 e, const PartnerSnapshot& s) {
    for (int i = 0; i < 3; ++i) {
        wr32(e + 0x08 + 4 * i, s.rot[i]);
        wrf32(e + 0x14 + 4 * i, s.pos[i]);
    }
}

// Keeps what the game's routine left in the figure before the partner's values cover it.
// restoreFigureState hands it back ahead of the next run, so the routine goes on from its own
// action and block and not from the partner's.
void saveFigureState(u32 e, u32 d) {
    CoopState& st = state();
    st.savedAction = static_cast<u8>(rd8(e));
    st.savedNext = static_cast<u8>(rd8(e + 1));
    st.savedStatus = static_cast<u16>(rd16(e + 4));
    std::memcpy(st.savedBlock, hostp(d + kBlock), 36);
    st.savedValid = true;
}

void restoreFigureState(u32 e, u32 d) {
    const CoopState& st = state();
    if (!st.savedValid) return;
    wr8(e, st.savedAction);
    wr8(e + 1, st.savedNext);
    wr16(e + 4, st.savedStatus);
    std::memcpy(hostp(d + kBlock), st.savedBlock, 36);
}

// Prepares what the routine will work from: pose, motion and the controller record of the
// partner's slot, filled as if that pad were plugged in here.
void writeSnapshotBefore(u32 e, u32 d, const PartnerSnapshot& s) {
    writePose(e, s);
    for (int i = 0; i < 3; ++i) wrf32(d + 0x64 + 4 * i, s.motion[i]);
    u32 edgeA, edgeB;
    {
        PartnerState& p = partner();
        std::lock_guard<std::mutex> lock(p.ringMutex);
        edgeA = p.ring.edgeA, edgeB = p.ring.edgeB;
        // Taken and cleared under one lock, so a button edge gathered in the ring reaches the game
        // in a single frame.
        p.ring.edgeA = p.ring.edgeB = 0;
    }
    const u32 k = kController + 52 * state().partnerSlot;
    wr32(k, 0x001F07FE);
    wr32(k + 4, s.held);
    wr32(k + 8, ~s.held);
    // Edges from the ring are merged with the snapshot's own: 0x0100 and 0x0200 give 0x0300, and
    // neither press is lost.
    wr32(k + 12, edgeA | s.edgeA);
    wr32(k + 16, edgeB | s.edgeB);
    wr16(k + 20, s.analog12[0]);
    wr16(k + 22, s.analog12[1]);
    for (int i = 0; i < 4; ++i) wr16(k + 24 + 2 * i, s.analog36[i]);
    // The word at +44 is a guest pointer, written through only when it lies in main memory.
    if (const u32 ack = rd32(k + 44); inMainMemory(ack)) wr32(ack, 0x00000101);
}

// Once the goal is reached, a figure too close to the own player is put one spacing along that
// player's heading, at the same height and facing the same way. Only the horizontal distance
// counts: with a spacing of 18 the limit is 1.7 * 324 = 550.8 squared, about 23.5 units.
void keepFigureBeside(u32 a) {
    const CoopState& st = state();
    const u32 b = playerEntity(st.ownSlot);
    if (!st.goalReached || !st.coopPlay || !b) return;
    const float m = spacing();
    const float dx = entityPos(a, 0) - entityPos(b, 0), dz = entityPos(a, 2) - entityPos(b, 2);
    if (dx * dx + dz * dz > 1.7f * m * m) return;
    const double theta = (rd32(b + 0x0C) & 0xFFFF) * kTurn;
    wrf32(a + 0x14, entityPos(b, 0) + m * std::sin(theta));
    wrf32(a + 0x18, entityPos(b, 1));
    wrf32(a + 0x1C, entityPos(b, 2) + m * std::cos(theta));
    wr32(a + 0x0C, rd32(b + 0x0C));
}

void writeSnapshotAfter(u32 e, u32 d, const PartnerSnapshot& s) {
    // Has to come first, as the writes below destroy the routine's own result. The pose is then
    // written again because the routine may have moved the figure, and keepFigureBeside goes last
    // so that its position wins.
    saveFigureState(e, d);
    writePose(e, s);
    wr8(e, s.action);
    wr8(e + 1, s.nextAction);
    wr16(e + 4, s.status);
    std::memcpy(hostp(d + kBlock), s.block, 36);
    wrf32(d + 0x184, s.animFrame);
    keepFigureBeside(e);
}

// The player who is not the host is moved forward by half a spacing in each of two frames, so 9
// and 9 where the spacing is 18. A frame without an entity uses up one of the two steps.
void offsetJoinerStart() {
    CoopState& st = state();
    if (link().isHost() || currentLevel() == kLastBossLevel || st.startOffsetFrames >= 2) return;
    ++st.startOffsetFrames;
    const u32 e = playerEntity(st.ownSlot);
    if (!e) return;
    const float half = spacing() / 2;
    const double theta = (rd32(e + 0x0C) & 0xFFFF) * kTurn;
    wrf32(e + 0x14, entityPos(e, 0) + half * std::sin(theta));
    wrf32(e + 0x1C, entityPos(e, 2) + half * std::cos(theta));
}

void applyBump() {
    PartnerState& p = partner();
    if (!p.bump) return;
    // Cleared before the checks, so a bump that cannot be applied now is dropped and does not
    // strike in a later frame.
    p.bump = false;
    CoopState& st = state();
    const u32 e = playerEntity(st.ownSlot);
    if (!e || (rd16(e + 4) & 0x0004)) return;
    const u32 counter = kBumpCounter + 2 * st.ownSlot;
    st.savedBumpCounter = static_cast<s16>(rd16(counter));
    // The counter must be positive while the routine runs: a 0 becomes 1 here, and
    // restoreBumpCounter puts the 0 back afterwards.
    if (st.savedBumpCounter <= 0) wr16(counter, 1);
    wr16(e + 4, rd16(e + 4) | 0x0004);
}

void restoreBumpCounter() {
    CoopState& st = state();
    // -1 marks that no bump is waiting to be undone.
    if (st.savedBumpCounter < 0) return;
    wr16(kBumpCounter + 2 * st.ownSlot, static_cast<u32>(st.savedBumpCounter));
    st.savedBumpCounter = -1;
}

}  // namespace

void setProjector(Projector projector) { s_projector = projector; }

// One character number above 5 on either side is enough for the wide spacing of 34. A missing own
// player is passed over, and a missing partner then gives 18.
float spacing() {
    const CoopState& st = state();
    if (const u32 d = playerData(st.ownSlot); d && rd8(d + 1) > 5) return 34;
    const u32 pd = playerData(st.partnerSlot);
    if (!pd) return 18;
    return rd8(pd + 1) < 6 ? 18 : 34;
}

bool takePartnerSnapshot(PartnerSnapshot& out) {
    // Pumped before the ring is looked at, so that messages already waiting can count for this
    // frame.
    pumpMessages();
    PartnerState& p = partner();
    double jumped;
    {
        std::lock_guard<std::mutex> lock(p.ringMutex);
        SnapshotRing& ring = p.ring;
        // The figure is driven only while the link is up, the last receipt is at most a second old
        // and the newest record belongs to the level played here.
        if (!link().connected() || nowSeconds() - ring.lastReceive > 1 || ring.records.empty() ||
            ring.records.back().level != currentLevel())
            return false;
        if (!ring.take(out)) return false;
        jumped = ring.jumped;
    }
    // A game or a relay that stalled leaves the figure far behind: it jumps, and says so.
    if (jumped != 0) logPrintf("[coop] the partner's figure was %.1f frames behind and jumps ahead\n", jumped);
    return true;
}

// The sending side of writeSnapshotBefore and writeSnapshotAfter: it reads the same offsets from
// the own slot, so a field moved in one place has to move in all three.
void sendPlayerState() {
    CoopState& st = state();
    const u32 e = playerEntity(st.ownSlot), d = playerData(st.ownSlot);
    if (!e || !d || !link().connected()) return;
    PlayerStateMsg m{};
    m.sequence = ++st.ownSequence;
    m.level = currentLevel();
    m.character = static_cast<u8>(rd8(d + 1));
    m.action = static_cast<u8>(rd8(e));
    m.status = static_cast<u16>(rd16(e + 4));
    m.animation = static_cast<u16>(rd16(d + 0x178));
    m.animFrame = static_cast<float>(rdf32(d + 0x184));
    const u32 k = kController + 52 * st.ownSlot;
    for (int i = 0; i < 3; ++i) {
        m.pos[i] = entityPos(e, i);
        m.rot[i] = rd32(e + 0x08 + 4 * i);
        m.motion[i] = static_cast<float>(rdf32(d + 0x64 + 4 * i));
    }
    m.held = rd32(k + 4);
    m.edgeA = rd32(k + 12);
    m.edgeB = rd32(k + 16);
    for (int i = 0; i < 4; ++i) m.analog36[i] = static_cast<u16>(rd16(k + 24 + 2 * i));
    m.analog12[0] = static_cast<u16>(rd16(k + 20));
    m.analog12[1] = static_cast<u16>(rd16(k + 22));
    m.nextAction = static_cast<u8>(rd8(e + 1));
    std::memcpy(m.block, hostp(d + kBlock), 36);
    link().send(static_cast<u8>(GameMsg::PlayerState), &m, sizeof m);
}

// Needs a driven partner figure, one of the status bits in 0x0500 and a distance of at most 18
// units (18 * 18 = 324), and leaves at least a second between two messages.
void sendBump() {
    CoopState& st = state();
    const u32 own = playerEntity(st.ownSlot), other = playerEntity(st.partnerSlot);
    if (!st.fresh || !own || !other || !(rd16(own + 4) & 0x0500)) return;
    const float dx = entityPos(own, 0) - entityPos(other, 0), dy = entityPos(own, 1) - entityPos(other, 1),
                dz = entityPos(own, 2) - entityPos(other, 2);
    const double now = nowSeconds();
    if (dx * dx + dy * dy + dz * dz > 324 || now - st.lastBumpSent < 1) return;
    st.lastBumpSent = now;
    BumpMsg m{{entityPos(own, 0), entityPos(own, 1), entityPos(own, 2)}};
    link().send(static_cast<u8>(GameMsg::Bump), &m, sizeof m);
}

// Runs in place of the game's player routine and sorts by the object in r3. The partner's figure
// gets its routine wrapped in snapshot writes, the own player gets the co-op steps around it, and
// other objects pass straight through.
void hookPlayerExec(Ctx& c, u32 address) {
    CoopState& st = state();
    const u32 object = c.r[3];
    if (object && object == playerObject(st.partnerSlot)) {
        const u32 e = playerEntity(st.partnerSlot), d = playerData(st.partnerSlot);
        // Cleared before any early return, so a figure without a snapshot this frame is neither
        // drawn nor bumped into.
        st.fresh = false;
        if (!e) return;
        PartnerSnapshot snap;
        if (d && takePartnerSnapshot(snap)) {
            st.fresh = true;
            // The order matters: the routine's own state goes back first, then the partner's pose
            // and input go over it, then the routine runs.
            restoreFigureState(e, d);
            writeSnapshotBefore(e, d, snap);
            interpOriginal(c, address);
            writeSnapshotAfter(e, d, snap);
            if (coopLog() && snap.sequence % 60 == 0) {
                const u32 own = playerEntity(st.ownSlot);
                logPrintf("[coop] frame %u: player 1 at %.0f %.0f %.0f, partner at %.0f %.0f %.0f, action %u, anim %d\n",
                          snap.sequence, own ? entityPos(own, 0) : 0.f, own ? entityPos(own, 1) : 0.f,
                          own ? entityPos(own, 2) : 0.f, snap.pos[0], snap.pos[1], snap.pos[2], snap.action,
                          snap.animation);
            }
            return;
        }
        for (int i = 0; i < 3; ++i) wrf32(e + 0x14 + 4 * i, st.startPos[i]);   // parked, and not drawn
        return;
    }
    if (object && object == playerObject(st.ownSlot)) {
        // The offset and the bump must be in place before the routine runs. The counter is
        // restored right after it, and the state is sent last so that it carries this frame's
        // result.
        offsetJoinerStart();
        applyBump();
        interpOriginal(c, address);
        restoreBumpCounter();
        sendPlayerState();
        respawnStageObjects();
        sendBump();
        sendPieces(c);
        sendBossHealth();
        goalRules(c);
        sendColours();
        return;
    }
    interpOriginal(c, address);
}

void projectNameTag() {
    const CoopState& st = state();
    const u32 e = playerEntity(st.partnerSlot), matrix = rd32(kViewMatrixPointer);
    if (!e || !inMainMemory(matrix) || !s_projector) return;
    const int character = partner().character;
    // Height of the tag above the figure's position; characters 6 and 7 get twice as much.
    const float h = (character == 6 || character == 7) ? 26 : 13;
    const float point[4] = {entityPos(e, 0), entityPos(e, 1) + h, entityPos(e, 2), 1};
    float view[3];
    for (int r = 0; r < 3; ++r) {
        view[r] = 0;
        // The view matrix is three rows of four floats, so row 1, column 3 lies at byte 4 * (4 +
        // 3) = 28. The point's fourth component of 1 adds the translation column.
        for (int k = 0; k < 4; ++k) view[r] += static_cast<float>(rdf32(matrix + 4 * (4 * r + k))) * point[k];
    }
    float x, y;
    // A failed projection leaves the last tag in place, and it expires by age.
    if (!s_projector(view, x, y)) return;
    std::lock_guard<std::mutex> lock(s_tagMutex);
    s_tagX = x, s_tagY = y, s_tagTime = nowSeconds();
    s_tagColour = playerColour(character, partner().colours);
    if (coopLog() && ++s_tagCount % 120 == 0) logPrintf("[coop] name tag at %.0f, %.0f\n", x, y);
}

bool partnerNameTag(float& x, float& y, u32& colour) {
    std::lock_guard<std::mutex> lock(s_tagMutex);
    // Nothing clears the tag when the figure stops being drawn; after a quarter of a second
    // without a new projection it counts as gone.
    if (nowSeconds() - s_tagTime > 0.25) return false;
    x = s_tagX, y = s_tagY, colour = s_tagColour;
    return true;
}

void hookPlayerDisplay(Ctx& c, u32 address) {
    const CoopState& st = state();
    const u32 object = c.r[3];
    const bool isPartner = object && object == playerObject(st.partnerSlot);
    // Returning without the original routine is what hides a partner that has no current snapshot.
    if (isPartner && !st.fresh) return;
    if (isPartner) projectNameTag();
    int drawn = -1;   // in rival levels each of slots 0 to 2 draws with its own colours
    if (st.partnerSlot == 2)
        for (u32 s = 0; s < 3; ++s)
            if (object && object == playerObject(s)) drawn = static_cast<int>(s);
    if (drawn < 0) {
        interpOriginal(c, address);
        return;
    }
    // Brackets the routine so that textures loaded in it take this slot's colours. Without the
    // reset to -1, whatever is drawn next would take them too.
    setTextureSlot(drawn);
    interpOriginal(c, address);
    setTextureSlot(-1);
}

}  // namespace rt::coop
