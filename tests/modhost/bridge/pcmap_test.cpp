// GameCube places resolved on the runtime's REL tables, and the map's lookups by PC address.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "modhost/bridge/pcmap_parse.h"
#include "runtime/core/dispatch.h"

namespace {

using namespace bridge_test;
using interp_fixture::kRelId;

class PlaceTest : public BridgeTest {};

TEST_F(PlaceTest, PlacesResolveAsTheGameLinksItsModules) {
    // The base can be read while the module is not linked, so a base in the table is no proof that
    // the module is there: the first case with this module expects 0 all the same.
    const u32 base = rt::g_relBasePtr[kRelId][1];
    // 0 is also the answer for a place that can't be resolved; with a base of 0 the cases could
    // not tell the two apart.
    ASSERT_NE(base, 0u);
    struct Case {
        mh::GameCubePlace place;
        bool linked;
        u32 address;
    };
    const Case cases[] = {
        {{0, 0, 0x80003100}, false, 0x80003100},
        {{0, 7, 0x80003100}, false, 0x80003100},   // the section of a main-program place is not looked at
        {{0, 3, 0}, true, 0},
        {{kRelId, 1, 0x10}, false, 0},
        {{kRelId, 1, 0x10}, true, base + 0x10},
        {{kRelId, 1, 0}, true, base},
        {{kRelId, 2, 0x10}, true, 0},                // a section without a load base
        {{kRelId, 1, 0xFFFFFFFF}, true, base - 1},   // modulo 2^32
        {{kRelId + 1, 1, 0x10}, true, 0},
        {{256 + kRelId, 1, 0x10}, true, 0},          // no such module, even where its low byte is linked
        {{kRelId, 32 + 1, 0x10}, true, 0},
    };
    for (const Case& c : cases) {
        // Set anew for every case, so no row depends on the one before it.
        interp_fixture::linkRel(c.linked);
        EXPECT_EQ(mh::resolvePlace(c.place), c.address) << placeText(c.place) << " linked " << c.linked;
    }
}

// Relies on the fixture starting with the module unlinked. The first place is then passed over for
// the second, and once the module is linked the same object gives base + 8: the answer is worked
// out at each call and must not be kept across a link.
TEST_F(PlaceTest, TheFirstPlaceThatResolvesNow) {
    const u32 base = rt::g_relBasePtr[kRelId][1];
    mh::FuncMap f;
    EXPECT_EQ(f.firstPlaceAddress(), 0u);
    f.places = {{kRelId, 1, 8}, {0, 0, 0x80003200}};
    EXPECT_EQ(f.firstPlaceAddress(), 0x80003200u);
    interp_fixture::linkRel(true);
    EXPECT_EQ(f.firstPlaceAddress(), base + 8);
}

// The map is built around the ends of entries. An entry holds an address when the distance from
// its start is below its length: 0x40300F is 15 into 16 bytes and found, 0x403010 is not. The
// entries near 0xFFFFFFFF run past the top, where start + length would wrap in 32 bits; 0xFFFFFFFF
// still lies 1 into the insn at 0xFFFFFFFE.
TEST_F(PlaceTest, LookupsFindTheNearestEntryOnly) {
    useMap("insn 401000 8B4508 80003100\n"     // A, 3 bytes
           "insn 401005 7405 80003104\n"       // A + 5, 2 bytes
           "insn 402000 01020304050607080910 80003108\n"   // 10 bytes ...
           "insn 402002 90 8000310C\n"         // ... and 1 byte inside them
           "insn FFFFFFFE 01020304 80003110\n" // past 0xFFFFFFFF
           "func 403000 80003200 - len=16\n"
           "func 403100 80003300 -\n"
           "func 403200 80003300 - len=-8\n"
           "func FFFFFFF8 80003400 - len=16\n"
           "data 404000 80004000 8\n"
           "data 404008 80004010 0\n"
           "data FFFFFFF0 80004020 32\n"
           "pad 405000 4\n"
           "pad FFFFFFFF 2\n");
    const mh::PcMap& m = mh::g_pcMap;
    struct Case {
        u32 a;
        u32 insn, func, funcContaining, data;   // PC address of the entry found, 1 for none
        bool pad;
    };
    // No entry of this map starts at address 1, so it can't be mistaken for a hit.
    constexpr u32 none = 1;
    const Case cases[] = {
        {0x400FFF, none, none, none, none, false},
        {0x401000, 0x401000, none, none, none, false},
        {0x401002, 0x401000, none, none, none, false},
        {0x401003, none, none, none, none, false},
        {0x401004, none, none, none, none, false},
        {0x401005, 0x401005, none, none, none, false},
        {0x401006, 0x401005, none, none, none, false},
        {0x401007, none, none, none, none, false},
        {0x402001, 0x402000, none, none, none, false},
        {0x402002, 0x402002, none, none, none, false},
        {0x402004, none, none, none, none, false},   // the 10-byte entry is not searched beyond the nearer one
        {0x403000, none, 0x403000, 0x403000, none, false},
        {0x40300F, none, none, 0x403000, none, false},
        {0x403010, none, none, none, none, false},
        {0x403100, none, 0x403100, none, none, false},   // without len= never containing
        {0x403200, none, 0x403200, none, none, false},   // nor with a negative one
        {0x404000, none, none, none, 0x404000, false},
        {0x404007, none, none, none, 0x404000, false},
        {0x404008, none, none, none, none, false},
        {0x405000, none, none, none, none, true},
        {0x405003, none, none, none, none, true},
        {0x405004, none, none, none, none, false},
        {0xFFFFFFF8, none, 0xFFFFFFF8, 0xFFFFFFF8, 0xFFFFFFF0, false},
        {0xFFFFFFFF, 0xFFFFFFFE, none, 0xFFFFFFF8, 0xFFFFFFF0, true},
    };
    // Takes the pointers of all three entry types and turns null into none, so that a miss
    // compares like any other result and is not dereferenced.
    const auto pcOf = [](const auto* e) { return e ? e->pc : none; };
    for (const Case& c : cases) {
        EXPECT_EQ(pcOf(m.insnAt(c.a)), c.insn) << std::hex << c.a;
        // Matches the start of a function exactly, while funcContaining goes by len=. That is why
        // 0x40300F has an answer in one column and none in the other, and 0x403100 the other way
        // round.
        EXPECT_EQ(pcOf(m.funcAt(c.a)), c.func) << std::hex << c.a;
        EXPECT_EQ(pcOf(m.funcContaining(c.a)), c.funcContaining) << std::hex << c.a;
        EXPECT_EQ(pcOf(m.dataAt(c.a)), c.data) << std::hex << c.a;
        EXPECT_EQ(m.padAt(c.a), c.pad) << std::hex << c.a;
    }
}

// With no entries there is no nearest one to look at, so a lookup must not step back from the
// start of the map. The lowest and highest addresses are asked as well as one in the middle.
TEST_F(PlaceTest, AnEmptyMapFindsNothing) {
    for (u32 a : {0u, 0x401000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(mh::g_pcMap.insnAt(a), nullptr);
        EXPECT_EQ(mh::g_pcMap.dataAt(a), nullptr);
        EXPECT_EQ(mh::g_pcMap.funcContaining(a), nullptr);
        EXPECT_FALSE(mh::g_pcMap.padAt(a));
    }
}

}  // namespace
