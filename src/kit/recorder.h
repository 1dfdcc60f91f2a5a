// The kit's record of the GX bytes it receives, for tests (AURORA_TEST_RECORD names the file):
// each frame's bytes, followed by the contents of every vertex-array snapshot they point at,
// read while the frame is held, so a record shows what the kit could draw from.
#pragma once
#include <cstddef>
#include <cstdint>

namespace aurora::recorder {

// Record layout, all little-endian: per write, u32 byte count and the bytes, then u32 array
// count and per array u32 size and its bytes, in the order of their commands.
void frameBytes(const std::uint8_t* data, std::size_t size);

}  // namespace aurora::recorder
