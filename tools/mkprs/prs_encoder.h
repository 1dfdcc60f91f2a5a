// PRS streams for test fixtures: a writer of single commands, and a compressor that picks
// them (literals, short copies of 2 to 5 bytes up to 256 back, long copies of up to 256 bytes
// up to 8192 back), ending with the end word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

class PrsStream {
public:
    void literal(std::uint8_t b);
    void shortCopy(std::size_t distance, std::size_t length);   // distance 1..256, length 2..5
    // Distance 1..8192; lengths 3..9 go in the word, the others (1..256) in a byte after it
    // (then from at most 8191 back: 8192 would make the end word).
    void longCopy(std::size_t distance, std::size_t length);
    void end();

    std::vector<std::uint8_t> bytes;

private:
    // Control bits fill a byte least significant first; a new control byte is placed at the
    // current end of the stream when the last one is full, also in the middle of a command.
    void bit(unsigned b);
    void byte(std::size_t b) { bytes.push_back(std::uint8_t(b)); }

    std::size_t control_ = 0;
    unsigned used_ = 8;
};

std::vector<std::uint8_t> prsCompress(const std::vector<std::uint8_t>& input);

}  // namespace fixture
