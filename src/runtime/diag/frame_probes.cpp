/*
 * Runs the debugging probes that environment variables turn on at the end of a game frame: a delay
 * over a range of frames, pacing from a list of durations, a log of chosen memory words, and a
 * search of guest memory for values that keep rising. Settings are parsed at first use into
 * function statics and kept for the run. The delay and the pacing come first, so the time and
 * retrace count that the memory log prints include their waits.
 */
#include "runtime/diag/frame_probes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/diag/gx_timing.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/hw/vi.h"

namespace rt {

namespace {

using ull = unsigned long long;
using ll = long long;

// 24 MiB of guest memory, 6,291,456 words.
constexpr u32 kMainBase = 0x80000000, kMainWords = 0x01800000 / 4;
constexpr int kScanMaxLines = 6000;

long envLong(const char* name, long fallback) {
    const char* v = platform::getEnv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Snapshot {
    std::vector<u32> words;
    double time = 0;
};

void snapshot(Snapshot& s) {
    s.words.resize(kMainWords);
    for (u32 i = 0; i < kMainWords; ++i) s.words[i] = rd32(kMainBase + 4 * i);
    s.time = gxNow();
}

// Accepts three strictly rising values. Start values near zero, and huge starts or first steps,
// are rejected, since arbitrary bits often read as such floats. The middle value needs no finite
// test because it lies between two finite ones.
bool steadyFloat(u32 a, u32 b, u32 c) {
    const float x = flt(a), y = flt(b), z = flt(c);
    return std::isfinite(x) && std::fabs(x) > 0.001f && std::fabs(x) < 1e7f && x < y && y < z && y - x < 1e6f &&
           std::isfinite(z);
}

void scanReport(u32 fa, u32 fb, u32 fc, const Snapshot s[3]) {
    logPrintf("[scan] frames %u, %u, %u at %.3f s apart, %.3f s\n", fa, fb, fc, s[1].time - s[0].time, s[2].time - s[1].time);
    int lines = 0;
    for (u32 i = 0; i < kMainWords && lines < kScanMaxLines; ++i) {
        // Widened to 64 bits before subtracting, so a word going from 0xFFFFFFFF to 0 counts as a
        // large fall and not as a step of 1.
        const ll d1 = ll(s[1].words[i]) - ll(s[0].words[i]), d2 = ll(s[2].words[i]) - ll(s[1].words[i]);
        if (d1 == 0 || d2 == 0) continue;
        // Words of 100, 130 and 190 pass with steps of 30 and 60; a fall or a jump over 99999 does
        // not.
        const bool ints = d1 >= 1 && d1 <= 99999 && d2 >= 1 && d2 <= 99999;
        if (!ints && !steadyFloat(s[0].words[i], s[1].words[i], s[2].words[i])) continue;
        const float x = flt(s[0].words[i]), y = flt(s[1].words[i]), z = flt(s[2].words[i]);
        logPrintf("[scan] %08X: int +%lld +%lld | float %.4f +%.4f +%.4f\n", kMainBase + 4 * i, d1, d2,
                  static_cast<double>(x), static_cast<double>(y - x), static_cast<double>(z - y));
        ++lines;
    }
}

}  // namespace

// "80001000,80002000@30" gives two addresses and a period of 30. An address has at most eight hex
// digits; a ninth ends the list.
PeekList parsePeekList(std::string_view text) {
    PeekList out;
    size_t i = 0;
    while (i < text.size()) {
        u64 value = 0;
        size_t start = i;
        while (i < text.size() && hexDigit(text[i]) >= 0 && i - start < 8) value = value << 4 | u64(hexDigit(text[i++]));
        if (i == start) break;   // not an address: the list ends here
        out.addresses.push_back(static_cast<u32>(value));
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        break;
    }
    if (i < text.size() && text[i] == '@') {
        u64 n = std::strtoull(std::string(text.substr(i + 1)).c_str(), nullptr, 10);
        // A period of 0 or without digits becomes 1, because frameEndProbes divides by it.
        out.every = n ? n : 1;
    }
    return out;
}

// Reads decimal numbers separated by white space and stops at the first other character, keeping
// what came before: "2 1 x 3" gives 2 and 1. Numbers too large for 32 bits stick at 0xFFFFFFFF.
std::vector<u32> parsePaceList(std::string_view text) {
    std::vector<u32> out;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i == text.size() || text[i] < '0' || text[i] > '9') break;
        u64 v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = std::min<u64>(v * 10 + u64(text[i++] - '0'), 0xFFFFFFFF);
        out.push_back(static_cast<u32>(v));
    }
    return out;
}

