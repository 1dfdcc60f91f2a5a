// Pairing the draw records of a new frame with the previous frame's: by key, by sequence
// hash, copies of one source by position, and the cut rule.
#include <gtest/gtest.h>

#include "frames.h"
#include "runtime/inbetween/match.h"

namespace {

using interp_test::FrameBuilder;
using interp_test::rotationY;
using interp_test::rotationZ;

constexpr rt::u64 kGroup = 0x1234567890ABCDEFull | 1;

std::vector<rt::s32> match(const rt::GxFramePtr& previous, const rt::GxFramePtr& next, bool* cut = nullptr) {
    rt::InterpEntry entry;
    entry.frame = next;
    rt::interpMatch(*previous, entry);
    if (cut) *cut = entry.cut;
    return entry.pairing;
}

TEST(InterpMatch, AnIdenticalFramePairsNothingAndIsNoCut) {
    auto build = [] {
        FrameBuilder b;
        for (int i = 0; i < 10; ++i) b.matrix(rotationY(10.0f * i), 100 + i);
        b.draw({0, 0, 0, 10, 0, 0, 10, 10, 0}, 3, rt::kGxF32, 0, 200);
        b.array({1, 2, 3, 4, 5, 6}, 3, 12, 300);
        return b.done(1, 1);
    };
    bool cut = true;
    EXPECT_EQ(match(build(), build(), &cut), std::vector<rt::s32>(12, -1));
    EXPECT_FALSE(cut);
}

TEST(InterpMatch, KeysPairRecordsAndTheSequenceHashStandsInForDrawsAndArrays) {
    FrameBuilder a, b;
    a.matrix(rotationZ(0), 1);
    a.draw({0, 0, 1, 1}, 2, rt::kGxF32, 0, 2).seqHash = 22;   // a sequence hash of its own
    a.array({0, 0, 0}, 3, 12, 3).seqHash = 33;
    a.matrix(rotationZ(0, 1), 4);
    b.matrix(rotationZ(0, 5), 7);                             // its key is not in the previous frame
    b.draw({0, 0, 2, 2}, 2, rt::kGxF32, 0, 8).seqHash = 22;   // found through its sequence hash
    b.array({1, 1, 1}, 3, 12, 9).seqHash = 33;
    b.load(rt::kGxPositionMatrixLoad, 0, rotationZ(0, 2), 10).seqHash = 4;   // loads never use it
    b.matrix(rotationZ(0, 3), 1);
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{-1, 1, 2, -1, 0}));
}

TEST(InterpMatch, ARecordWhoseShapeChangedIsNotPaired) {
    FrameBuilder a, b;
    a.draw({0, 0, 1, 1}, 2, rt::kGxF32, 0, 5);
    b.draw({0, 0, 1, 1, 2, 2}, 2, rt::kGxF32, 0, 5);   // three vertices now
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{-1}));
}

TEST(InterpMatch, OneCopyEachWayPairsHoweverFarItMoved) {
    FrameBuilder a, b;
    a.draw({0, 0, -100, 1, 1, -100}, 3, rt::kGxF32, 0, 1, kGroup, 0);
    b.draw({5000, 0, -100, 5001, 1, -100}, 3, rt::kGxF32, 0, 2, kGroup, 0);   // keys differ: by copy only
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{0}));
}

TEST(InterpMatch, OfSeveralCopiesOneMovedTooFarHasNoPartner) {
    FrameBuilder a, b;
    a.draw({10, 0, 0}, 3, rt::kGxF32, 0, 1, kGroup, 0);
    a.draw({200, 0, 0}, 3, rt::kGxF32, 0, 2, kGroup, 1);
    b.draw({12, 0, 0}, 3, rt::kGxF32, 0, 1, kGroup, 0);
    b.draw({600, 0, 0}, 3, rt::kGxF32, 0, 2, kGroup, 1);   // 400 units: more than 0.6 x 600
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{0, -1}));
}

