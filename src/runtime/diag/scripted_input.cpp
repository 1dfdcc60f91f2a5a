/*
 * Turns environment scripts into button masks for given frames. The parsers build entry lists
 * once, on first use, and the two lookup functions decide from frame numbers alone whether a press
 * is held. The menu and event presses and the run script share s_frame and s_menu, which the
 * frontend updates for each frame it takes. The frame must be set before the menu, because a menu
 * change is stamped with the stored frame.
 */
#include "runtime/diag/scripted_input.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"

namespace rt {

namespace {

constexpr u32 kMenuModule = 91, kEventModule = 80;
constexpr u16 kStart = 0x1000;

// Main thread: the frontend sets them before the poll reads them.
std::atomic<u64> s_frame{0};
struct MenuTrack {
    bool seen = false;
    u32 menu = 0, sub = 0;
    u64 changed = 0;
} s_menu;

// The fallback is for an unset variable only: text without a leading number reads as 0.
long envLong(const char* name, long fallback) {
    const char* v = platform::getEnv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

// A number outside 0 to 255 reads as "never linked", which keeps the index inside the table and
// lets callers pass -1 for "no module".
u64 linkFrame(long module) {
    return module >= 0 && module <= 255 ? g_relLinkFrame[module].load(std::memory_order_relaxed) : 0;
}

// Reads a decimal number at the text's start; false without a digit.
bool readNumber(std::string_view& text, u64& value) {
    // At most 19 digits are taken, so the value cannot overflow 64 bits. Further digits stay in
    // the text, where the caller's check for ":" or "." then fails.
    size_t n = 0;
    value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9' && n < 19) value = value * 10 + u64(text[n++] - '0');
    if (n == 0) return false;
    text.remove_prefix(n);
    return true;
}

}  // namespace

// The match is exact and case-sensitive.
u16 scriptButton(std::string_view name) {
    static constexpr struct {
        const char* name;
        u16 mask;
    } kNames[] = {{"A", 0x100},  {"B", 0x200},    {"X", 0x400},    {"Y", 0x800},      {"UP", 0x8},
                  {"DOWN", 0x4}, {"LEFT", 0x1},   {"RIGHT", 0x2},  {"START", kStart}, {"SL", kScriptStickLeft},
                  {"SR", kScriptStickRight}};
    for (const auto& n : kNames)
        if (name == n.name) return n.mask;
    return 0;
}

// "r10:A,50:START" gives frame 10 with the relative bit and mask 0x100, then frame 50 with 0x1000.
// An unknown name keeps its entry with mask 0, and entries read before a bad one are still
// returned.
std::vector<PressEntry> parsePressList(std::string_view text) {
    std::vector<PressEntry> out;
    while (!text.empty()) {
        const bool relative = text.front() == 'r';
        if (relative) text.remove_prefix(1);
        u64 frame;
        if (!readNumber(text, frame) || text.empty() || text.front() != ':') break;
        text.remove_prefix(1);
        const size_t comma = text.find(',');
        out.push_back({frame | (relative ? kPressRelative : 0), scriptButton(text.substr(0, comma))});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// "5.0:A,B;7.1:START" gives two entries, the first with two presses. An unknown name is kept as
// mask 0 and so takes up a turn without pressing anything.
std::vector<MenuPressEntry> parseMenuPressList(std::string_view text) {
    std::vector<MenuPressEntry> out;
    while (!text.empty()) {
        const size_t semi = text.find(';');
        std::string_view entry = text.substr(0, semi);
        u64 menu, sub;
        if (!readNumber(entry, menu) || entry.empty() || entry.front() != '.') break;
        entry.remove_prefix(1);
        if (!readNumber(entry, sub) || entry.empty() || entry.front() != ':') break;
        entry.remove_prefix(1);
        entry = entry.substr(0, 63);   // the names as the entry's format reads them: A-Z and ","
        size_t end = 0;
        while (end < entry.size() && ((entry[end] >= 'A' && entry[end] <= 'Z') || entry[end] == ',')) ++end;
        entry = entry.substr(0, end);
        if (entry.empty()) break;
        MenuPressEntry e{static_cast<u32>(menu), static_cast<u32>(sub), {}};
        while (!entry.empty()) {
            const size_t comma = entry.find(',');
            // An empty name between commas adds no turn. An entry of commas alone therefore ends
            // up with no presses, which menuPressAt has to check for.
            if (comma != 0) e.presses.push_back(scriptButton(entry.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            entry.remove_prefix(comma + 1);
        }
        out.push_back(std::move(e));
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return out;
}

// An entry "r10" with link frame 500 is held in frames 510 to 517. Entries that overlap are
// combined.
u16 pressButtonsAt(const std::vector<PressEntry>& entries, u64 frame, u64 link) {
    u16 mask = 0;
    for (const PressEntry& e : entries) {
        u64 start = e.frame & ~kPressRelative;
        if (e.frame & kPressRelative) {
            if (link == 0) continue;
            start += link;
        }
        if (frame >= start && frame < start + kPressFrames) mask |= e.buttons;
    }
    return mask;
}

// The first press is held for l = 30 to 37, the second for 90 to 97, and so on every 60 frames.
// With two presses, l = 150 gives (120 / 60) % 2 = 0, the first again.
int menuPressAt(const std::vector<MenuPressEntry>& entries, u32 menu, u32 sub, u64 l) {
    if (l < 30 || (l - 30) % 60 >= kPressFrames) return -1;
    for (const MenuPressEntry& e : entries) {
        if (e.menu != menu || e.sub != sub) continue;
        // Without this the remainder below would divide by zero.
        if (e.presses.empty()) return -1;
        return e.presses[((l - 30) / 60) % e.presses.size()];
    }
    return -1;
}

void setScriptFrame(u64 frame) { s_frame.store(frame, std::memory_order_relaxed); }

void setScriptMenu(u32 menu, u32 sub) {
    const u64 frame = s_frame.load(std::memory_order_relaxed);
    // An unchanged menu keeps its old stamp; restamping it on every call would hold the count near
    // 0 and no press would ever come due.
    if (s_menu.seen && s_menu.menu == menu && s_menu.sub == sub) return;
    s_menu = {true, menu, sub, frame};
}

u16 framePressButtons(u64 frame) {
    static const std::vector<PressEntry> presses = [] {
        const char* v = platform::getEnv("ZPR_PRESS");
        return v ? parsePressList(v) : std::vector<PressEntry>{};
    }();
    static const long dumpRel = envLong("ZPR_DUMP_REL", -1);
    // Relative entries count from the link frame of the module in ZPR_DUMP_REL.
    return presses.empty() ? 0 : pressButtonsAt(presses, frame, linkFrame(dumpRel));
}

u16 scriptedButtons() {
    static const std::vector<MenuPressEntry> menuPresses = [] {
        const char* v = platform::getEnv("ZPR_MENU_PRESS");
        return v ? parseMenuPressList(v) : std::vector<MenuPressEntry>{};
    }();
    static const bool skipEvents = platform::getEnv("ZPR_SKIP_EVENTS") != nullptr;

    const u64 frame = s_frame.load(std::memory_order_relaxed);
    u16 mask = 0;
    if (!menuPresses.empty() && g_relLinked[kMenuModule].load(std::memory_order_relaxed) && s_menu.seen) {
        // A result of 0 is a turn without buttons and -1 is no press; both leave the mask empty.
        const int press = menuPressAt(menuPresses, s_menu.menu, s_menu.sub, frame - s_menu.changed);
        if (press >= 0) mask = static_cast<u16>(press);
    }
    if (skipEvents && g_relLinked[kEventModule].load(std::memory_order_relaxed)) {
        const u64 link = linkFrame(kEventModule);
        // While the event module is linked, START is held for 8 frames from frame 60 after the
        // link and then every 120 frames: 60 to 67, 180 to 187.
        if (link && frame > link && (frame - link) % 120 >= 60 && (frame - link) % 120 < 68) mask |= kStart;
    }
    return mask;
}

bool scriptedRun() {
    static const bool run = platform::getEnv("ZPR_RUN") != nullptr;
    if (!run) return false;
    static const long module = envLong("ZPR_RUN_REL", envLong("ZPR_DUMP_REL", -1));
    const u64 link = linkFrame(module);
    // The link test comes first because it also proves the module number is within the table. The
    // stick goes up from the 401st frame after the link.
    return link != 0 && g_relLinked[module].load(std::memory_order_relaxed) &&
           s_frame.load(std::memory_order_relaxed) > link + 400;
}

}  // namespace rt
