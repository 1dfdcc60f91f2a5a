// SHA-1 (FIPS 180-4) giving 40 lowercase hexadecimal digits. Whole blocks are hashed straight
// from the caller's memory; only partial blocks at either end pass through the buffer.
#pragma once
#include <cstdint>
#include <string>

namespace launcher {

struct Sha1 {
    std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint8_t buffer[64] = {};
    std::uint64_t buffered = 0;   // bytes of buffer in use, 0 to 63 between calls
    std::uint64_t total = 0;      // bytes fed so far

    void update(const void* bytes, std::uint64_t count);
    // The compression function on one 64-byte block.
    void block(const std::uint8_t* data);
    // Finishes the digest; the record is not fed again afterwards.
    std::string hexDigest();
};

}  // namespace launcher
