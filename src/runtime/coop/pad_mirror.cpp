// Outside play the joiner's pad port 0 follows the host's pad, matched to the screen the
// joiner's game shows; the host records its pad and sends its last four samples every poll.
#include <cstring>
#include <map>

#include "platform/platform.h"
#include "runtime/coop/chat.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/game.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace rt::coop {

namespace {

// The most samples the joiner holds; past this onHostPad drops the oldest.
constexpr std::size_t kMaxQueue = 3600;

// The last four polls, oldest first, so slot 3 is the newest; pads and screens shift together to
// stay paired.
struct HostSide {
    u8 pads[4][12] = {};
    u32 screens[4] = {};
    u32 sequence = 0;
};
struct JoinerSide {
    std::deque<HostPadSample> queue;
    // Index of the first sample still wanted; 0 until a first message has set the starting point.
    u32 next = 0;
    std::map<u32, std::array<u8, 12>> pressed;   // per screen, the last record with a button down
    u64 polls = 0;
    // The value of polls at which a replay begins, or 0 when none is planned.
    u64 replayStart = 0;
};
HostSide s_host;
JoinerSide s_joiner;

bool coopLog() {
    static const bool on = platform::getEnv("ZPR_COOP_LOG") != nullptr;
    return on;
}

// Sends during play too, with inPlay set. While unconnected and outside play the host's own input
// is blanked, so it can't move through screens whose samples would not be sent.
void hostPoll(PadStatus& pad0) {
    std::memmove(s_host.pads[0], s_host.pads[1], 3 * 12);
    std::memmove(s_host.screens, s_host.screens + 1, 3 * sizeof(u32));
    std::memcpy(s_host.pads[3], &pad0, 12);
    s_host.screens[3] = screenId();
    ++s_host.sequence;
    HostPadMsg m{};
    m.sequence = s_host.sequence;
    m.inPlay = inPlay() ? 1 : 0;
    std::memcpy(m.pads, s_host.pads, sizeof m.pads);
    std::memcpy(m.screens, s_host.screens, sizeof m.screens);
    if (link().connected()) link().send(static_cast<u8>(GameMsg::HostPad), &m, sizeof m);
    else if (!inPlay()) std::memset(&pad0, 0, 10);
}

// Messages are pumped before the return for play, so they are still handled there while the
// joiner's own pad passes unchanged.
void joinerPoll(PadStatus& pad0) {
    pumpMessages();
    if (inPlay()) return;
    JoinerSide& j = s_joiner;
    const u32 s = screenId();
    while (!j.queue.empty() && j.queue.front().index < j.next) j.queue.pop_front();
    const u8* chosen = nullptr;
    std::array<u8, 12> sample{};
    const auto take = [&](std::deque<HostPadSample>::iterator it) {
        j.next = it->index + 1;
        std::memcpy(sample.data(), it->pad, 12);
        if (it->pad[0] || it->pad[1]) {
            j.pressed[it->screen] = sample;
            j.replayStart = 0;
        }
        j.queue.erase(it);
        chosen = sample.data();
    };
    if (!j.queue.empty()) {
        if (s != 0) {
            auto it = j.queue.begin();
            while (it != j.queue.end() && it->screen != s) ++it;
            if (it != j.queue.end()) {
                // Samples before the match are dropped for good. Erasing from a deque invalidates
                // its iterators, so take needs the returned one.
                it = j.queue.erase(j.queue.begin(), it);
                take(it);
            } else if (auto r = j.pressed.find(s); r != j.pressed.end()) {
                // With no sample for this screen, the last press seen on it is repeated: first
                // missed at poll 100, it is held for polls 130 to 137, then 161 to 167.
                if (j.replayStart == 0) j.replayStart = j.polls + 30;
                if (j.replayStart <= j.polls && j.polls < j.replayStart + 8) chosen = r->second.data();
                if (j.polls >= j.replayStart + 30) j.replayStart = j.polls;
            }
        } else if (j.queue.front().screen == 0) {
            // On screen 0 only a front sample also from screen 0 is used; one from a known screen
            // waits until the joiner gets there.
            take(j.queue.begin());
        }
    }
    ++j.polls;
    if (coopLog() && chosen && (chosen[0] || chosen[1]))
        logPrintf("[coop] host pad %02X%02X on screen %08X (queue %zu, next screen %08X)\n", chosen[0], chosen[1], s,
                  j.queue.size(), j.queue.empty() ? 0u : j.queue.front().screen);
    u8* out = reinterpret_cast<u8*>(&pad0);
    if (chosen) std::memcpy(out, chosen, 10);
    else std::memset(out, 0, 10);
    out[10] = 0;
}

}  // namespace

u32 screenId() {
    if (g_relLinked[kMenusModule]) {
        const u32 base = g_relBasePtr[kMenusModule][6];
        // The masks keep the two fields apart: words 5 and 3 give 0x10005003, and no result
        // reaches 0x20000000.
        return 0x10000000 + (rd32(base + 0x62054) & 0xFFF) * 4096 + (rd32(base + 0x62058) & 0xFFF);
    }
    return g_relLinked[80] ? 0x20000000 : 0;
}

// Each message repeats the three samples before its newest, so up to three lost in a row cost
// nothing. Insertion keeps the queue sorted by index and skips duplicates, whatever order messages
// arrive in.
void onHostPad(const HostPadMsg& m) {
    JoinerSide& j = s_joiner;
    for (u32 i = 0; i < 4; ++i) {
        const u32 index = m.sequence - 3 + i;
        // The sum is signed and 64 bits wide because early messages have empty slots: sequence 2
        // gives -1, 0, 1 and 2, and only the last two are real.
        if (static_cast<s64>(m.sequence) - 3 + i < 1 || index < j.next) continue;
        auto it = j.queue.begin();
        while (it != j.queue.end() && it->index < index) ++it;
        if (it != j.queue.end() && it->index == index) continue;
        HostPadSample sample{index, m.screens[i], {}};
        std::memcpy(sample.pad, m.pads[i], 12);
        j.queue.insert(it, sample);
    }
    if (j.next == 0 && !j.queue.empty()) j.next = j.queue.front().index;
    while (j.queue.size() > kMaxQueue) j.queue.pop_front();
}

const std::deque<HostPadSample>& hostPadQueue() { return s_joiner.queue; }

// Numbering restarts on both sides; a host counting from 1 again would be ignored by a joiner that
// kept its old next.
void resetPadMirror() {
    s_host = HostSide{};
    s_joiner = JoinerSide{};
}

bool chatOpen() { return g_chatOpen; }

void padFrame(PadStatus pads[kPadPorts]) {
    if (!inSession()) {
        if (inPlay() && playerData(0) && takeColoursChanged()) applyColours(0, ownColours());
        return;
    }
    // Must run before applyTestSwitches, which compares this frame's menu state with the previous
    // one.
    noteMenuModule();
    applyTestSwitches();
    hookLastBossPlayers();
    if (link().isHost()) hostPoll(pads[0]);
    else joinerPoll(pads[0]);
}

}  // namespace rt::coop
