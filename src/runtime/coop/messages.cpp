/*
 * Receives the partner's messages and turns them into state the game can use, and smooths the
 * partner's movement. pumpMessages empties the link into applyMessage, which checks type and
 * length, copies the bytes into a struct and hands it to a handler. Player states go into the
 * snapshot ring, where insert keeps them in sequence order and take blends the two around a
 * playhead that aims two frames behind the newest. Other results land in PartnerState, the pieces
 * fields of CoopState or the chat. The ring does not lock itself, so callers must hold ringMutex
 * around insert and take.
 */
#include "runtime/coop/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/coop/chat.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/game.h"
#include "runtime/coop/session.h"
#include "runtime/coop/settings.h"
#include "runtime/core/log.h"
#include "runtime/hw/audio.h"

namespace rt::coop {

namespace {

// The relay session as the game thread's link.
class RelayLink final : public Link {
public:
    bool connected() const override { return relay().state() == ::coop::RelayState::Connected; }
    bool isHost() const override { return relay().isHost(); }
    std::string partnerName() const override { return relay().partnerName(); }
    void send(u8 type, const void* bytes, std::size_t length) override { relay().send(type, bytes, length); }
    bool poll(u8& type, std::vector<u8>& payload) override { return relay().poll(type, payload); }
};

RelayLink s_relayLink;
// Never null, since setLink turns a null into s_relayLink; link() relies on that.
Link* s_link = &s_relayLink;
std::function<double()> s_clock = ::coop::nowSeconds;
PartnerState s_partner;

// Partner positions are clamped to this far from the origin before they reach guest memory.
constexpr float kMaxCoordinate = 1.0e6f;

bool finite(const float* v, std::size_t n) {
    return std::all_of(v, v + n, [](float x) { return std::isfinite(x); });
}

// A partner's snapshot as this game may use it: false for non-finite floats; positions clamped.
bool saneSnapshot(PartnerSnapshot& s) {
    // A NaN compares false with both bounds, so the clamp below would let it through and take
    // would blend it into later frames. One bad float therefore drops the whole snapshot.
    if (!finite(s.pos, 3) || !finite(s.motion, 3) || !std::isfinite(s.animFrame)) return false;
    for (float& p : s.pos) p = std::clamp(p, -kMaxCoordinate, kMaxCoordinate);
    return true;
}

}  // namespace

Link& link() { return *s_link; }
void setLink(Link* l) { s_link = l ? l : &s_relayLink; }
double nowSeconds() { return s_clock(); }
void setClock(std::function<double()> clock) { s_clock = clock ? std::move(clock) : ::coop::nowSeconds; }
PartnerState& partner() { return s_partner; }
std::string partnerName() { return link().partnerName(); }

// A result of 0 means either Bump, which needs no payload, or an unknown type, so applyMessage
// also tests the range 16 to 23. Longer payloads are accepted and their extra bytes ignored.
std::size_t minimumLength(u8 type) {
    switch (static_cast<GameMsg>(type)) {
        case GameMsg::PlayerState: return sizeof(PlayerStateMsg);
        case GameMsg::HostPad: return sizeof(HostPadMsg);
        case GameMsg::Bump: return 0;
        case GameMsg::Goal: return sizeof(GoalMsg);
        case GameMsg::Pieces: return sizeof(PiecesMsg);
        case GameMsg::Colours: return sizeof(ColoursMsg);
        case GameMsg::BossHealth: return sizeof(BossHealthMsg);
        case GameMsg::Chat: return sizeof(ChatMsg);
    }
    return 0;
}

bool SnapshotRing::insert(const PartnerSnapshot& s, double now) {
    const u32 seq = s.sequence;
    // With 5000 as the newest, an arriving 10 clears the ring, while 4950 is only a late message.
    // The sum stands on the right because newest less seq would wrap around for a message newer
    // than the last.
    if (!records.empty() && records.back().sequence > seq + 120) {   // the partner counts again
        records.clear();
        playhead = -1;
    }
    // The search starts from the back, where a new record normally belongs. It stops behind the
    // last record not newer than seq, so a duplicate can only be the one just before at.
    auto at = records.end();
    while (at != records.begin() && std::prev(at)->sequence > seq) --at;
    if (at != records.begin() && std::prev(at)->sequence == seq) return false;
    // A playhead at 50 still takes sequence 48 but drops 47.
    if (playhead >= 0 && playhead > static_cast<double>(seq) + 2) return false;
    records.insert(at, s);
    lastReceive = now;
    // Edges are collected on arrival rather than when a record is shown, so a press is kept even
    // if the playhead skips its record.
    edgeA |= s.edgeA;
    edgeB |= s.edgeB;
    while (records.size() > kCapacity) records.pop_front();
    return true;
}

double advancePlayhead(double p, double target, double newest) {
    // A negative p means playback has not started. Otherwise the playhead moves one frame plus a
    // tenth of its error, at most half a frame either way: from 100 towards 104 it goes to 101.4.
    // The final minimum stops it from running past the newest record.
    if (p < 0 || std::fabs(p - target) > kPlayheadJumpFrames) p = target;
    else p = p + 1 + std::clamp(0.1 * (target - p), -0.5, 0.5);
    return std::min(p, newest);
}

u32 lerpRotation(u32 a, u32 b, double t) {
    // The 16-bit cast picks the short way round the circle: from 0xFFF0 to 0x0010 is +32, not
    // -65504. Halfway gives 0x10000, whose low 16 bits are the angle 0.
    const auto way = static_cast<s16>(static_cast<u16>(b - a));
    return a + static_cast<u32>(static_cast<s32>(std::trunc(way * t)));
}

bool SnapshotRing::take(PartnerSnapshot& out) {
    if (records.empty()) return false;
    // As doubles, a newest sequence of 0 or 1 gives a negative target instead of wrapping.
    const double newest = records.back().sequence, target = newest - 2;
    // Has to be worked out before the playhead moves, with the same threshold as advancePlayhead.
    // The first take does not count as a jump.
    jumped = playhead >= 0 && std::fabs(playhead - target) > kPlayheadJumpFrames ? target - playhead : 0;
    playhead = advancePlayhead(playhead, target, newest);
    const double p = playhead;
    while (records.size() >= 3 && records[1].sequence <= p - 1) records.pop_front();
    // o ends as the last record at or before the playhead, or the oldest if all lie ahead, and u
    // is the first at or after it. With records 10 and 12 and a playhead of 10.5, t is 0.25.
    // Fields that are not blended come from o.
    const PartnerSnapshot* o = &records.front();
    for (const PartnerSnapshot& r : records)
        if (r.sequence <= p) o = &r;
    const PartnerSnapshot* u = &records.back();
    for (const PartnerSnapshot& r : records)
        if (r.sequence >= p) {
            u = &r;
            break;
        }
    out = *o;
    if (u->sequence > o->sequence) {
        const double t = (p - o->sequence) / (u->sequence - o->sequence);
        for (int i = 0; i < 3; ++i) {
            out.pos[i] = static_cast<float>(o->pos[i] + (u->pos[i] - o->pos[i]) * t);
            out.rot[i] = lerpRotation(o->rot[i], u->rot[i], t);
        }
        // Frame numbers of two different animations have no meaningful value in between.
        if (o->animation == u->animation)
            out.animFrame = static_cast<float>(o->animFrame + (u->animFrame - o->animFrame) * t);
    }
    return true;
}

void notePartnerLevel(u16 level) {
    // A player state from another level shows the partner has moved on, so the finish no longer
    // holds.
    if (s_partner.finished && s_partner.finishedLevel != level) s_partner.finished = false;
}

void onPartnerGoal(u16 level) {
    // Repeated messages for the same level would otherwise show the notice again.
    if (s_partner.finished && s_partner.finishedLevel == level) return;
    s_partner.finished = true;
    s_partner.finishedLevel = level;
    logPrintf("[coop] the partner finished level %u\n", level);
    if (!state().goalReached) showNotice(partnerName() + " reached the goal");
}

void onPartnerColours(const std::int32_t slots[12]) {
    // An unchanged set does not raise coloursChanged, so resending costs no new colouring.
    if (std::memcmp(slots, s_partner.colours.data(), sizeof(ColoursMsg)) == 0) return;
    std::memcpy(s_partner.colours.data(), slots, sizeof(ColoursMsg));
    s_partner.coloursChanged = true;
}

void setPartnerBossHealth(u16 level, float health) {
    if (!std::isfinite(health)) return;
    s_partner.bossLevel = level;
    s_partner.bossHealth = std::min(health, kMaxCoordinate);
}

static int signedByte(const u8* layout, int at) { return static_cast<s8>(layout[at]); }

// The layout travels one way, from the host. The host only merges found bits that belong to its
// current layout; the other game adopts a layout whenever generation or level differs, clearing
// the old found bits first. Merging with OR means a late message cannot take a piece away: 001 and
// 100 give 101.
void onHostPieces(const PiecesMsg& m) {
    CoopState& st = state();
    if (link().isHost()) {
        if (m.generation == st.layoutGeneration && m.level == st.layoutLevel) st.knownFound |= m.found & 7;
        return;
    }
    if (!m.fromHost) return;
    if (m.generation != st.layoutGeneration || m.level != st.layoutLevel) {
        std::memcpy(st.layout, m.layout, kLayoutBytes);
        st.layoutLevel = m.level;
        st.layoutGeneration = m.generation;
        st.knownFound = 0;
        st.lastFoundSent = 0xFF;
        const u8* l = st.layout;
        logPrintf("[coop] the host's pieces for level %u: %d/%d %d/%d %d/%d\n", m.level, signedByte(l, 32),
                  signedByte(l, 33), signedByte(l, 48), signedByte(l, 49), signedByte(l, 64), signedByte(l, 65));
    }
    st.knownFound |= m.found & 7;
}

void applyMessage(u8 type, const u8* bytes, std::size_t length) {
    if (type < 16 || type > 23 || length < minimumLength(type)) return;
    switch (static_cast<GameMsg>(type)) {
        case GameMsg::PlayerState: {
            PartnerSnapshot s;
            // Copied rather than cast, because the payload bytes need not be aligned for the
            // struct.
            std::memcpy(&s, bytes, sizeof s);
            if (!saneSnapshot(s)) return;
            notePartnerLevel(s.level);
            s_partner.character = s.character;
            std::lock_guard<std::mutex> lock(s_partner.ringMutex);
            s_partner.ring.insert(s, nowSeconds());
            return;
        }
        case GameMsg::HostPad: {
            HostPadMsg m;
            std::memcpy(&m, bytes, sizeof m);
            onHostPad(m);
            return;
        }
        case GameMsg::Bump: s_partner.bump = true; return;
        case GameMsg::Goal: {
            GoalMsg m;
            std::memcpy(&m, bytes, sizeof m);
            onPartnerGoal(m.level);
            return;
        }
        case GameMsg::Pieces: {
            PiecesMsg m;
            std::memcpy(&m, bytes, sizeof m);
            onHostPieces(m);
            return;
        }
        case GameMsg::Colours: {
            ColoursMsg m;
            std::memcpy(&m, bytes, sizeof m);
            // Any negative value becomes -1, the mark for a slot without a colour; the others keep
            // their low 24 bits.
            for (std::int32_t& c : m.slots) c = c < 0 ? -1 : (c & 0xFFFFFF);
            onPartnerColours(m.slots);
            return;
        }
        case GameMsg::BossHealth: {
            BossHealthMsg m;
            std::memcpy(&m, bytes, sizeof m);
            setPartnerBossHealth(m.level, m.health);
            return;
        }
        case GameMsg::Chat: {
            ChatMsg m;
            std::memcpy(&m, bytes, sizeof m);
            // The received arrays may lack a terminator, so the last byte of each is forced to
            // zero before they are used as strings.
            m.name[24] = 0;
            m.text[158] = 0;
            addChatLine(static_cast<u32>(m.colour) & 0xFFFFFF, m.name, m.text);
            audioPlayChime();
            return;
        }
    }
}

void pumpMessages() {
    u8 type = 0;
    std::vector<u8> payload;
    while (link().poll(type, payload)) applyMessage(type, payload.data(), payload.size());
}

// The cuts to 24 and 158 bytes leave room for the terminators in the 25 and 159 byte fields. The
// sender's own chat shows the trimmed copy that was sent, not the text passed in.
void sendChat(const std::string& text) {
    ChatMsg m{};
    m.colour = static_cast<std::int32_t>(ownChatColour());
    std::string name;
    {
        std::lock_guard<std::mutex> lock(writerMutex());
        name = settings().name;
    }
    std::snprintf(m.name, sizeof m.name, "%s", name.substr(0, 24).c_str());
    std::snprintf(m.text, sizeof m.text, "%s", text.substr(0, 158).c_str());
    link().send(static_cast<u8>(GameMsg::Chat), &m, sizeof m);
    addChatLine(static_cast<u32>(m.colour), m.name, m.text);
    audioPlayChime();
}

}  // namespace rt::coop
