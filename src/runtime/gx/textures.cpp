/*
 * Turns the mirrored BP registers into extension commands for textures, palettes and EFB copies.
 * The translator calls in when an image base, palette load or copy-execute write arrives, and
 * again when a frame's preamble replays the texture bases. Sizes come from the tile tables, and a
 * range that does not fit guest memory is logged and emits nothing. The sizes and addresses are
 * read from g_gxState, so those registers have to be mirrored before the call.
 */
#include "runtime/gx/textures.h"

#include "runtime/core/log.h"
#include "runtime/gx/state.h"

namespace rt {

GxTextureHook g_gxTextureHook = nullptr;

namespace {

constexpr u32 kLogLimit = 8;
// Palettes, textures and copies share this count, so drops of one kind use up the log lines of the
// others.
u32 s_droppedLogs = 0;

struct Tiles {
    u8 width, height, bytes;
};

// Texel formats: I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8, -, C4, C8, C14X2, -, -, -, CMPR, -.
// Formats the console does not have are sized as the largest, so nothing reads past them.
constexpr Tiles kTextureTiles[16] = {{8, 8, 32}, {8, 4, 32}, {8, 4, 32}, {4, 4, 32}, {4, 4, 32}, {4, 4, 32},
                                     {4, 4, 64}, {4, 4, 64}, {8, 8, 32}, {8, 4, 32}, {4, 4, 32}, {4, 4, 64},
                                     {4, 4, 64}, {4, 4, 64}, {8, 8, 32}, {4, 4, 64}};
// EFB copy formats by the copy register's format field: R4, R8, RA4, RA8, RGB565, RGB5A3,
// RGBA8, A8, R8, G8, B8, RG8, GB8, then unused ones.
constexpr Tiles kCopyTiles[16] = {{8, 8, 32}, {8, 4, 32}, {8, 4, 32}, {4, 4, 32}, {4, 4, 32}, {4, 4, 32},
                                  {4, 4, 64}, {8, 4, 32}, {8, 4, 32}, {8, 4, 32}, {8, 4, 32}, {4, 4, 32},
                                  {4, 4, 32}, {4, 4, 64}, {4, 4, 64}, {4, 4, 64}};

// Partial tiles count as whole ones: 10 by 5 texels in 8 by 4 tiles of 32 bytes take 2 * 2 * 32 =
// 128 bytes. The first factor is u64 so that the product is computed in 64 bits.
u64 tiledBytes(const Tiles& t, u32 width, u32 height) {
    return u64{(width + t.width - 1) / t.width} * ((height + t.height - 1) / t.height) * t.bytes;
}

// Map m's register among the two banks (0x..+m for maps 0-3, 0x..+0x20+m-4 for 4-7).
u32 mapRegister(u32 first, unsigned map) { return map < 4 ? first + map : first + 0x20 + map - 4; }

void logDropped(const char* what, u32 address, u64 bytes) {
    if (gxLogAllowed(s_droppedLogs, kLogLimit))
        logPrintf("[gx] %s at %08X (%llu bytes) passes the end of guest memory; dropped\n", what, address,
                  static_cast<unsigned long long>(bytes));
}

}  // namespace

u64 gxTextureBytes(u32 format, u32 width, u32 height, bool mipmaps) {
    const Tiles& t = kTextureTiles[format & 15];
    u64 bytes = tiledBytes(t, width, height);
    // The 1 by 1 level is still added, and small levels cost a full tile each: a 4 by 4 RGB565
    // texture takes 32 + 32 + 32 = 96 bytes.
    while (mipmaps && (width > 1 || height > 1)) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        bytes += tiledBytes(t, width, height);
    }
    return bytes;
}

// Positions 512-767 give slots 0-15 and 768-1023 give 16-19: 544 is slot 2, 832 is slot 17.
// Anything lower falls to slot 0.
u32 gxPaletteIndex(u32 position) {
    if (position >= 768) return 16 + (position - 768) / 64;
    if (position >= 512) return (position - 512) / 16;
    return 0;
}

