// GX translator throughput (not a test): a heavy synthetic frame of 30,000 draws, each after
// a position-matrix load, with 16-bit indexed positions, direct colours and 8-bit indexed
// texture coordinates, translated whole and through the write-gather pipe 4 bytes at a time:
// by the runtime's guest stores (rt::wr32) and by a recompiled guest function in a game module
// (the path a game's stores take).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/gx_encoder.h"
#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/core/game.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/translator.h"

namespace {

constexpr int kDraws = 30000;
constexpr int kVertices = 16;
constexpr int kRuns = 15;
constexpr rt::u32 kPipe = 0xCC008000;
constexpr int kLongDrawVertices = 65535;

using aurora::gx::Encoder;

Encoder heavyFrame() {
    Encoder e;
    e.cp(0x50, 3u << 9 | 1u << 13).cp(0x60, 2u).cp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14 | 1u << 21 | 4u << 22);
    e.cp(0xA0, 0x00100000).cp(0xB0, 12).cp(0xA4, 0x00200000).cp(0xB4, 8);
    e.bp(0x00, 0x10).bp(0x40, 0x17);
    for (int d = 0; d < kDraws; ++d) {
        e.xf(0, {0x3F800000, 0, 0, static_cast<std::uint32_t>(d), 0, 0x3F800000, 0, 0, 0, 0, 0x3F800000, 0});
        e.begin(aurora::gx::kTriangleStrip, 0, kVertices);
        for (int v = 0; v < kVertices; ++v)
            e.u16(static_cast<std::uint32_t>((d * 7 + v) % 4000)).u32(0xFF8040FF).u8(static_cast<std::uint32_t>(v * 3));
    }
    return e;
}

// One draw of the most vertices a draw holds: its words append to the pipe until the last,
// which has the draw parsed, so its time less the draw's translation is the pipe stores' own.
Encoder longDraw() {
    Encoder e;
    e.begin(aurora::gx::kTriangleStrip, 0, kLongDrawVertices);
    for (int v = 0; v < kLongDrawVertices; ++v)
        e.u16(static_cast<std::uint32_t>(v % 4000)).u32(0xFF8040FF).u8(static_cast<std::uint32_t>(v * 3));
    return e;
}

// Guest stores of the bytes, four at a time, to the pipe or to guest memory from `address` on,
// in a loop over pointers whose own cost is two instructions a store.
void storeWords(const std::vector<rt::u8>& b, rt::u32 address) {
    const rt::u8* const words = b.data() + (b.size() & ~size_t{3});
    const rt::u8* p = b.data();
    if (address == kPipe) {
        for (; p < words; p += 4) rt::wr32(kPipe, rt::guestWord(p));
        for (; p < b.data() + b.size(); ++p) rt::wr8(kPipe, *p);
    } else {
        for (rt::u32 a = address; p < words; p += 4, a += 4) rt::wr32(a, rt::guestWord(p));
    }
}

// The recompiled guest function pipeWords(words, count) of gx_bench_guest.c.
struct GuestPipe {
    rt::GuestFn fn = nullptr;
    rt::u32 addr = 0;

