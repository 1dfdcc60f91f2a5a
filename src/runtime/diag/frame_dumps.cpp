/*
 * Writes the pictures and command bytes of chosen frames to files, and builds the command streams
 * that replace or extend a frame in isolation tests. The settings come from the environment once,
 * in the constructor. For each pass the calls must run in order: beforeWrite changes the bytes,
 * afterWrite adds the test stream and queues a picture's file name, and afterEndFrame reads the
 * picture back and uses that name up. Streams added here and read-backs go through the two
 * functions in Kit, so both can be replaced together.
 */
#include "runtime/diag/frame_dumps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kit/gx_encoder.h"
#include "platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace rt {

namespace {

using aurora::gx::Encoder;

// The test quad's corners in the 640 by 480 screen, its depth and colour.
constexpr float kQuad[4][2] = {{160, 120}, {480, 120}, {480, 360}, {160, 360}};
// Halfway through the depth range that screen() sets up.
constexpr float kQuadZ = -0.5f;
constexpr u32 kGreen = 0x00FF00FF;
constexpr u32 kEfbWidth = 640, kEfbHeight = 480;
constexpr u32 kRgba8 = 6;   // EFB copy texture format

// The destination the test stream's EFB copy names; the kit keeps the copy under its address.
alignas(32) u8 s_efbCapture[kEfbWidth * kEfbHeight * 4];

// A variable that is set but does not start with a number gives 0, not the fallback.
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

void writeBytes(const std::string& path, const std::vector<u8>& bytes) { writeBytes(path, bytes.data(), bytes.size()); }

// A 640 by 480 screen in pixels: identity position matrix 0, orthographic projection (z from
// 0 to -1), viewport and scissor with the console's 342-pixel offset.
void screen(Encoder& e) {
    e.xfFloats(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    // Pixel x 160 maps to 160 * 2 / 640 - 1 = -0.5, and y 120 to 120 * -2 / 480 + 1 = 0.5; the
    // negative y scale puts row 0 at the top.
    e.xfFloats(0x1020, {2.0f / 640, -1, -2.0f / 480, 1, -1, -1}).xf(0x1026, {1});
    // The centre is half the screen plus the offset: 320 + 342 = 662 and 240 + 342 = 582.
    e.xfFloats(0x101A, {320, -240, 16777215, 662, 582, 16777215});
    // The scissor corners carry the same offset: 0x156 is 342, 0x3D5 is 639 + 342 and 0x335 is 479
    // + 342. The last register holds the offset halved, 171 (0xAB) in both fields.
    e.bp(0x20, 0x156156).bp(0x21, 0x3D5335).bp(0x59, 0x02ACAB);
}

// One colour channel from the vertex colours, no lighting, no texture coordinates; TEV
// stage 0 passes the rasterised colour and alpha through identity swap tables; every pixel
// passes the alpha compare.
void colourPassThrough(Encoder& e) {
    e.bp(0x00, 0x000010);
    e.xf(0x1009, {1}).xf(0x100E, {1}).xf(0x1010, {1}).xf(0x103F, {0});
    e.bp(0x28, 0x000007);
    // Inputs a, b and c are the zero selectors (15 for colour, 7 for alpha), so the stage's result
    // is input d alone, the rasterised value.
    e.bp(0xC0, 15u << 12 | 15u << 8 | 15u << 4 | 10u).bp(0xC1, 7u << 13 | 7u << 10 | 7u << 7 | 5u << 4);
    // Two registers make one table: the even one maps channels 0 and 1 to themselves, the odd one
    // channels 2 and 3.
    for (u32 i = 0; i < 8; ++i) e.bp(static_cast<u8>(0xF6 + i), i & 1 ? 2u | 3u << 2 : 0u | 1u << 2);
    e.bp(0xF3, 7u << 16 | 7u << 19);
}

// Vertex format 0 (direct float positions, direct RGBA8 colours) and the quad itself.
void greenQuad(Encoder& e) {
    e.cp(0x50, 0x2200).cp(0x60, 0);
    e.cp(0x70, 0x14009).cp(0x80, 0x80000000).cp(0x90, 0);
    e.begin(aurora::gx::kQuads, 0, 4);
    // Each vertex is 16 bytes, three floats and then the colour, as the descriptor above declares.
    // A different size or order would make the reader take vertex data for commands.
    for (const auto& v : kQuad) e.f32(v[0]).f32(v[1]).f32(kQuadZ).u32(kGreen);
}

// Writes just the opcode and the operation number; the caller must append that operation's
// operands directly after it.
void extension(Encoder& e, u16 op) { e.u8(0x50).u16(op); }

}  // namespace

// With first 10 and every 60 this picks 10, 70, 130. The tests before the modulo prevent a
// division by zero and a wrapped unsigned difference.
bool isDumpFrame(u64 frame, u64 first, u64 every) { return every != 0 && frame >= first && (frame - first) % every == 0; }

std::string dumpFileName(const std::string& folder, u64 frame, const char* extension) {
    char name[512];
    std::snprintf(name, sizeof name, "%s/frame_%05llu%s", folder.c_str(), static_cast<unsigned long long>(frame), extension);
    return name;
}

std::vector<u8> dumpTestBytes() {
    // Each write is 0x61, a register and a 24-bit value. Alpha and red are 255, green and blue 0,
    // so the clear is opaque red.
    return {0x61, 0x4F, 0x00, 0xFF, 0xFF, 0x61, 0x50, 0x00, 0x00, 0x00, 0x61, 0x52, 0x00, 0x08, 0x00};
}

std::vector<u8> testQuadBytes(const char* stateLetters) {
    Encoder e;
    colourPassThrough(e);
    screen(e);
    e.bp(0x40, 0).bp(0x41, 0x000018);   // no depth test, colour and alpha updates
    // The letters come after the plain state, so "z" and "b" override the two registers just set.
    // Unknown letters are ignored, and a null string means none.
    for (const char* c = stateLetters ? stateLetters : ""; *c; ++c) {
        if (*c == 'z') e.bp(0x40, 0x000007);
        else if (*c == 'b') e.bp(0x41, 0x0004AD);
        else if (*c == 'p') e.bp(0x43, 0x000040);
        else if (*c == 'c') e.cp(0x30, 0x3CF3C780);
    }
    // The command processor and the transform unit each hold the matrix index, so both are
    // written. Its low bits are 0, which selects the position matrix that screen() loads.
    e.cp(0x30, 0x3CF3CF00).xf(0x1018, {0x3CF3CF00});
    greenQuad(e);
    return e.bytes;
}

// Leaves depth, blend and matrix index alone, so the quad is drawn with whatever is in force,
// unlike testQuadBytes.
std::vector<u8> apiQuadBytes() {
    Encoder e;
    screen(e);
    colourPassThrough(e);
    greenQuad(e);
    return e.bytes;
}

std::vector<u8> apiClearBytes() {
    Encoder e;
    e.bp(0x4F, 0xFF00).bp(0x50, 200u << 8).bp(0x51, 0xFFFFFF);
    // The copy's size is stored less one: 639 and 479.
    e.bp(0x49, 0).bp(0x4A, (kEfbWidth - 1) | (kEfbHeight - 1) << 10);
    // Bit 11 asks for the clear and bit 14 makes it a display copy.
    e.bp(0x52, 1u << 11 | 1u << 14);
    return e.bytes;
}

std::vector<u8> efbCaptureBytes(const u8* buffer) {
    Encoder e;
    extension(e, 0x35);
    e.u32(0).u32(0).u32(kEfbWidth).u32(kEfbHeight);
    extension(e, 0x36);
    e.u32(kEfbWidth).u32(kEfbHeight).u32(kRgba8).u8(0);
    extension(e, 0x37);
    const u64 host = reinterpret_cast<std::uintptr_t>(buffer);
    // The host pointer goes as two 32-bit halves, the high one first.
    e.u32(static_cast<u32>(host >> 32)).u32(static_cast<u32>(host));
    // This write triggers the copy, so the source, format and address must come before it.
    e.bp(0x52, 0);
    return e.bytes;
}

std::vector<u8> pictureDumpBytes(const aurora::FramePixels& p) {
    std::vector<u8> out = {'R', 'G', 'B', 'A'};
    // Low byte first: a width of 640 (0x280) becomes 80 02 00 00.
    for (u32 v : {p.width, p.height, 0u})   // the kit reads back R, G, B, A: no BGRA flag
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
    out.insert(out.end(), p.rgba.begin(), p.rgba.end());
    return out;
}

Isolate parseIsolate(const char* value) {
    if (!value) return Isolate::None;
    static constexpr struct { const char* name; Isolate mode; } kModes[] = {
        {"api", Isolate::Api}, {"quad", Isolate::Quad}, {"apiraw", Isolate::ApiRaw}, {"apiquad", Isolate::ApiQuad}};
    for (const auto& m : kModes)
        if (std::strcmp(value, m.name) == 0) return m.mode;
    return Isolate::None;
}

FrameDumps::FrameDumps()
    : FrameDumps(Kit{[](const std::vector<u8>& b) { aurora::fifo::write_data(b.data(), b.size()); },
                     [] { return aurora::read_frame_pixels(); }}) {}

FrameDumps::FrameDumps(Kit kit) : kit_(std::move(kit)) {
    if (const char* dir = platform::getEnv("ZPR_DUMP_DIR")) folder_ = dir;
    // Negative settings become 0, which for ZPR_DUMP_EVERY means no frame is ever due and for
    // ZPR_DUMP_MAX that no picture is queued.
    every_ = static_cast<u64>(std::max(0L, envLong("ZPR_DUMP_EVERY", 60)));
    from_ = static_cast<u64>(std::max(0L, envLong("ZPR_DUMP_FROM", 0)));
    max_ = static_cast<u64>(std::max(0L, envLong("ZPR_DUMP_MAX", 300)));
    rel_ = envLong("ZPR_DUMP_REL", -1);
    // For these three switches it counts that the variable is set, not its value; even "0" turns
    // them on.
    gxDump_ = platform::getEnv("ZPR_GXDUMP") != nullptr;
    dumpTest_ = platform::getEnv("ZPR_DUMP_TEST") != nullptr;
    dumpQuad_ = platform::getEnv("ZPR_DUMP_QUAD") != nullptr;
    gxFrame_ = envLong("ZPR_GXDUMP_FRAME", -1);
    isolate_ = parseIsolate(platform::getEnv("ZPR_ISOLATE"));
    if (const char* s = platform::getEnv("ZPR_QUAD_STATE")) quadState_ = s;
    const char* raw = platform::getEnv("ZPR_RAW_FILE");
    // The default is the file that the ApiQuad mode writes, so one run's bytes can be replayed by
    // a later ApiRaw run.
    rawFile_ = raw ? raw : "build/apiquad.bin";
}

void FrameDumps::dumpFractionPixels(u64 seen, double fraction) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_t%02d.rgba", static_cast<int>(std::lround(fraction * 10)));
    dumpFramePixels(dumpFileName(folder_, seen, suffix));
}

