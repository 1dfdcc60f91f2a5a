// PRS unpacking: single commands written one by one, and whole files packed by the fixture
// compressor and unpacked again.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mkprs/prs_encoder.h"
#include "runtime/assets/prs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Prs, SingleCommands) {
    struct {
        const char* what;
        std::function<void(fixture::PrsStream&)> write;
        Bytes raw;        // used instead of write when not empty
        Bytes expected;
    } cases[] = {
        {"empty input", nullptr, {}, {}},
        {"end word first", nullptr, {0x02, 0x00, 0x00, 'x', 'y'}, {}},
        {"eight literals", nullptr, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"run from distance 1", [](auto& s) { s.literal('a'), s.shortCopy(1, 5); }, {}, text("aaaaaa")},
        {"short copy of 2", [](auto& s) { s.literal('a'), s.literal('b'), s.shortCopy(2, 2), s.end(); }, {}, text("abab")},
        {"long copy in the word", [](auto& s) { s.literal('a'), s.literal('b'), s.longCopy(2, 9), s.end(); }, {},
         text("ababababab" "a")},
        {"length byte 0", [](auto& s) { s.literal('B'), s.longCopy(1, 1), s.end(); }, {}, text("BB")},
        {"length byte 255", [](auto& s) { s.literal('B'), s.longCopy(1, 256), s.end(); }, {}, Bytes(257, 'B')},
        {"copy before the start", [](auto& s) { s.literal('C'), s.shortCopy(2, 2), s.literal('D'); }, {}, text("C")},
        {"long copy before the start", [](auto& s) { s.literal('C'), s.longCopy(8192, 3), s.literal('D'); }, {},
         text("C")},
        {"end word stops", [](auto& s) { s.literal('E'), s.end(), s.literal('F'); }, {}, text("E")},
        {"no end word", [](auto& s) { s.literal('G'), s.shortCopy(1, 2); }, {}, text("GGG")},
        {"cut inside a long copy", nullptr, {0x05, 'H', 0xF8}, text("H")},
        {"cut before a length byte", nullptr, {0x05, 'H', 0xF8, 0xFF}, text("H")},
        {"cut after the control byte inside a short copy", nullptr, {0x3F, 1, 2, 3, 4, 5, 6, 0x00}, {1, 2, 3, 4, 5, 6}},
    };
    for (auto& c : cases) {
        Bytes in = c.raw;
        if (c.write) {
            fixture::PrsStream s;
            c.write(s);
            in = s.bytes;
        }
        EXPECT_EQ(rt::prsDecompress(in), c.expected) << c.what;
    }
}

TEST(Prs, ControlBytesInTheMiddleOfACommand) {
    // Seven literals use up the first control byte but one bit: the copy's bits straddle it.
    fixture::PrsStream s;
    for (char c : std::string("abcdefg")) s.literal(std::uint8_t(c));
    s.shortCopy(7, 5);
    s.longCopy(12, 12);
    s.end();
    EXPECT_EQ(rt::prsDecompress(s.bytes), text("abcdefgabcde" "abcdefgabcde"));
}

TEST(Prs, SoftLimit) {
    fixture::PrsStream s;
    for (int i = 0; i < 63; ++i) s.literal(std::uint8_t(i));
    s.longCopy(63, 40);   // starts with 63 bytes out: carries the output past 64
    s.literal(0xEE);
    s.end();
    Bytes all = rt::prsDecompress(s.bytes);
    ASSERT_EQ(all.size(), 63u + 40 + 1);
    Bytes limited = rt::prsDecompress(s.bytes, 64);
    EXPECT_EQ(limited.size(), 103u);
    EXPECT_TRUE(std::equal(limited.begin(), limited.end(), all.begin()));
    EXPECT_EQ(rt::prsDecompress(s.bytes, 63).size(), 63u);
    EXPECT_EQ(rt::prsDecompress(s.bytes, 10).size(), 10u);
}

TEST(Prs, OutputIsCappedForEveryCaller) {
    // 2 control bits and 3 bytes give 256 bytes: a 1 MB stream would unpack to 80 MiB.
    fixture::PrsStream s;
    s.literal(0);
    while (s.bytes.size() < 1100000) s.longCopy(1, 256);
    s.end();
    Bytes out = rt::prsDecompress(s.bytes);
    EXPECT_GE(out.size(), rt::kPrsOutputCap);
    EXPECT_LT(out.size(), rt::kPrsOutputCap + 256);
}

Bytes sampleFiles(int which) {
    std::mt19937 rng(1234 + which);
    Bytes b;
    switch (which) {
    case 0:   // text with repeats near and far
        for (int i = 0; i < 400; ++i)
            for (char c : "the quick brown fox " + std::to_string(i % 37) + " jumps; ") b.push_back(std::uint8_t(c));
        break;
    case 1:   // runs of every length
        for (int n = 1; n < 600; n += 7) b.insert(b.end(), n, std::uint8_t(n));
        break;
    case 2:   // random bytes, then the same block repeated from far back
        for (int i = 0; i < 7000; ++i) b.push_back(std::uint8_t(rng()));
        b.insert(b.end(), b.begin() + 10, b.begin() + 3010);
        break;
    case 3:   // big-endian words like a REL's tables
        for (std::uint32_t i = 0; i < 6000; ++i)
            for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t((0x80003100 + 4 * (i % 300) + (rng() % 3)) >> (24 - 8 * k)));
        break;
    case 4:   // a single byte
        b.push_back(42);
        break;
    }
    return b;
}

TEST(Prs, CompressedFilesUnpackWhole) {
    for (int which = 0; which < 5; ++which) {
        Bytes plain = sampleFiles(which);
        Bytes packed = fixture::prsCompress(plain);
        EXPECT_EQ(rt::prsDecompress(packed), plain) << which;
        if (which < 4) {
            EXPECT_LT(packed.size(), plain.size() * 4 / 5) << which;   // real back-references
        }
        // Every cut of the stream gives a start of the file.
        for (std::size_t cut : {std::size_t(1), packed.size() / 3, packed.size() / 2, packed.size() - 1}) {
            Bytes part = rt::prsDecompress(std::span(packed).first(cut));
            ASSERT_LE(part.size(), plain.size()) << which;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin())) << which << " cut " << cut;
        }
    }
    EXPECT_EQ(rt::prsDecompress(fixture::prsCompress({})), Bytes{});
}

}  // namespace
