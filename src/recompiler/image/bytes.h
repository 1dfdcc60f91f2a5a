// Big-endian reads of the program files; callers check the bounds first.
#pragma once
#include <vector>

#include "recompiler/program.h"

namespace zprrc {

inline u32 be32At(const std::vector<u8>& b, u64 at) {
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
}

inline u32 be16At(const std::vector<u8>& b, u64 at) { return u32(b[at]) << 8 | b[at + 1]; }

}  // namespace zprrc