bool FrameDumps::dumpsFrame(u64 seen) const {
    if (folder_.empty()) return false;
    u64 first = from_;
    if (rel_ >= 0 && rel_ <= 255) {
        const u64 link = g_relLinkFrame[rel_].load(std::memory_order_relaxed);
        if (link == 0) return false;   // relative to a module that has not been linked
        // The frame count starts at 1 on the link frame: linked at 500, ZPR_DUMP_FROM=1 gives 500
        // and 11 gives 510.
        first = link + from_ - 1;
    }
    return isDumpFrame(seen, first, every_);
}

void FrameDumps::frameTaken(const GxFrame& f, u64 seen) {
    if (gxFrame_ < 0 || seen != static_cast<u64>(gxFrame_)) return;
    writeBytes("build/gxframe.bin", f.preamble.data(), f.preamble.size(), f.commands.data(), f.commands.size());
}

// The order matters: isolation replaces the bytes first, a dumped quad frame is emptied next, and
// the test clear goes in front last, so it survives both.
void FrameDumps::beforeWrite(std::vector<u8>& bytes, bool took, u64 seen) {
    switch (isolate_) {
    case Isolate::None: break;
    case Isolate::Api: bytes = apiClearBytes(); break;
    case Isolate::Quad: bytes.clear(); break;
    case Isolate::ApiRaw:
        if (!rawRead_) {
            std::ifstream in(rawFile_, std::ios::binary);   // an absent file gives no bytes
            raw_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            rawRead_ = true;
        }
        bytes = raw_;
        break;
    case Isolate::ApiQuad:
        bytes = apiQuadBytes();
        if (!apiQuadWritten_) writeBytes("build/apiquad.bin", bytes), apiQuadWritten_ = true;
        break;
    }
    // The test quad replaces a dumped frame's content, so no display copy of the game's hides it.
    if (dumpQuad_ && took && dumpsFrame(seen)) bytes.clear();
    if (!dumpTest_) return;
    const std::vector<u8> clear = dumpTestBytes();
    bytes.insert(bytes.begin(), clear.begin(), clear.end());
}

