// Host handlers of the SDK's REL linking: the SDK links the module in guest memory, the
// runtime then records its section bases and registers its translated functions.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"

namespace rt {

namespace {

constexpr u32 kEventModule = 80;
constexpr u32 kEventList = 0x801F5958;
constexpr u32 kEventFlag = 0x801E50D4;
constexpr u32 kStackItems = 12;

bool inMem1(u32 a) { return a >= 0x80000000 && a <= 0x81FFFFFF; }

// ZPR_EVENT: the first link of the event module plays the given event.
void playEvent() {
    static bool s_played = false;
    const char* text = platform::getEnv("ZPR_EVENT");
    if (!text || s_played) return;
    s_played = true;
    int v = std::atoi(text);
    wr32(kEventList, static_cast<u32>(v));
    for (u32 i = 0; i < 12; ++i) wr8(kEventList + 4 + i, 0xFF);
    logPrintf("[test] playing event %d\n", v);
}

void logEventList() {
    std::string items;
    for (u32 i = 0; i < 8; ++i) items += " " + std::to_string(static_cast<s32>(rd32(kEventList + 4 * i)));
    logPrintf("[test] event list at link:%s; flag %u\n", items.c_str(), rd8(kEventFlag));
}

// The saved return addresses of the guest stack's frames, outermost last.
void logLinkStack(const Ctx& c, u32 id) {
    std::string items;
    u32 frame = c.r[1];
    for (u32 n = 0; n < kStackItems && inMem1(frame); ++n) {
        frame = rd32(frame);
        if (!frame || !inMem1(frame)) break;
        char item[16];
        std::snprintf(item, sizeof item, " %08X", rd32(frame + 4));
        items += item;
    }
    logPrintf("[rel] module %u linked from lr %08X; stack%s\n", id, c.lr, items.c_str());
}

void hle_OSLink(Ctx& c) {
    u32 header = c.r[3];
    callOriginal(c, "OSLink");
    if (c.r[3] == 0) return;
    u32 id = rd32(header), count = rd32(header + 12), table = rd32(header + 16);
    if (id > 255 || count > 32) fatal("OSLink: bad module header at %08X", header);
    for (u32 i = 0; i < count; ++i) g_relBasePtr[id][i] = rd32(table + 8 * i) & ~1u;
    relLink(id);
    if (id == kEventModule) {
        playEvent();
        if (platform::getEnv("ZPR_EVENT_LOG")) logEventList();
    }
    if (platform::getEnv("ZPR_LINK_STACK")) logLinkStack(c, id);
}

void hle_OSUnlink(Ctx& c) {
    u32 id = rd32(c.r[3]);
    if (id <= 255) relUnlink(id);
    callOriginal(c, "OSUnlink");
}

HleRegistration s_OSLink("OSLink", hle_OSLink);
HleRegistration s_OSUnlink("OSUnlink", hle_OSUnlink);

}  // namespace

}  // namespace rt
