/*
 * Compresses greedily: at each position prsCompress takes the longest earlier match its limited
 * search finds, or else a literal, and moves past it. It drives a PrsStream, whose commands mix
 * control bits and data bytes in one growing vector. Each command must put out its control bits
 * before its data, and end() must come last.
 */
#include "mkprs/prs_encoder.h"

#include <algorithm>

namespace fixture {

namespace {

constexpr std::size_t kWindow = 8192, kMaxLength = 256, kChainDepth = 128;
// A copy from 8192 back with its length in a byte would have the end word's zero; the
// compressor stays one byte nearer.
constexpr std::size_t kMaxDistance = kWindow - 1;

}  // namespace

// used_ starts at 8, so the first bit creates the first control byte. control_ is an index because
// growing the vector may move its storage.
void PrsStream::bit(unsigned b) {
    if (used_ == 8) {
        control_ = bytes.size();
        bytes.push_back(0);
        used_ = 0;
    }
    bytes[control_] |= std::uint8_t(b << used_++);
}

void PrsStream::literal(std::uint8_t b) {
    bit(1);
    byte(b);
}

void PrsStream::shortCopy(std::size_t distance, std::size_t length) {
    bit(0), bit(0);
    // Length 3 at distance 5 gives the bits 0, 0, 0, 1 and the byte 251.
    bit(unsigned(length - 2) >> 1), bit(unsigned(length - 2) & 1);
    byte(256 - distance);
}

void PrsStream::longCopy(std::size_t distance, std::size_t length) {
    bool inWord = length >= 3 && length <= 9;
    // Distance 100 with length 5 gives 8092 << 3 | 3 = 0xFCE3, stored as E3 FC. Length 20 leaves
    // the low three bits zero and adds the byte 19.
    std::size_t word = (kWindow - distance) << 3 | (inWord ? length - 2 : 0);
    bit(0), bit(1);
    byte(word & 0xFF), byte(word >> 8);
    if (!inWord) byte(length - 1);
}

void PrsStream::end() {
    bit(0), bit(1);
    byte(0), byte(0);
}

std::vector<std::uint8_t> prsCompress(const std::vector<std::uint8_t>& in) {
    PrsStream w;
    // Hash chains over 3-byte prefixes find earlier occurrences, nearest first.
    std::vector<std::int64_t> head(1 << 16, -1), prev(in.size(), -1);
    // Reads three bytes, so i + 2 must be inside the input; insert and the search both check this
    // first.
    auto hash = [&](std::size_t i) { return (in[i] * 0x9E37u ^ in[i + 1] * 0x3B1u ^ in[i + 2]) & 0xFFFF; };
    auto insert = [&](std::size_t i) {
        if (i + 2 >= in.size()) return;
        unsigned h = hash(i);
        prev[i] = head[h];
        head[h] = std::int64_t(i);
    };
    for (std::size_t i = 0; i < in.size();) {
        std::size_t bestLength = 0, bestDistance = 0;
        std::size_t room = std::min(kMaxLength, in.size() - i);
        if (room >= 3) {
            std::size_t depth = 0;
            // Distances grow along a chain, so the first one out of reach ends the search.
            // Different bytes can share a hash, hence the comparison below.
            for (std::int64_t c = head[hash(i)]; c >= 0 && i - c <= kMaxDistance && depth < kChainDepth;
                 c = prev[c], ++depth) {
                std::size_t n = 0;
                while (n < room && in[c + n] == in[i + n]) ++n;
                // The strict test keeps the nearest of equally long matches.
                if (n > bestLength) bestLength = n, bestDistance = i - c;
                if (n == room) break;
            }
        }
        // Two bytes are worth a copy only within the short form's reach.
        if (bestLength < 2 && room >= 2 && i >= 1)
            for (std::size_t d = 1; d <= std::min<std::size_t>(256, i); ++d)
                if (in[i - d] == in[i] && in[i - d + 1] == in[i + 1]) {
                    bestLength = 2, bestDistance = d;
                    break;
                }
        if (bestLength >= 3 || (bestLength == 2 && bestDistance <= 256)) {
            if (bestLength <= 5 && bestDistance <= 256) w.shortCopy(bestDistance, bestLength);
            else w.longCopy(bestDistance, bestLength);
            // Positions inside the copy are indexed too, so later matches can start there.
            for (std::size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            w.literal(in[i]);
            insert(i);
            ++i;
        }
    }
    w.end();
    // A member isn't moved implicitly on return, so without std::move the bytes would be copied.
    return std::move(w.bytes);
}

}  // namespace fixture
