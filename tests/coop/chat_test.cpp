// The chat log and the notices of the co-op overlay.
#include <cstring>

#include "game_fixture.h"
#include "runtime/coop/chat.h"
#include "runtime/coop/settings.h"

namespace {

using namespace rt::coop;
using coop_fixture::CoopGame;

using Chat = CoopGame;

TEST_F(Chat, LogKeepsFiftyAndShowsEightFading) {
    clearChatLog();
    for (int i = 0; i < 51; ++i) {
        now = 1000 + i;
        addChatLine(0xFF0000, "A", "line " + std::to_string(i));
    }
    EXPECT_EQ(chatLogSize(), 50u);
    auto shown = shownChatLines(true, now);
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown.front().text, "line 43");
    EXPECT_EQ(shown.back().text, "line 50");
    // Closed: only lines younger than 12 seconds.
    shown = shownChatLines(false, 1050 + 8.5);
    // At 1058.5 line i is 58.5 - i seconds old, so 47 (11.5 s) still shows and 46 (12.5 s) does
    // not.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown.front().text, "line 47");
    EXPECT_TRUE(shownChatLines(false, 1063).empty());
}

TEST_F(Chat, SendChatSendsCutFieldsAndLogsTheOwnLine) {
    clearChatLog();
    settings().name = std::string(30, 'n');
    sendChat(std::string(200, 't'));
    // The link holds what was sent, so the cut is checked in the message as well as in the log.
    const auto sent = link.of(rt::coop::GameMsg::Chat);
    ASSERT_EQ(sent.size(), 1u);
    ChatMsg m;
    std::memcpy(&m, sent[0].data(), sizeof m);
    EXPECT_EQ(std::string(m.name), std::string(24, 'n'));
    EXPECT_EQ(std::string(m.text), std::string(158, 't'));
    ASSERT_EQ(chatLogSize(), 1u);
    EXPECT_EQ(shownChatLines(true, now)[0].name, std::string(24, 'n'));
}

TEST_F(Chat, NoticeWatcher) {
    NoticeWatch w;
    // One watcher goes through all steps, because a notice depends on the change: state 3 posts
    // the join notice both from 2 and from 4.
    const struct {
        int state;
        const char* notice;   // null: none posted
    } steps[] = {{1, nullptr}, {2, nullptr}, {3, "Bo joined"}, {4, "Your partner is not responding"},
                 {3, "Bo joined"}, {2, "Your partner left"}, {5, "Co-op: no way"}, {0, nullptr}};
    for (const auto& k : steps) {
        // The dash marks a step that posts nothing.
        showNotice("-");
        noticeRelayChanges(w, k.state, "Bo", "no way");
        EXPECT_EQ(currentNotice().text, k.notice ? k.notice : "-") << k.state;
    }
    EXPECT_EQ(currentNotice().end, now + 5);
}

}  // namespace
