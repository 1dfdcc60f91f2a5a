// ZPR_INTERP: which functions run in the interpreter from boot on.
#include <cstring>

#include "platform/platform.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"

namespace rt {

namespace {

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A hexadecimal number (an optional 0x before the digits) of at most 32 bits at p; moves p
// past it. False when none can be read there.
bool readHex(const char*& p, u32& out) {
    const char* q = p;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && hexDigit(q[2]) >= 0) q += 2;
    if (hexDigit(*q) < 0) return false;
    u64 v = 0;
    for (; hexDigit(*q) >= 0; ++q) {
        v = v << 4 | static_cast<u64>(hexDigit(*q));
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<u32>(v);
    p = q;
    return true;
}

// With g_interpMutex held: the slot runs in the interpreter from now on.
void selectLocked(u32 slot) {
    g_interpSlots.insert(slot);
    writeOverrideFlag(slot, true);
}

}  // namespace

std::vector<InterpSelection> parseInterpList(const char* text) {
    std::vector<InterpSelection> items;
    const char* p = text;
    for (;;) {
        InterpSelection item{0, 0, false};
        if (!readHex(p, item.a)) break;
        if (*p == '-') {
            const char* after = p + 1;
            if (readHex(after, item.b)) {
                item.range = true;
                p = after;
            }
        }
        items.push_back(item);
        if (!*p) break;
        ++p;  // exactly one separator, whatever it is
    }
    return items;
}

void interpSelectFromEnv() {
    const char* text = platform::getEnv("ZPR_INTERP");
    if (!text) return;
    if (std::strcmp(text, "all") == 0) {
        g_interpAll.store(true);
        for (u32 slot = 0; slot < g_game->fnSlotCount; ++slot) writeOverrideFlag(slot, true);
        logPrintf("[interp] every function runs in the interpreter\n");
        return;
    }
    for (const InterpSelection& item : parseInterpList(text)) {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(g_interpMutex);
            for (u32 slot = 0; slot < g_game->fnSlotCount; ++slot) {
                u32 addr, body, end;
                if (!slotFunction(slot, addr, body, end)) continue;
                const bool hit = item.range ? addr >= item.a && addr < item.b : item.a >= body && item.a < end;
                if (!hit) continue;
                selectLocked(slot);
                ++count;
            }
        }
        if (item.range)
            logPrintf("[interp] %08X-%08X: %d function(s) run in the interpreter\n", item.a, item.b, count);
        else
            logPrintf("[interp] %08X: %d function(s) run in the interpreter\n", item.a, count);
    }
}

}  // namespace rt
