// What the GX translator's tests share: guest memory, feeding the translator, closing a
// frame, and the kit's reading of the frame's bytes into one line per command, with every
// host address checked against the frame's blocks and guest memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/gx_encoder.h"
#include "kit/gx_stream.h"
#include "runtime/gx/frame.h"
#include "runtime/gx/textures.h"
#include "runtime/gx/translator.h"

namespace gxtest {

using rt::u8;
using rt::u16;
using rt::u32;
using rt::u64;
using Bytes = std::vector<u8>;
using aurora::gx::Encoder;

std::string hex(const u8* p, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
std::string hex64(u64 v);
inline std::string hostHex(const void* p) { return hex64(reinterpret_cast<std::uintptr_t>(p)); }

// Reads a frame's bytes with the kit's reader: one line per command, host addresses shown
// as guest offsets or snapshot contents. Addresses outside the frame's blocks and guest
// memory are faults.
struct Decoded {
    std::vector<std::string> lines;
    std::vector<std::string> faults;
    std::string text() const;
};
// `before` (a preamble) is read first for the vertex formats it sets, and not shown.
Decoded decode(const Bytes& bytes, const std::vector<rt::GxBlock>& blocks, const Bytes& before = {});
// A frame's commands after its preamble.
inline Decoded decode(const rt::GxFrame& f) { return decode(f.commands, f.blocks, f.preamble); }

// The widescreen-mode command the first draw of a pass puts before itself: 3D for a draw
// through an ordinary matrix, as every draw is with XF memory left at zero.
inline Encoder& wide3D(Encoder& e) { return e.u8(0x50).u16(0x61).u8(4); }
inline const std::string kWide3D = "50006104";

// A guest store of the value's low size bytes to the write-gather pipe, as translated code
// makes it; sizes other than 1, 2 and 4 go to the pipe's handler as one write.
void pipeStore(u32 value, size_t size, u32 address = 0xCC008000);

class GxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void putBytes(u32 address, const Bytes& bytes) { std::memcpy(rt::g_mem + (address & 0x1FFFFFF), bytes.data(), bytes.size()); }
    static void put32(u32 address, u32 v) { putBytes(address, {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}); }
    static void putFloat(u32 address, float v) { u32 b; std::memcpy(&b, &v, 4); put32(address, b); }

    // Feeds the encoder's bytes as guest stores of `chunk` bytes to the pipe (0: all at once).
    static void feed(const Encoder& e, size_t chunk = 0);
    // Ends the frame: its preamble, commands, records and blocks; `preamble` receives the
    // next one's.
    rt::GxFrame endFrame();
    // The commands fed since the frame began, without its leading pass marker.
    static Bytes output();
    // Hex of the commands fed since the frame began, without its leading pass marker.
    static std::string outputHex() { return hex(output()); }

    Bytes preamble;
};

}  // namespace gxtest
