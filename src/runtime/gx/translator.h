// The GX command translator: splits the game's command stream into commands, mirrors the
// CP, XF and BP registers, expands display-list calls, turns what the kit cannot take
// (array bases, indexed XF loads, textures, palettes, EFB copies) into its extension
// commands and appends the result to the frame being built. Game thread only.
#pragma once
#include <cstddef>

#include "runtime/gx/frame.h"

namespace rt {

// Stream bytes for the translator, parsed once enough arrived for the command at the end.
void gxTranslate(const u8* bytes, size_t size);
// Forgets the bytes not parsed yet (the frame they belong to was cut).
void gxDropUnparsed();

// One pipe write: the value's low size (1, 2 or 4) bytes, most significant first. Then the
// write-gather pipe's fast path opens (GxPipe in ctx.h) while the frame is below its bound:
// guest stores append straight to the input until the store that completes the command
// waiting for bytes (with none waiting, every store takes gxFifoWrite).
void gxPipeWrite(u32 value, u32 size);
// The open pipe's store that reached its wake appended the input up to `end` (GxPipe::reached):
// the same as that store's pipe write.
void gxPipeReached(u8* end);
// Takes back what the stores appended and closes it: every pipe write goes through gxFifoWrite.
void gxPipeClose();

// One command at the start of the bytes; the bytes consumed, 0 when it is incomplete.
size_t gxParseCommand(const u8* bytes, size_t size, int depth);
// Commands one after another until one is incomplete; the bytes consumed.
size_t gxParseRun(const u8* bytes, size_t size, int depth);

// A CP register write (0x08 commands) and a BP write (0x61, register << 24 | data).
void gxMirrorCp(u8 reg, u32 value);
void gxLoadBp(u32 value);

// Emits a pass marker: the following draws go to the screen unless an EFB copy of less than
// the screen's size follows them.
void gxPassMarker();

// At a frame end: the frame takes the commands, records and snapshot blocks.
void gxCloseFrame(GxFrame& frame);
// Opens the next frame: its preamble replays the mirrored state, per-frame state restarts
// and a pass marker begins its commands.
void gxOpenFrame(GxFrame& frame);
// The preamble alone.
void gxNewFrame(GxFrame& frame);

// The mirrors, as the game set them.
u32 gxCpRegister(u8 reg);
u32 gxXfWord(u32 address);
u32 gxBpRegister(u8 reg);
// Whether an EFB copy of this frame went to that guest address.
bool gxIsCopyDestination(u32 address);

// PE interrupt services: set the finish (0x8) and token (0x4) bits of the PE status register.
void gxOnFinish();
void gxOnToken();

}  // namespace rt
