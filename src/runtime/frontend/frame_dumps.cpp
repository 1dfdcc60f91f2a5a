/*
 * Picks frames by number and writes their GX bytes to files. The constructor reads the whole
 * configuration once, and the later calls only compare frame numbers with it. A caller that passes
 * one buffer to beforeWrite and then afterWrite gets the test prefix in the dump too.
 */
#include "runtime/frontend/frame_dumps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runtime/core/dispatch.h"

namespace rt {

namespace {

long envLong(const char* name, long fallback) {
    const char* v = platform::getEnv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

// Files that cannot be written are skipped: a dump never stops the run.
void writeBytes(const std::string& path, const u8* a, size_t an, const u8* b = nullptr, size_t bn = 0) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (an) std::fwrite(a, 1, an, f);
    if (bn) std::fwrite(b, 1, bn, f);
    std::fclose(f);
}

}  // namespace

// The order of the tests matters: a period of 0 never reaches the remainder, and an earlier frame
// never wraps the subtraction. First 100 and every 60 select 100, 160, 220.
bool isDumpFrame(u64 frame, u64 first, u64 every) { return every != 0 && frame >= first && (frame - first) % every == 0; }

std::string dumpFileName(const std::string& folder, u64 frame, const char* extension) {
    char name[512];
    std::snprintf(name, sizeof name, "%s/frame_%05llu%s", folder.c_str(), static_cast<unsigned long long>(frame), extension);
    return name;
}

std::vector<u8> dumpTestBytes() {
    return {0x61, 0x4F, 0x00, 0xFF, 0xFF, 0x61, 0x50, 0x00, 0x00, 0x00, 0x61, 0x52, 0x00, 0x08, 0x00};
}

FrameDumps::FrameDumps() {
    if (const char* dir = platform::getEnv("ZPR_DUMP_DIR")) folder_ = dir;
    // Negative values become 0 before the cast, which would otherwise turn them into huge unsigned
    // numbers. A period of 0 then turns these dumps off.
    every_ = static_cast<u64>(std::max(0L, envLong("ZPR_DUMP_EVERY", 60)));
    from_ = static_cast<u64>(std::max(0L, envLong("ZPR_DUMP_FROM", 0)));
    rel_ = envLong("ZPR_DUMP_REL", -1);
    gxDump_ = platform::getEnv("ZPR_GXDUMP") != nullptr;
    dumpTest_ = platform::getEnv("ZPR_DUMP_TEST") != nullptr;
    gxFrame_ = envLong("ZPR_GXDUMP_FRAME", -1);
}

// The preamble goes first, so the file holds the frame's bytes in the order preamble, commands.
void FrameDumps::frameTaken(const GxFrame& f, u64 seen) {
    if (gxFrame_ < 0 || seen != static_cast<u64>(gxFrame_)) return;
    writeBytes("build/gxframe.bin", f.preamble.data(), f.preamble.size(), f.commands.data(), f.commands.size());
}

void FrameDumps::beforeWrite(std::vector<u8>& bytes) const {
    if (!dumpTest_) return;
    const std::vector<u8> clear = dumpTestBytes();
    bytes.insert(bytes.begin(), clear.begin(), clear.end());
}

void FrameDumps::afterWrite(const std::vector<u8>& bytes, u64 seen) const {
    if (folder_.empty() || !gxDump_) return;
    u64 first = from_;
    if (rel_ >= 0 && rel_ <= 255) {
        const u64 link = g_relLinkFrame[rel_].load(std::memory_order_relaxed);
        if (link == 0) return;   // relative to a module that has not been linked
        // With link frame 500 and ZPR_DUMP_FROM 60 the first dump is frame 559. The link is at
        // least 1 here, so the subtraction cannot wrap.
        first = link + from_ - 1;
    }
    if (!isDumpFrame(seen, first, every_)) return;
    writeBytes(dumpFileName(folder_, seen, ".gx"), bytes.data(), bytes.size());
}

}  // namespace rt
