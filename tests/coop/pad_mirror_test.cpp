// Menu pad mirroring: the host's pad history and blanking, the joiner's queue of host samples
// and its choice of sample by screen.
#include <cstring>

#include "game_fixture.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/game.h"

namespace {

using namespace rt;
using namespace rt::coop;
using coop_fixture::CoopGame;

// The sequence is the index of the message's last sample, so slot i stands for index seq - 3 + i.
// With seq 4 and firstButton 0x10, indices 1 to 4 carry the bytes 0x10 to 0x13, and a test can
// tell from the pad which sample was used.
HostPadMsg hostPad(u32 seq, const u32 screens[4], u8 firstButton = 0) {
    HostPadMsg m{};
    m.sequence = seq;
    for (int i = 0; i < 4; ++i) {
        m.screens[i] = screens[i];
        m.pads[i][1] = static_cast<u8>(firstButton + i);   // the low button byte names the sample
    }
    return m;
}

std::vector<u32> indices() {
    std::vector<u32> out;
    for (const HostPadSample& s : hostPadQueue()) out.push_back(s.index);
    return out;
}

using PadMirror = CoopGame;

TEST_F(PadMirror, EarlySequencesInsertOnlyRealSamples) {
    // Sequence 1 has one real sample, since its first three slots would fall below index 1.
    // Sequence 2 repeats 1 and adds 2; sequence 6 covers 3 to 6, so it joins on without a gap.
    const u32 screens[4] = {0, 0, 0, 0};
    onHostPad(hostPad(1, screens));
    EXPECT_EQ(indices(), std::vector<u32>{1});
    onHostPad(hostPad(2, screens));
    EXPECT_EQ(indices(), (std::vector<u32>{1, 2}));
    onHostPad(hostPad(6, screens));
    EXPECT_EQ(indices(), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
}

// The menus module linked with the given screen numbers.
void showScreen(u32 a, u32 b) {
    coop_fixture::linkRel(kMenusModule, true);
    g_relBasePtr[kMenusModule][6] = 0x80600000;
    wr32(0x80600000 + 0x62054, a);
    wr32(0x80600000 + 0x62058, b);
}

TEST_F(PadMirror, ScreenIds) {
    EXPECT_EQ(screenId(), 0u);
    coop_fixture::linkRel(80, true);
    EXPECT_EQ(screenId(), 0x20000000u);
    // Only the low digits count here: the 2 of 0x1002 lands at bit 12 and the 3 of 0x2003 at bit
    // 0, under 0x10000000.
    showScreen(0x1002, 0x2003);
    EXPECT_EQ(screenId(), 0x10002003u);
}

TEST_F(PadMirror, JoinerSkipsToItsScreensFirstSample) {
    link.host = false;
    showScreen(2, 2);
    const u32 A = 0x10002001, B = 0x10002002, C = 0x10002003;
    const u32 screens[4] = {A, A, B, B};
    link.deliver(GameMsg::HostPad, hostPad(4, screens, 0x10));
    const u32 later[4] = {B, C, C, C};
    // Together the messages give indices 1 to 8 with the screens A A B B B C C C. This game shows
    // B, so the first frame drops 1 and 2, uses 3 and leaves 4 to 8; the second uses 4, whose byte
    // is 0x13.
    link.deliver(GameMsg::HostPad, hostPad(8, later, 0x20));
    PadStatus pads[4] = {};
    pads[0].buttons = 0xFFFF;
    pads[0].err = 5;
    padFrame(pads);
    const u8* p = reinterpret_cast<const u8*>(&pads[0]);
    EXPECT_EQ(p[1], 0x12);   // index 3: B's first sample
    EXPECT_EQ(p[10], 0);
    EXPECT_EQ(indices(), (std::vector<u32>{4, 5, 6, 7, 8}));
    padFrame(pads);
    EXPECT_EQ(p[1], 0x13);
}

TEST_F(PadMirror, ScreenZeroWaitsForItsOwnSamples) {
    link.host = false;
    const u32 screens[4] = {0x10002003, 0x10002003, 0x10002003, 0x10002003};
    // No menus module is linked, so the screen id is 0 and none of these samples fits. They stay
    // queued instead of being used up on the wrong screen.
    onHostPad(hostPad(4, screens, 1));
    PadStatus pads[4] = {};
    padFrame(pads);
    EXPECT_EQ(pads[0].buttons, 0);
    EXPECT_EQ(hostPadQueue().size(), 4u);
}

TEST_F(PadMirror, JoinerInPlayKeepsItsPadAndTheQueueIsCapped) {
    link.host = false;
    wr32(kGameMode, 16);
    const u32 screens[4] = {0, 0, 0, 0};
    // 1000 messages of four samples make 4000. The cap drops the oldest 400, which leaves 401 at
    // the front.
    for (u32 s = 4; s <= 4000; s += 4) onHostPad(hostPad(s, screens));
    EXPECT_EQ(hostPadQueue().size(), 3600u);
    EXPECT_EQ(hostPadQueue().front().index, 401u);
    PadStatus pads[4] = {};
    pads[0].buttons = 0x1234;
    padFrame(pads);
    EXPECT_EQ(pads[0].buttons, 0x1234);
}

TEST_F(PadMirror, HostSendsItsHistoryOrBlanksAlone) {
    PadStatus pads[4] = {};
    for (u8 i = 1; i <= 5; ++i) {
        pads[0] = {};
        pads[0].stickX = static_cast<s8>(i);
        padFrame(pads);
    }
    const auto sent = link.of(GameMsg::HostPad);
    ASSERT_EQ(sent.size(), 5u);
    HostPadMsg m;
    std::memcpy(&m, sent.back().data(), sizeof m);
    EXPECT_EQ(m.sequence, 5u);
    // A message holds the last four frames, oldest first: after five frames, slots 0 to 3 have
    // stickX 2 to 5.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<s8>(m.pads[i][2]), i + 2);
    link.isConnected = false;
    pads[0] = {};
    pads[0].buttons = 0x0100;
    pads[0].err = 0;
    padFrame(pads);
    EXPECT_EQ(pads[0].buttons, 0);   // alone in the menus
    wr32(kGameMode, 17);
    pads[0].buttons = 0x0100;
    padFrame(pads);
    EXPECT_EQ(pads[0].buttons, 0x0100);   // in play
}

}  // namespace