TEST(InterpMatch, ACopyInsertedAmongTenLeavesTheOthersTheirPartners) {
    FrameBuilder a, b;
    for (rt::u32 k = 0; k < 10; ++k) a.draw({100.0f * k, 0, 0}, 3, rt::kGxF32, 0, 50 + k, kGroup, k);
    std::vector<float> xs;
    for (int k = 0; k < 10; ++k) {
        xs.push_back(100.0f * k + 1);
        if (k == 4) xs.push_back(450);
    }
    for (rt::u32 k = 0; k < 11; ++k) b.draw({xs[k], 0, 0}, 3, rt::kGxF32, 0, 90 + k, kGroup, k);
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{0, 1, 2, 3, 4, -1, 5, 6, 7, 8, 9}));
}

TEST(InterpMatch, CopiesPairByPlaceWhateverTheOrderAndGapsOfTheirOccurrences) {
    // Three copies in place order; the new frame draws them with their occurrences in another
    // order, and with gaps between them. The n-th copy by place pairs with the n-th before.
    struct Case {
        rt::u32 before[3], after[3];
    };
    const Case cases[] = {{{0, 1, 2}, {2, 0, 1}}, {{0, 3, 5}, {5, 0, 3}}, {{0, 3, 5}, {0, 3, 5}}, {{4, 1, 0}, {1, 2, 7}}};
    for (const Case& c : cases) {
        FrameBuilder a, b;
        for (int k = 0; k < 3; ++k) {
            a.draw({100.0f * k, 0, 0}, 3, rt::kGxF32, 0, 10 + k, kGroup, c.before[k]);
            b.draw({100.0f * k + 1, 0, 0}, 3, rt::kGxF32, 0, 20 + k, kGroup, c.after[k]);   // keys not in the previous frame
        }
        EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{0, 1, 2}))
            << c.after[0] << " " << c.after[1] << " " << c.after[2];
    }
}

TEST(InterpMatch, ACopysRecordPairsWithThePreviousFramesFirstRecordOfItsKindCountAndAddress) {
    // Two copies, each a matrix and two loads to one address and one to another. The second
    // load to an address has the first's kind, count and address, so both pair with the first
    // such load of the partner copy; the other load pairs with its own, wherever it stands.
    // The new frame keeps the first copy's order and changes the second's.
    auto frame = [](float t, bool next) {
        FrameBuilder b;
        for (rt::u32 k = 0; k < 2; ++k) {
            const bool reordered = next && k == 1;
            const rt::u64 key = 100 * (k + 1) + (next ? 50 : 0);   // keys differ: by copy only
            b.matrix(rotationY(10 + t, 100.0f * k + t, 0, -200), key, kGroup, k);
            b.load(rt::kGxTextureMatrixLoad, 0x78, {1, 0, 0, t}, key + 1, kGroup, k);
            if (reordered) b.load(rt::kGxTextureMatrixLoad, 0x84, {1, 0, t, 0}, key + 3, kGroup, k);
            b.load(rt::kGxTextureMatrixLoad, 0x78, {1, 0, 0, 2 * t}, key + 2, kGroup, k);
            if (!reordered) b.load(rt::kGxTextureMatrixLoad, 0x84, {1, 0, t, 0}, key + 3, kGroup, k);
        }
        return b.done(t, t);
    };
    EXPECT_EQ(match(frame(1, false), frame(2, true)), (std::vector<rt::s32>{0, 1, 1, 3, 4, 5, 7, 5}));
}