void FrameDumps::afterWrite(const std::vector<u8>& bytes, u64 seen) {
    if (!dumpsFrame(seen)) return;
    if (drawsQuad()) dumpTestQuad();
    dumpFramePixels(dumpFileName(folder_, seen, ".rgba"));
    // These are the pass's own bytes; the test stream went to the kit separately and is not in
    // this file.
    if (gxDump_) writeBytes(dumpFileName(folder_, seen, ".gx"), bytes);
}

void FrameDumps::dumpTestQuad() {
    std::vector<u8> stream;
    if (drawsQuad()) {
        stream = testQuadBytes(quadState_.c_str());
        if (!myQuadWritten_) writeBytes("build/myquad.bin", stream), myQuadWritten_ = true;
    }
    // Added after the quad, so that the copy contains it.
    const std::vector<u8> capture = efbCaptureBytes(s_efbCapture);
    stream.insert(stream.end(), capture.begin(), capture.end());
    kit_.write(stream);
}

void FrameDumps::dumpFramePixels(const std::string& fileName) {
    // With a limit of 300, requests 1 to 300 are queued, 301 logs the notice and later ones are
    // dropped silently.
    if (++requests_ > max_) {
        if (requests_ == max_ + 1)
            logPrintf("[frontend] %u frames dumped: no more this run (ZPR_DUMP_MAX)\n", static_cast<unsigned>(max_));
        return;
    }
    pending_ = fileName;
}

void FrameDumps::afterEndFrame() {
    if (pending_.empty()) return;
    const std::string file = std::move(pending_);
    pending_.clear();
    // A read-back that failed or timed out writes nothing; the next request starts afresh.
    const aurora::FramePixels pixels = kit_.readBack();
    // The product is taken in 64 bits so that large sizes cannot wrap; 640 by 480 needs 1,228,800
    // bytes.
    if (pixels.width == 0 || pixels.rgba.size() != u64{pixels.width} * pixels.height * 4) {
        logPrintf("[frontend] %s: no picture (the read-back failed or took longer than %u ms)\n", file.c_str(),
                  static_cast<unsigned>(aurora::kReadBackWaitMs));
        return;
    }
    writeBytes(file, pictureDumpBytes(pixels));
}

}  // namespace rt
