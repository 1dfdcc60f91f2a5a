// SHA-1 on the standard's test messages, on messages fed in pieces, and against sha1sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/disc_files.h"
#include "runtime/assets/sha1.h"
#include "runtime/assets/sha1_blocks.h"

namespace {

// Hashes go through two routes here. Whole messages pass through update and hexDigest and are
// compared as 40 hex digits, with known values or with what the sha1sum program prints for the
// same bytes in a temporary file. Raw 64-byte blocks skip padding and are compared as five state
// words, so the block functions can be checked against one another directly.
std::string digestOf(const std::string& message) {
    launcher::Sha1 sha;
    sha.update(message.data(), message.size());
    return sha.hexDigest();
}

// sha1sum's digest of a file.
std::string sha1sum(const std::string& path) {
    std::string cmd = "sha1sum '" + path + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char out[41] = {};
    // Only the 40 hex digits are taken; the file name that sha1sum prints after them stays unread.
    // If the command prints nothing, the result is empty and the caller's comparison fails.
    std::size_t n = std::fread(out, 1, 40, p);
    pclose(p);
    return std::string(out, n);
}

TEST(Sha1, StandardMessages) {
    EXPECT_EQ(digestOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digestOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digestOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                       "mnopqrstnopqrstu"),
              "a49b2446a02c645bf419f995b67091253a04a259");
    EXPECT_EQ(digestOf(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, PiecesAndPaddingBoundariesMatchSha1sum) {
    std::mt19937 rng(7);
    testdisc::TempFolder dir;
    // Padding adds one byte and an 8-byte length: 55 + 9 = 64 still fits one block, while 56
    // spills into a second. 119 and 120 repeat that edge one block later.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 70000u}) {
        std::string message(length, '\0');
        for (char& c : message) c = char(rng());
        testdisc::writeBytes(dir / "m.bin", testdisc::bytesOf(message));
        std::string whole = digestOf(message);
        EXPECT_EQ(whole, sha1sum((dir / "m.bin").string())) << length;
        EXPECT_EQ(whole.size(), 40u);
        EXPECT_EQ(whole.find_first_not_of("0123456789abcdef"), std::string::npos);
        for (std::size_t piece : {1u, 63u, 64u, 65u}) {
            launcher::Sha1 sha;
            for (std::size_t at = 0; at < length; at += piece) {
                sha.update(message.data() + at, std::min(piece, length - at));
                // An empty update with a null pointer between pieces must leave the digest
                // unchanged.
                sha.update(nullptr, 0);
            }
            EXPECT_EQ(sha.hexDigest(), whole) << length << " in pieces of " << piece;
        }
    }
}

TEST(Sha1, CompressionFunctionsAgree) {
    std::vector<std::uint8_t> data(64 * 37);
    std::mt19937 rng(99);
    for (auto& b : data) b = std::uint8_t(rng());
    launcher::Sha1 single;
    for (std::size_t at = 0; at < data.size(); at += 64) single.block(&data[at]);   // the portable form

    const launcher::Sha1 fresh;
    std::uint32_t portable[5], runs[5];
    std::copy(fresh.state, fresh.state + 5, portable);
    std::copy(fresh.state, fresh.state + 5, runs);
    // Each function gets its own copy of the starting state, because it updates those words in
    // place over all 37 blocks.
    launcher::sha1BlocksPortable(portable, data.data(), 37);
    launcher::sha1Blocks()(runs, data.data(), 37);   // the accelerated form where there is one
    EXPECT_TRUE(std::equal(portable, portable + 5, single.state));
    EXPECT_TRUE(std::equal(runs, runs + 5, single.state));
    // Skipping comes last, so the comparisons above have already run.
    if (!launcher::sha1BlocksAccelerated()) GTEST_SKIP() << "no SHA instructions on this processor";
}

}  // namespace
