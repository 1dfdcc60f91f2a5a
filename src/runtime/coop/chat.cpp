/*
 * Keeps a bounded chat log and a single timed notice, and turns changes of the relay state into
 * notices. Readers get copies made under the lock, so they can draw without holding it.
 */
#include "runtime/coop/chat.h"

#include <mutex>

#include "runtime/coop/messages.h"
#include "runtime/core/log.h"

namespace rt::coop {

std::atomic<bool> g_chatOpen{false};

namespace {
std::mutex s_chatMutex;
std::deque<ChatLine> s_chatLog;
std::mutex s_noticeMutex;
Notice s_notice;
}  // namespace

void addChatLine(u32 colour, const std::string& name, const std::string& text) {
    logPrintf("[chat] %s (%06X): %s\n", name.c_str(), colour, text.c_str());
    std::lock_guard<std::mutex> lock(s_chatMutex);
    s_chatLog.push_back({name, text, colour, nowSeconds()});
    while (s_chatLog.size() > kChatLogLines) s_chatLog.pop_front();
}

std::deque<ChatLine> shownChatLines(bool open, double now) {
    std::deque<ChatLine> shown;
    std::lock_guard<std::mutex> lock(s_chatMutex);
    // Walks from the newest line back and pushes to the front, so the result is oldest first.
    // Lines too old to show do not count towards the limit.
    for (auto it = s_chatLog.rbegin(); it != s_chatLog.rend() && shown.size() < kChatShownLines; ++it)
        if (open || now - it->time < kChatLineSeconds) shown.push_front(*it);
    return shown;
}

std::size_t chatLogSize() {
    std::lock_guard<std::mutex> lock(s_chatMutex);
    return s_chatLog.size();
}

void clearChatLog() {
    std::lock_guard<std::mutex> lock(s_chatMutex);
    s_chatLog.clear();
}

void showNotice(const std::string& text) {
    std::lock_guard<std::mutex> lock(s_noticeMutex);
    s_notice = {text, nowSeconds() + kNoticeSeconds};
}

// The notice is returned even after its time has passed; end tells the reader whether it still
// applies.
Notice currentNotice() {
    std::lock_guard<std::mutex> lock(s_noticeMutex);
    return s_notice;
}

void noticeRelayChanges(NoticeWatch& watch, int state, const std::string& partnerName, const std::string& error) {
    // Only a change posts, so a lasting state does not keep renewing its notice. State 2 posts
    // only when it directly follows 3.
    if (state == watch.last) return;
    if (state == 4) showNotice("Your partner is not responding");
    else if (state == 3) showNotice(partnerName + " joined");
    else if (state == 2 && watch.last == 3) showNotice("Your partner left");
    else if (state == 5) showNotice("Co-op: " + error);
    watch.last = state;
}

}  // namespace rt::coop
