// The co-op chat log and the one notice of the co-op overlay: written from the game thread
// and the main thread, each under its own mutex; the overlay draws copies.
#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <string>

#include "ctx.h"

namespace rt::coop {

struct ChatLine {
    std::string name;
    std::string text;
    u32 colour = 0;   // 0xRRGGBB
    double time = 0;
};
inline constexpr std::size_t kChatLogLines = 50;
inline constexpr std::size_t kChatShownLines = 8;
inline constexpr double kChatLineSeconds = 12;
inline constexpr double kNoticeSeconds = 5;

// Logs the line and appends it, dropping the oldest beyond 50.
void addChatLine(u32 colour, const std::string& name, const std::string& text);
// The last 8 lines: all while the chat is open, else those younger than 12 seconds.
std::deque<ChatLine> shownChatLines(bool open, double now);
std::size_t chatLogSize();
void clearChatLog();

struct Notice {
    std::string text;
    double end = 0;
};
void showNotice(const std::string& text);
Notice currentNotice();

// The relay state the notice watcher saw last, and its step: the notice a change posts.
struct NoticeWatch {
    int last = 0;
};
void noticeRelayChanges(NoticeWatch& watch, int state, const std::string& partnerName, const std::string& error);

extern std::atomic<bool> g_chatOpen;

}  // namespace rt::coop
