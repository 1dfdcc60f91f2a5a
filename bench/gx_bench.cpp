// GX translator throughput (not a test): a heavy synthetic frame of 30,000 draws, each after
// a position-matrix load, with 16-bit indexed positions, direct colours and 8-bit indexed
// texture coordinates, translated whole and through the write-gather pipe 4 bytes at a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "kit/gx_encoder.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/translator.h"

namespace {

constexpr int kDraws = 30000;
constexpr int kVertices = 16;
constexpr int kRuns = 15;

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
    static std::vector<rt::u8> memory(rt::kHostMemSize + 4096);
    rt::g_mem = memory.data();
    // The GP and CPU FIFOs at one buffer, as the game sets them: every pipe write checks them.
    rt::gxSetCpFifoBase(0x20, 0x0000);
    rt::gxSetCpFifoBase(0x22, 0x0040);
    rt::hwWrite16(0x300C, 0x0040);
    rt::hwWrite16(0x300E, 0x0000);
    const Encoder frame = heavyFrame();
    const std::vector<rt::u8>& b = frame.bytes;
    const double mb = static_cast<double>(b.size()) / 1e6;

    const double whole = best([&b] { rt::gxTranslate(b.data(), b.size()); });
    const double piped = best([&b] {
        size_t at = 0;
        for (; at + 4 <= b.size(); at += 4)
            rt::gxFifoWrite(static_cast<rt::u32>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3], 4);
        for (; at < b.size(); ++at) rt::gxFifoWrite(b[at], 1);
    });
    std::printf("frame: %.2f MB, %d draws of %d vertices, each after a 12-word matrix load\n", mb, kDraws, kVertices);
    std::printf("translated whole:       %7.0f MB/s, %6.1f ns per draw, %.3f ms per frame\n", mb / whole,
                whole * 1e9 / kDraws, whole * 1e3);
    std::printf("through the pipe (4 B): %7.0f MB/s, %6.1f ns per draw, %.3f ms per frame\n", mb / piped,
                piped * 1e9 / kDraws, piped * 1e3);
    return 0;
}