bool parseThree(const char* text, u32& a, u32& b, u32& c) { return text && std::sscanf(text, "%u:%u:%u", &a, &b, &c) == 3; }

void frameEndProbes(u64 frame) {
    // Declared before the flag whose initialiser fills them in.
    static u32 slowFrom = 0, slowTo = 0, slowMs = 0;
    static const bool slow = parseThree(platform::getEnv("ZPR_SLOW"), slowFrom, slowTo, slowMs);
    if (slow && frame >= slowFrom && frame <= slowTo) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));

    if (const char* paceFile = platform::getEnv("ZPR_PACE_FILE")) {
        static const std::vector<u32> durations = [paceFile] {
            std::ifstream in(paceFile, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::vector<u32> list = parsePaceList(text.str());
            logPrintf("[pace] %zu frame durations from %s\n", list.size(), paceFile);
            return list;
        }();
        static const long module = envLong("ZPR_PACE_REL", 80), from = envLong("ZPR_PACE_FROM", 0);
        static u64 recorded = 0;
        const u64 link = module >= 0 && module <= 255 ? g_relLinkFrame[module].load(std::memory_order_relaxed) : 0;
        // Signed, because a negative ZPR_PACE_FROM can put the start below zero. Linked at frame
        // 500 with ZPR_PACE_FROM=1, the first duration belongs to frame 500.
        const s64 h = static_cast<s64>(link) + from - 1;
        if (link != 0 && static_cast<s64>(frame) >= h && static_cast<u64>(static_cast<s64>(frame) - h) < durations.size()) {
            // If the last frame ended at retrace 1000 and this one's duration is 2, the wait lasts
            // until 1002. A frame already past that point does not wait.
            const u64 until = recorded + durations[static_cast<size_t>(static_cast<s64>(frame) - h)];
            sched::withCpuReleased([until] {
                while (viRetraceCount() < until) std::this_thread::sleep_for(std::chrono::microseconds(500));
            });
        }
        // Updated on unpaced frames too, so the first paced frame is measured from the end of the
        // one before it.
        recorded = viRetraceCount();
    }

    if (const char* peekText = platform::getEnv("ZPR_PEEK")) {
        static const PeekList peek = parsePeekList(peekText);
        if (!peek.addresses.empty() && frame % peek.every == 0) {
            std::string line;
            for (u32 a : peek.addresses) {
                const u32 w = rd32(a);
                char item[64];
                // A word's type is not known here, so it is shown both as a signed integer and as
                // a float.
                std::snprintf(item, sizeof item, " %08X=%d/%.3f", a, static_cast<int>(w), static_cast<double>(flt(w)));
                line += item;
            }
            logPrintf("[peek] frame %llu t %.3f vi %llu:%s\n", static_cast<ull>(frame), gxNow(),
                      static_cast<ull>(viRetraceCount()), line.c_str());
        }
    }

    static u32 scanAt[3] = {};
    static const bool scan = parseThree(platform::getEnv("ZPR_SCAN"), scanAt[0], scanAt[1], scanAt[2]);
    if (scan) {
        static Snapshot shots[3];
        for (int k = 0; k < 3; ++k)
            if (frame == scanAt[k]) snapshot(shots[k]);
        if (frame == scanAt[2]) {
            scanReport(scanAt[0], scanAt[1], scanAt[2], shots);
            for (Snapshot& s : shots) s.words = {};
        }
    }

    if (gxTimingOn()) gxTimingFrameEnd();
}

}  // namespace rt
