// The GX state the renderer keeps from the stream: mirrors of the CP, XF and BP registers
// and what the kit's extension commands gave (array bases, textures, palettes, copies).
#pragma once
#include <cstdint>
#include <cstring>

namespace aurora::gl {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 bits(u32 v, unsigned lo, unsigned n) { return (v >> lo) & ((1u << n) - 1); }
inline u32 be16(const u8* p) { return u32{p[0]} << 8 | p[1]; }
inline u32 be32(const u8* p) { return be16(p) << 16 | be16(p + 2); }
inline u64 be64(const u8* p) { return u64{be32(p)} << 32 | be32(p + 4); }
inline float asFloat(u32 v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

inline constexpr u32 kXfWords = 0x1058;

// CP registers.
inline constexpr u8 kCpMatrixIndexA = 0x30, kCpMatrixIndexB = 0x40, kCpVcdLo = 0x50, kCpVcdHi = 0x60,
                    kCpVatA = 0x70, kCpVatB = 0x80, kCpVatC = 0x90, kCpStride = 0xB0;
// XF addresses.
inline constexpr u32 kXfNormalMatrices = 0x400, kXfLights = 0x600, kXfColourChannels = 0x1009,
                     kXfAmbient = 0x100A, kXfMaterial = 0x100C, kXfChannelControl = 0x100E,
                     kXfViewport = 0x101A, kXfProjection = 0x1020, kXfTexGenCount = 0x103F, kXfTexGen = 0x1040,
                     kXfPostMatrices = 0x500, kXfDualTexture = 0x1012, kXfPostTexGen = 0x1050;
// BP registers.
enum Bp : u8 {
    kBpGenMode = 0x00,
    kBpIndMtx = 0x06,       // 0x06-0x0E: three 2x3 matrices, three words each
    kBpIndCmd = 0x10,       // 0x10-0x1F: per TEV stage
    kBpScissorTl = 0x20,
    kBpScissorBr = 0x21,
    kBpLinePointSize = 0x22,
    kBpIndTexScale0 = 0x25,
    kBpIndTexScale1 = 0x26,
    kBpTevOrder = 0x28,     // 0x28-0x2F
    kBpZMode = 0x40,
    kBpBlendMode = 0x41,
    kBpConstantAlpha = 0x42,
    kBpPeControl = 0x43,
    kBpCopySrcTl = 0x49,
    kBpCopySrcSize = 0x4A,
    kBpClearAr = 0x4F,
    kBpClearGb = 0x50,
    kBpClearZ = 0x51,
    kBpCopyExecute = 0x52,
    kBpScissorOffset = 0x59,
    kBpTexMode0 = 0x80,     // maps 0-3; 0xA0 for maps 4-7
    kBpTexMode1 = 0x84,     // 0xA4 for maps 4-7
    kBpIndTexOrder = 0x27,
    kBpTevColourEnv = 0xC0, // 0xC0 + 2 stage; alpha env at + 1
    kBpTevRegister = 0xE0,  // 0xE0 + 2 i: red/alpha, + 1: blue/green
    kBpFogA = 0xEE,
    kBpFogB = 0xEF,
    kBpFogBShift = 0xF0,
    kBpFogC = 0xF1,
    kBpFogColour = 0xF2,
    kBpAlphaCompare = 0xF3,
    kBpZTexBias = 0xF4,
    kBpZTexMode = 0xF5,
    kBpKonstSelect = 0xF6,  // 0xF6-0xFD
    kBpMask = 0xFE,
};

// The PE control register's pixel format that makes EFB copies take the depth.
inline constexpr u32 kPixelFormatZ24 = 3;

inline constexpr unsigned kArrays = 12;   // position, normal, two colours, eight texture coordinates
inline constexpr unsigned kMaps = 8;
inline constexpr unsigned kPalettes = 20;

struct HostArray {
    const u8* data = nullptr;
    u32 size = 0;
};

struct TextureLoad {
    const u8* data = nullptr;
    u32 width = 0, height = 0, format = 0, palette = 0;
    bool mipmaps = false;
};

struct PaletteLoad {
    const u8* data = nullptr;
    u32 format = 0, entries = 0;
};

struct CopySetup {
    u32 x = 0, y = 0, width = 0, height = 0;
    u32 dstWidth = 0, dstHeight = 0, dstFormat = 0;
    bool half = false;
    const u8* dst = nullptr;
};

struct GxState {
    u32 cp[256] = {};
    u32 xf[kXfWords] = {};
    u32 bp[256] = {};
    u32 bpMask = 0xFFFFFF;
    HostArray arrays[kArrays];
    TextureLoad maps[kMaps];
    PaletteLoad palettes[kPalettes];
    CopySetup copy;
    bool screenPass = true;   // pass marker: draws go to the screen (1) or an off-screen copy (0)
    u8 widescreenMode = 0;

    float xff(u32 address) const { return asFloat(xf[address]); }
    u32 texMode0(unsigned map) const { return bp[(map < 4 ? kBpTexMode0 : 0xA0) + (map & 3)]; }
    u32 texMode1(unsigned map) const { return bp[(map < 4 ? kBpTexMode1 : 0xA4) + (map & 3)]; }
};

}  // namespace aurora::gl