void gxEmitTlut(u32 index, u32 format) {
    if (index >= kGxPalettes) return;
    const GxPalette& pal = g_gxState.palettes[index];
    if (!pal.entries) return;
    const u32 address = pal.address & kHostMemMask;
    if (!gxFitsGuest(address, u64{pal.entries} * 2)) return logDropped("palette", pal.address, u64{pal.entries} * 2);
    // The reserved size has to equal the bytes put below: index, host address, format, entry count
    // and two zero words.
    u8* p = gxEmitExtension(0x31, 1 + 8 + 4 + 2 + 4 + 4);
    p = gxPut64(gxPut8(p, index), gxHostAddress(g_mem + address));
    gxPut32(gxPut32(gxPut16(gxPut32(p, format), pal.entries), 0), 0);
}

void gxLoadTexture(unsigned map, u32 base) {
    const GxState& s = g_gxState;
    const u32 image = s.bp[mapRegister(0x88, map)];
    const u32 lod = s.bp[mapRegister(0x84, map)];
    const u32 tlut = s.bp[mapRegister(0x98, map)];
    const u32 width = (image & 0x3FF) + 1, height = ((image >> 10) & 0x3FF) + 1, format = (image >> 20) & 0xF;
    const u32 palette = gxPaletteIndex(tlut & 0x3FF);
    const bool mipmaps = (lod >> 8) & 0xFF;
    // tlutLoad emits a palette with format 1; the map's own register holds the format to use, so
    // the palette is sent again before the texture that names it.
    if (format >= 8 && format <= 10) gxEmitTlut(palette, (tlut >> 10) & 3);

    const u32 address = (base << 5) & 0x1FFFFFE0;
    // The hook is asked before the bounds check, so replacement texels are used even where the
    // guest range would be dropped.
    const void* texels = g_gxTextureHook ? g_gxTextureHook(0x80000000 | address, format, width, height) : nullptr;
    if (!texels) {
        const u64 bytes = gxTextureBytes(format, width, height, mipmaps);
        if (!gxFitsGuest(address, bytes)) return logDropped("texture", address, bytes);
        texels = g_mem + (address & kHostMemMask);
    }
    u8* p = gxEmitExtension(0x30, 1 + 8 + 4 + 4 + 4 + 4 + 1 + 4 + 4);
    p = gxPut32(gxPut32(gxPut32(gxPut64(gxPut8(p, map), gxHostAddress(texels)), width), height), format);
    gxPut32(gxPut32(gxPut8(gxPut32(p, palette), mipmaps), 0), 0);
}

bool gxEmitEfbCopy(u32 copy) {
    GxState& s = g_gxState;
    const u32 corner = s.bp[0x49], size = s.bp[0x4A];
    const u32 x = corner & 0x3FF, y = (corner >> 10) & 0x3FF;
    const u32 width = (size & 0x3FF) + 1, height = ((size >> 10) & 0x3FF) + 1;
    const u32 half = (copy >> 9) & 1;
    // The field's lowest bit is the format's top bit: 12 becomes 6 (RGBA8), 1 becomes 8.
    const u32 field = (copy >> 3) & 0xF, real = field >> 1 | (field & 1) << 3;
    const bool intensity = (copy >> 15) & 1;
    // The kit's texture formats: the intensity and colour formats as they are, the other
    // single-channel ones as copy formats (0x20 or-ed in).
    const u32 format = intensity || (real >= 4 && real <= 6) ? real : 0x20 | real;
    // Halving rounds up: 641 becomes 321. With half 0 the size stays as it is.
    const u32 destWidth = (width + half) >> half, destHeight = (height + half) >> half;
    const u32 dest = s.bp[0x4B] << 5;
    const u64 bytes = tiledBytes(kCopyTiles[real], destWidth, destHeight);
    // Checked before anything is emitted, because on false efbCopyExecute also leaves out the
    // copy-execute write.
    if (!gxFitsGuest(dest, bytes)) {
        logDropped("EFB copy", dest, bytes);
        return false;
    }
    gxPut32(gxPut32(gxPut32(gxPut32(gxEmitExtension(0x35, 16), x), y), width), height);
    gxPut8(gxPut32(gxPut32(gxPut32(gxEmitExtension(0x36, 13), destWidth), destHeight), format), half);
    gxPut64(gxEmitExtension(0x37, 8), gxHostAddress(g_mem + (dest & kHostMemMask)));
    // Kept unmasked: gxIsCopyDestination finds only this exact address, until gxOpenFrame clears
    // the set.
    s.copyDestinations.insert(dest);
    return true;
}

}  // namespace rt
