// Mod code's reads and writes of the PC executable (Host::read and Host::write): described
// variables live in their GameCube copies, every other written byte is kept for translation.
#pragma once
#include <optional>

#include "modhost/bridge/pcmap.h"

namespace mh {

// The key of a REL variable's byte in Host::relDataBytes: module << 40 | section << 32 | the
// byte's offset in its section (modulo 2^32). None for a place of the main program or of a
// module or section the runtime cannot have.
std::optional<u64> relDataKey(const GameCubePlace& place, u32 byteInVariable);

// Where byte x of variable d lies in its GameCube copy, counted from the copy's start: the
// byte order is reversed within each element.
inline u32 gameCubeByteOffset(const DataMap& d, u32 x) {
    const u32 o = x - d.pc, k = o % d.elem;
    return o - k + (d.elem - 1 - k);
}

}  // namespace mh