    bool load() {
        void* lib = platform::loadLibrary(GX_BENCH_MODULE);
        auto entry = lib ? reinterpret_cast<rt::GameModule* (*)()>(platform::findFunction(lib, rt::kModuleEntry)) : nullptr;
        if (!entry || !rt::acceptGameModule(entry())) return false;
        rt::setModuleMem();
        const rt::GameModule& m = *rt::g_game;
        for (rt::u32 i = 0; i < m.dolNameCount; ++i)
            if (std::strcmp(m.dolNames[i].name, "pipeWords") == 0) addr = m.dolNames[i].addr;
        for (rt::u32 i = 0; i < m.dolFuncCount; ++i)
            if (m.dolFuncs[i].addr == addr) fn = m.dolFuncs[i].fn;
        return fn != nullptr;
    }
    // The bytes' words from guest memory at `words` (the bytes placed there before), then
    // the bytes past the last word.
    void store(const std::vector<rt::u8>& b, rt::u32 words) const {
        rt::Ctx c;
        c.r[1] = kStack;
        c.r[3] = words;
        c.r[4] = static_cast<rt::u32>(b.size() / 4);
        fn(c);
        for (size_t at = b.size() & ~size_t{3}; at < b.size(); ++at) rt::wr8(kPipe, b[at]);
    }
    static rt::u32 place(const std::vector<rt::u8>& b, rt::u32 address) {
        std::memcpy(rt::hostp(address), b.data(), b.size());
        return address;
    }
    static constexpr rt::u32 kStack = 0x80300000;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename F>
double best(F&& translate) {
    double fastest = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        auto t = std::chrono::steady_clock::now();
        translate();
        double s = seconds(std::chrono::steady_clock::now() - t);
        rt::GxFrame frame, next;
        rt::gxCloseFrame(frame);
        rt::gxOpenFrame(next);
        fastest = std::min(fastest, s);
    }
    return fastest;
}

}  // namespace

int main() {
    rt::g_mem = rt::mapGuestMemory();   // as the runtime maps it: guest stores need its mirrors
    if (!rt::g_mem) return 1;
    // The GP and CPU FIFOs at one buffer, as the game sets them: every pipe write checks them.
    rt::gxSetCpFifoBase(0x20, 0x0000);
    rt::gxSetCpFifoBase(0x22, 0x0040);
    rt::hwWrite16(0x300C, 0x0040);
    rt::hwWrite16(0x300E, 0x0000);
    const Encoder frame = heavyFrame();
    const std::vector<rt::u8>& b = frame.bytes;
    const double mb = static_cast<double>(b.size()) / 1e6;

    GuestPipe guest;
    if (!guest.load()) {
        std::fprintf(stderr, "bench_gx: cannot load %s\n", GX_BENCH_MODULE);
        return 1;
    }

    const double whole = best([&b] { rt::gxTranslate(b.data(), b.size()); });
    const double piped = best([&b] { storeWords(b, kPipe); });
    const rt::u32 frameWords = GuestPipe::place(b, 0x80400000);
    const double guestPiped = best([&] { guest.store(b, frameWords); });
    const Encoder draw = longDraw();
    const double stores = static_cast<double>(draw.bytes.size() / 4);
    const double drawPiped = best([&draw] { storeWords(draw.bytes, kPipe); });
    const rt::u32 drawWords = GuestPipe::place(draw.bytes, 0x80C00000);
    const double drawGuestPiped = best([&] { guest.store(draw.bytes, drawWords); });
    const double drawStored = best([&draw] { storeWords(draw.bytes, 0x80100000); });
    const double drawWhole = best([&draw] { rt::gxTranslate(draw.bytes.data(), draw.bytes.size()); });
    std::printf("frame: %.2f MB, %d draws of %d vertices, each after a 12-word matrix load\n", mb, kDraws, kVertices);
    std::printf("translated whole:       %7.0f MB/s, %6.1f ns per draw, %.3f ms per frame\n", mb / whole,
                whole * 1e9 / kDraws, whole * 1e3);
    std::printf("through the pipe (4 B): %7.0f MB/s, %6.1f ns per draw, %.3f ms per frame\n", mb / piped,
                piped * 1e9 / kDraws, piped * 1e3);
    std::printf("recompiled guest stores: %6.0f MB/s, %6.1f ns per draw, %.3f ms per frame\n", mb / guestPiped,
                guestPiped * 1e9 / kDraws, guestPiped * 1e3);
    // The pipe's figures less the draw's translation, which its last store runs.
    std::printf("one draw of %d vertices in 4-byte stores, its translation (%.3f ms) left out: %.2f ns a store to the "
                "pipe (%.2f recompiled), %.2f ns to memory\n",
                kLongDrawVertices, drawWhole * 1e3, (drawPiped - drawWhole) * 1e9 / stores,
                (drawGuestPiped - drawWhole) * 1e9 / stores, drawStored * 1e9 / stores);
    return 0;
}
