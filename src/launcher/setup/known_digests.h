// The SHA-1 digests of the known good dump of the game's disc and of the game's program on it
// (40 lowercase hexadecimal digits each). They are game data this repository does not carry:
// the build sets them (ZPRX_KNOWN_DISC_SHA1, ZPRX_KNOWN_PROGRAM_SHA1) and they are empty
// otherwise.
#pragma once

namespace launcher {

inline constexpr char kKnownDiscSha1[] = ZPRX_KNOWN_DISC_SHA1;
inline constexpr char kKnownProgramSha1[] = ZPRX_KNOWN_PROGRAM_SHA1;

}  // namespace launcher