TEST(InterpMatch, CopiesThatAllMovedNearlyASpacingPairWithTheirNeighbours) {
    using C = rt::InterpCopy;
    std::vector<C> before, near, shifted;
    for (rt::u32 k = 0; k < 10; ++k) {
        before.push_back({k, 40.0f * k, 50, -300});
        near.push_back({k + 20, 40.0f * k + 5, 50, -300});
        shifted.push_back({k + 20, 40.0f * k + 38, 50, -300});
    }
    // A little: each keeps its own partner.
    EXPECT_EQ(rt::interpAlignCopies(before, near), (std::vector<rt::s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // 38 of 40 units: each is 2 units from the next one's old place, which the alignment
    // prefers at the price of one copy left out on each side.
    EXPECT_EQ(rt::interpAlignCopies(before, shifted), (std::vector<rt::s32>{1, 2, 3, 4, 5, 6, 7, 8, 9, -1}));
}

TEST(InterpMatch, TheAlignmentKeepsOrderAndSkipsCopiesThatAreGone) {
    using C = rt::InterpCopy;
    // Two copies vanished from the middle; the others keep their partners.
    std::vector<C> before, after;
    for (rt::u32 k = 0; k < 8; ++k) before.push_back({k, 100.0f * k, 50, -300});
    for (rt::u32 k : {0u, 1u, 2u, 5u, 6u, 7u}) after.push_back({k + 20, 100.0f * k + 2, 50, -300});
    EXPECT_EQ(rt::interpAlignCopies(before, after), (std::vector<rt::s32>{0, 1, 2, 5, 6, 7}));
    // Nothing within reach: every new copy stays alone.
    std::vector<C> far = {{0, 9000, 0, 0}, {1, -9000, 0, 0}};
    EXPECT_EQ(rt::interpAlignCopies(before, far), (std::vector<rt::s32>{-1, -1}));
}

// Eight or fewer 3D matrices that move a little or jump, and 2D matrices that jump.
rt::GxFramePtr matrices(bool next, int moved, int jumped, int flatJumps, std::vector<rt::s32>* expected = nullptr) {
    FrameBuilder b;
    rt::u64 key = 1;
    for (int i = 0; i < moved; ++i, ++key) {
        const bool jump = i < jumped;
        b.matrix(!next ? rotationY(30) : jump ? rotationY(30, 500) : rotationY(35), key);
        if (expected) expected->push_back(jump ? -1 : static_cast<rt::s32>(key - 1));
    }
    for (int i = 0; i < flatJumps; ++i, ++key) {
        b.matrix(rotationZ(0, next ? 600.0f : 0.0f, 0, 0), key);
        if (expected) expected->push_back(-1);
    }
    return b.done(next ? 2 : 1, next ? 2 : 1);
}

TEST(InterpMatch, AFrameIsACutWhenMoreThanFortyPercentOfAtLeastEightMatricesJumped) {
    struct Case {
        int moved, jumped, flatJumps;
        bool cut;
    };
    const Case cases[] = {{8, 4, 0, true}, {8, 3, 0, false}, {7, 7, 0, false}, {8, 3, 5, false}};
    for (const Case& c : cases) {
        std::vector<rt::s32> expected;
        bool cut = !c.cut;
        const auto pairing = match(matrices(false, c.moved, c.jumped, c.flatJumps),
                                   matrices(true, c.moved, c.jumped, c.flatJumps, &expected), &cut);
        EXPECT_EQ(cut, c.cut) << c.moved << "/" << c.jumped << " and " << c.flatJumps << " 2D";
        EXPECT_EQ(pairing, expected) << c.moved << "/" << c.jumped;
    }
}

TEST(InterpMatch, AMatrixOfAGroupWithoutPartnerCountsAsJumped) {
    // Eight copies of one model each with its matrix; four of the new copies are far from
    // every previous one.
    FrameBuilder a, b;
    for (rt::u32 k = 0; k < 8; ++k) a.matrix(rotationY(30, 100.0f * k), 10 + k, kGroup, k);
    for (rt::u32 k = 0; k < 8; ++k) b.matrix(rotationY(32, k < 4 ? 100.0f * k + 1 : 20000.0f + 5000.0f * k), 10 + k, kGroup, k);
    bool cut = false;
    const auto pairing = match(a.done(1, 1), b.done(2, 2), &cut);
    EXPECT_EQ(pairing, (std::vector<rt::s32>{0, 1, 2, 3, -1, -1, -1, -1}));
    EXPECT_TRUE(cut);
}

TEST(InterpMatch, RecordsLeftAsRecordedArePassedOver) {
    FrameBuilder a, b;
    a.matrix(rotationZ(0), 1);
    b.matrix(rotationZ(0, 3), 1).noInterp = 1;
    EXPECT_EQ(match(a.done(1, 1), b.done(2, 2)), (std::vector<rt::s32>{-1}));
}

}  // namespace
