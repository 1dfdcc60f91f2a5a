// PRS, the game's LZ compression: control bits least significant first, interleaved with
// literal bytes and back-reference data.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace rt {

inline constexpr std::uint64_t kPrsNoLimit = ~std::uint64_t(0);
// No output grows past this, whatever limit the caller passes: a crafted stream of long runs
// would otherwise expand a small file without bound.
inline constexpr std::uint64_t kPrsOutputCap = std::uint64_t(64) << 20;

// The unpacked bytes, as far as the stream decodes. Decoding stops before the first command
// that starts with at least maxOutput bytes out (so the last command may pass it), at the
// end word, at a copy reaching before the start, or when the input runs out.
std::vector<std::uint8_t> prsDecompress(std::span<const std::uint8_t> input, std::uint64_t maxOutput = kPrsNoLimit);

}  // namespace rt
