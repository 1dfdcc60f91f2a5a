// The SHA-1 compression function over a run of whole blocks: the portable form, and the
// x86 SHA extensions where the processor has them. Both give the same chaining words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace launcher {

using Sha1BlocksFn = void (*)(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);

void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
// Null when the processor lacks the instructions.
Sha1BlocksFn sha1BlocksAccelerated();
// The fastest of the two on this processor.
Sha1BlocksFn sha1Blocks();

}  // namespace launcher
