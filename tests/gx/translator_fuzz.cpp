// The GX translator on arbitrary command bytes over arbitrary guest memory: no crash, no
// sanitizer report, no read or write outside the 32 MiB guest buffer, no hang. Every host
// address the frame's bytes carry is read over its whole range, as the kit would.
//
// Input: byte 0 picks the piece size of the pipe writes (1, 2, 4, or all at once), bytes
// 1-4 a guest offset and bytes 5-6 a length: that many following bytes are copied into
// guest memory there (wrapping at its end); the rest is the command stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/gx_stream.h"
#include "runtime/core/irq.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/state.h"
#include "runtime/gx/textures.h"
#include "runtime/gx/translator.h"

namespace {

using rt::u8;
using rt::u32;

constexpr u32 kPipe = 0xCC008000;
constexpr rt::u64 kListBudget = 64 * 1024;

// Exactly the guest buffer, without the guard tail, so the sanitizer sees any byte past it.
u8* guestMemory() {
    static u8* mem = [] {
        u8* m = new u8[rt::kHostMemSize]();
        rt::g_mem = m;
        return m;
    }();
    return mem;
}

u32 be(const u8* p, int n) {
    u32 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Touches every byte an extension command points at.
class Toucher final : public aurora::gx::StreamSink {
public:
    void extension(std::uint16_t op, std::span<const u8> p) override {
        auto address = [&p](size_t at) {
            return reinterpret_cast<const u8*>(static_cast<std::uintptr_t>(std::uint64_t{be(&p[at], 4)} << 32 | be(&p[at + 4], 4)));
        };
        if (op >= 0x10 && op < 0x1C) touch(address(0), be(&p[8], 4));
        if (op == 0x31) touch(address(1), std::size_t{be(&p[13], 2)} * 2);
        if (op == 0x30) touch(address(1), rt::gxTextureBytes(be(&p[17], 4), be(&p[9], 4), be(&p[13], 4), p[25]));
    }
    u8 sum = 0;

private:
    void touch(const u8* q, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) sum = static_cast<u8>(sum + q[i]);
    }
};

void check(const std::vector<u8>& bytes) {
    aurora::gx::VertexFormat format;
    Toucher t;
    aurora::gx::readStream(bytes, format, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    u8* mem = guestMemory();
    if (size < 7) return 0;
    // A frame of its own with a smaller display-list budget than a game's: lists of zeroed
    // memory expand to one NOP a byte, and a game's 64 MiB would take the whole run.
    rt::g_gxState.listBytesLeft = kListBudget;
    const size_t piece = std::size_t{1} << (data[0] & 3);   // 1, 2, 4; 8 means all at once
    const u32 at = be(data + 1, 4) & rt::kHostMemMask;
    const size_t blob = std::min<size_t>(be(data + 5, 2), size - 7);
    for (size_t i = 0; i < blob; ++i) mem[(at + i) & rt::kHostMemMask] = data[7 + i];
    const u8* commands = data + 7 + blob;
    const size_t n = size - 7 - blob;

    if (piece == 8) {
        rt::gxTranslate(commands, n);
    } else {
        for (size_t i = 0; i < n; i += piece) {
            size_t k = std::min(piece, n - i);
            // Guest stores to the pipe, as translated code makes them; a short tail bytewise.
            if (k == 4) rt::wr32(kPipe, be(commands + i, 4));
            else if (k == 2) rt::wr16(kPipe, be(commands + i, 2));
            else
                for (size_t j = 0; j < k; ++j) rt::wr8(kPipe, commands[i + j]);
        }
    }

    rt::GxFrame frame, next;
    rt::gxCloseFrame(frame);
    rt::gxOpenFrame(next);
    rt::gxFifoFrameEnded();
    check(frame.commands);
    check(next.preamble);
    rt::sched::g_interrupts.clear();
    for (size_t i = 0; i < blob; ++i) mem[(at + i) & rt::kHostMemMask] = 0;
    return 0;
}
