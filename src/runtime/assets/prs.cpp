#include "runtime/assets/prs.h"

#include <algorithm>
#include <cstring>

namespace rt {

namespace {

class PrsReader {
public:
    explicit PrsReader(std::span<const std::uint8_t> in) : in_(in) {}

    // One control bit; a new control byte is taken from the input when the last is used up.
    bool bit(unsigned& b) {
        if (bitsLeft_ == 0) {
            if (pos_ >= in_.size()) return false;
            control_ = in_[pos_++];
            bitsLeft_ = 8;
        }
        b = control_ & 1;
        control_ >>= 1;
        --bitsLeft_;
        return true;
    }
    bool byte(unsigned& b) {
        if (pos_ >= in_.size()) return false;
        b = in_[pos_++];
        return true;
    }
    bool atEnd() const { return pos_ >= in_.size(); }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    unsigned control_ = 0, bitsLeft_ = 0;
};

// Appends length bytes copied from distance back; a distance shorter than the length repeats
// the bytes just written.
void copyBack(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length) {
    std::size_t at = out.size();
    out.resize(at + length);
    std::uint8_t* p = out.data() + at;
    const std::uint8_t* src = p - distance;
    if (distance >= length) std::memcpy(p, src, length);
    else
        for (std::size_t k = 0; k < length; ++k) p[k] = src[k];
}

}  // namespace

std::vector<std::uint8_t> prsDecompress(std::span<const std::uint8_t> input, std::uint64_t maxOutput) {
    std::vector<std::uint8_t> out;
    if (input.empty()) return out;
    const std::uint64_t limit = std::min(maxOutput, kPrsOutputCap);
    out.reserve(std::min<std::uint64_t>(limit, input.size() * 4) + 256);
    PrsReader r(input);
    while (out.size() < limit) {
        unsigned b, lo, hi, extra;
        if (!r.bit(b)) break;
        if (b) {
            if (!r.byte(lo)) break;
            out.push_back(std::uint8_t(lo));
        } else {
            if (!r.bit(b)) break;
            std::size_t distance, length;
            if (b) {   // long copy: 13-bit distance, 3-bit length or a length byte
                if (!r.byte(lo) || !r.byte(hi)) break;
                unsigned word = hi << 8 | lo;
                if (word == 0) break;   // end of stream
                distance = 8192 - (word >> 3);
                if (word & 7) length = (word & 7) + 2;
                else if (r.byte(extra)) length = extra + 1;
                else break;
            } else {   // short copy: 2-bit length, 8-bit distance
                if (!r.bit(hi) || !r.bit(lo) || !r.byte(extra)) break;
                length = 2 * hi + lo + 2;
                distance = 256 - extra;
            }
            if (distance > out.size()) break;
            copyBack(out, distance, length);
        }
        if (r.atEnd()) break;
    }
    return out;
}

}  // namespace rt
