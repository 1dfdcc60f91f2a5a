/*
 * Answers the guest's controller calls. Each PADRead gathers the host pads, lets a recorded input
 * file override port 0, blanks ports while the chat or menu is open, then copies the records into
 * guest memory and returns the connected mask in r3. The recording is loaded on the first read and
 * played by index, which counts either earlier reads or the retraces since PADInit, plus a fixed
 * offset.
 */
#include "runtime/hw/pad.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/coop/coop.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/frontend/host_input.h"
#include "runtime/hw/vi.h"
#include "runtime/menu/menu.h"

namespace rt {

std::atomic<u64> g_padPolls{0};
std::atomic<u64> g_padInitRetrace{0};
std::vector<u8> g_tasData;

namespace {

constexpr size_t kTasHeader = 256, kTasRecord = 8;
constexpr size_t kPadInputBytes = 10;   // buttons, sticks, triggers and analog values
constexpr s64 kTasLogEvery = 3600;

// TAS button word bit i becomes this pad button.
constexpr u16 kTasButtons[12] = {kPadStart, kPadA, kPadB,    kPadX,     kPadY, kPadZ,
                                 kPadUp,    kPadDown, kPadLeft, kPadRight, kPadL, kPadR};

// Runs on the game's guest thread only.
struct Tas {
    bool loaded = false;
    bool modeRead = false;
    s64 offset = 0;
    // Starts at -1 so that index 0, in block 0, is already logged.
    s64 lastLogged = -1;
} s_tas;

void hle_PADInit(Ctx& c) {
    // The zero point for playback by retrace; a further PADInit restarts the recording in that
    // mode.
    g_padInitRetrace.store(viRetraceCount());
    c.r[3] = 1;
}
void hle_PADReset(Ctx& c) { c.r[3] = 1; }
void hle_PADRecalibrate(Ctx& c) { c.r[3] = 1; }
void hle_PADControlMotor(Ctx&) {}

void hle_PADRead(Ctx& c) {
    PadStatus pads[kPadPorts];
    readHostPads(pads);
    tasApply(pads);
    // Comes after the recording so that an open chat or menu blanks recorded input as well.
    applyInputOverlays(pads, coop::chatOpen(), menu::isOpen());
    coop::padFrame(pads);
    // Counted after tasApply, so the first read plays index 0 in read mode.
    g_padPolls.fetch_add(1);
    for (int p = 0; p < kPadPorts; ++p)
        std::memcpy(hostp(c.r[3] + 12 * p), &pads[p], sizeof(PadStatus));
    c.r[3] = padConnectedMask(pads);
}

HleRegistration s_PADInit("PADInit", hle_PADInit);
HleRegistration s_PADReset("PADReset", hle_PADReset);
HleRegistration s_PADRecalibrate("PADRecalibrate", hle_PADRecalibrate);
HleRegistration s_PADControlMotor("PADControlMotor", hle_PADControlMotor);
HleRegistration s_PADRead("PADRead", hle_PADRead);

}  // namespace

void clearPadInputs(PadStatus& pad) { std::memset(&pad, 0, kPadInputBytes); }

void applyInputOverlays(PadStatus pads[kPadPorts], bool chatOpen, bool menuOpen) {
    if (chatOpen) clearPadInputs(pads[0]);
    if (menuOpen)
        for (int p = 0; p < kPadPorts; ++p) clearPadInputs(pads[p]);
}

u32 padConnectedMask(const PadStatus pads[kPadPorts]) {
    // Ports 0 and 2 connected give 0x80000000 | 0x20000000 = 0xA0000000.
    u32 mask = 0;
    for (int p = 0; p < kPadPorts; ++p)
        if (pads[p].err == 0) mask |= 0x80000000u >> p;
    return mask;
}

bool tasRecord(const std::vector<u8>& data, s64 index, PadStatus& out) {
    // A negative index plays the first record. Index 2 starts at 256 + 8 * 2 = 272 and needs 280
    // bytes of data; a partial record at the end fails the check and leaves the output untouched.
    const u64 at = kTasHeader + kTasRecord * static_cast<u64>(std::max<s64>(index, 0));
    if (at + kTasRecord > data.size()) return false;
    const u8* r = data.data() + at;
    const u16 word = static_cast<u16>(r[0] | r[1] << 8);
    u16 buttons = 0;
    for (int i = 0; i < 12; ++i)
        if (word >> i & 1) buttons |= kTasButtons[i];
    // Zeroing also sets err to 0, so port 0 counts as connected even without a host controller.
    std::memset(&out, 0, sizeof out);
    out.buttons = static_cast<u16>(buttons >> 8 | buttons << 8);   // the guest's byte order
    out.triggerL = r[2];
    out.triggerR = r[3];
    // Sticks are recorded unsigned around 128: 128 gives 0, 0 gives -128 and 255 gives 127.
    out.stickX = static_cast<s8>(r[4] - 128);
    out.stickY = static_cast<s8>(r[5] - 128);
    out.substickX = static_cast<s8>(r[6] - 128);
    out.substickY = static_cast<s8>(r[7] - 128);
    return true;
}

void tasLoad() {
    const char* path = platform::getEnv("ZPR_TAS");
    if (!path) return;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::vector<u8> data;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            data.resize(static_cast<size_t>(size));
            // A short read drops the whole recording, which leaves the host's input in effect.
            if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
        }
    }
    std::fclose(f);
    g_tasData = std::move(data);
    const size_t polls = g_tasData.size() > kTasHeader ? (g_tasData.size() - kTasHeader) / kTasRecord : 0;
    logPrintf("[tas] %s: %zu polls\n", path, polls);
}

void tasApply(PadStatus pads[kPadPorts]) {
    Tas& t = s_tas;
    if (!t.loaded) {
        t.loaded = true;
        tasLoad();
        const char* mode = platform::getEnv("ZPR_TAS_MODE");
        t.modeRead = mode && std::strcmp(mode, "read") == 0;
        if (const char* offset = platform::getEnv("ZPR_TAS_OFFSET")) t.offset = std::strtoll(offset, nullptr, 10);
    }
    if (g_tasData.size() <= kTasHeader) return;
    // With PADInit at retrace 100, the count now at 160 and an offset of -10, the index is 50.
    const s64 index = static_cast<s64>(t.modeRead ? g_padPolls.load() : viRetraceCount() - g_padInitRetrace.load()) + t.offset;
    tasRecord(g_tasData, index, pads[0]);
    if (index / kTasLogEvery != t.lastLogged) {
        t.lastLogged = index / kTasLogEvery;
        logPrintf("[tas] poll %lld\n", static_cast<long long>(index));
    }
}

}  // namespace rt
