// Textures, palettes and EFB copies for the kit: extension commands carrying host
// addresses inside guest memory, each checked to lie wholly inside the 32 MiB buffer.
#pragma once
#include "ctx.h"

namespace rt {

// The texture-load hook: called with the texture's cached guest address (0x80000000 or-ed
// with the physical one), texel format, width and height; returns replacement texels in the
// same format and size, or null to keep the game's.
using GxTextureHook = const void* (*)(u32 guestAddress, u32 format, u32 width, u32 height);
extern GxTextureHook g_gxTextureHook;

// Bytes of a texture of that format and size (with its mipmaps down to 1 by 1 when asked).
u64 gxTextureBytes(u32 format, u32 width, u32 height, bool mipmaps);

// The texture of map 0..7 whose image base register holds `base`.
void gxLoadTexture(unsigned map, u32 base);
// The palette in TMEM slot `index` (0..19) in that palette format.
void gxEmitTlut(u32 index, u32 format);
// The palette slot of a TMEM position (in 512-byte units).
u32 gxPaletteIndex(u32 tmemPosition);
// The copy of the EFB to a texture that copy-execute data `copy` starts: the three copy
// commands, or nothing (false) when the destination would pass the end of guest memory.
bool gxEmitEfbCopy(u32 copy);

}  // namespace rt
