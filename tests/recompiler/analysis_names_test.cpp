// names.txt and patchpoints.txt: rows naming discovered main.dol functions, patch points,
// and the standard exceptions for malformed numbers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "analysis_fixture.h"
#include "recompiler/names/names.h"

namespace {

using namespace fx;

// Checks how rows of text turn into function names, hookable flags and numbered patch points. Most
// tests take a tiny DOL image built in memory or an empty Program, pass text straight to readNames
// or readPatchPoints, and compare the function records or the address-to-index map afterwards. One
// test sends both texts through loadProgram, which covers the way in from ProgramInput. Bad
// addresses must surface as standard exceptions whose text starts with the file name and line.
constexpr u32 T = 0x80003100;

// Functions at T (to T+8) and T+8 (to T+16), and an alias at T+4.
zprrc::Program program() {
    zprrc::ProgramInput input;
    // The second section is data whose single word points at T + 4. That pointer gives the first
    // function its alias entry, which the check after loading confirms before a test relies on it.
    input.dol = makeDol({{T, {kNop, kBlr, kNop, kBlr}, true}, {0x8000C000, {T + 4}, false}}, T);
    zprrc::Program p;
    std::string error;
    EXPECT_TRUE(zprrc::loadProgram(input, p, error, nullptr, {})) << error;
    EXPECT_TRUE(p.analysis[0].functions.at(T + 4).alias);
    return p;
}

const char* kHeader =
    "# address name library unit tier\r\n"
    "# tiers: A exact, B loose, C aligned with a score, M by hand\r\n";

// The os rows come out hookable, the TRK_MINNOW_DOLPHIN, MSL and library-less rows do not. In the
// "later row wins" case the second row replaces the name, yet hookable stays true although base is
// not in kSdkLibraries.
TEST(Names, RowsNameDiscoveredFunctions) {
    // Rows for addresses where no function starts are ignored: 8000310C is the second word of the
    // function at T + 8, and 80003110 is the end of the code. A row of one word is dropped before
    // its number is parsed, so "zzz" alone does not throw.
    struct Case {
        const char* what;
        std::string rows;
        u32 addr;
        const char* name;
        bool hookable;
    } cases[] = {
        {"row of an SDK library", "80003100 OSInit os OSInit.c A\r\n", T, "OSInit", true},
        {"TRK_MINNOW_DOLPHIN row", "80003100 TRKSwapAndGo TRK_MINNOW_DOLPHIN mem_TRK.c C0.85\r\n", T, "TRKSwapAndGo", false},
        {"MSL row", "80003108 memcmp MSL_C.PPCEABI.bare.H mem.c A\r\n", T + 8, "memcmp", false},
        {"no library", "80003108 PPCHalt\r\n", T + 8, "PPCHalt", false},
        {"alias entry", "80003104 OSLink os OSLink.c M\r\n", T + 4, "OSLink", true},
        {"0x prefix and lower case", "0x8000310c x os a.c A\r\n80003108 y os a.c A\n", T + 8, "y", true},
        {"later row wins", "80003100 First os a.c A\r\n80003100 Second base b.c A\r\n", T, "Second", true},
        {"mid-function address", "80003110 Nothing os a.c A\r\n8000310C Nothing os a.c A\r\n", T, "", false},
        {"address only is skipped", "zzz\r\n80003100\r\n", T, "", false},
        {"indented comment-free row", "  80003100 Spaced os a.c A\r\n", T, "Spaced", true},
    };
    for (const Case& c : cases) {
        zprrc::Program p = program();
        zprrc::readNames(p, kHeader + c.rows);
        const zprrc::Function& f = p.analysis[0].functions.at(c.addr);
        EXPECT_EQ(f.name, c.name) << c.what;
        EXPECT_EQ(f.hookable, c.hookable) << c.what;
    }
}

TEST(Names, LoadProgramReadsNamesAndPatchPoints) {
    zprrc::ProgramInput input;
    input.dol = makeDol({{T, {kNop, kBlr, kNop, kBlr}, true}}, T);
    input.names = std::string(kHeader) + "80003108 PADRead pad Pad.c A\r\n";
    // Indexes follow first appearance in the text, not address order: 80003104 gets 0, 80003100
    // gets 1, and the repeated 80003104 takes no new index.
    input.patchPoints = "# where host code runs first\n80003104\n80003100 # second\n80003104\n";
    zprrc::Program p;
    std::string error;
    ASSERT_TRUE(zprrc::loadProgram(input, p, error, nullptr, {})) << error;
    EXPECT_EQ(p.analysis[0].functions.at(T + 8).name, "PADRead");
    EXPECT_EQ(p.patchPoints, (std::map<u32, std::size_t>{{T + 4, 0}, {T, 1}}));
}

TEST(PatchPoints, Lines) {
    struct Case {
        const char* what;
        const char* text;
        std::map<u32, std::size_t> expected;
    } cases[] = {
        {"comments only", "# none at present\n#\n", {}},
        {"blank and spaced lines", "\r\n \t\r\n  # indented comment\n", {}},
        {"first appearance numbers", "80000010\r\n80000004 # a comment\n0x80000010\n80000000\n",
         {{0x80000010, 0}, {0x80000004, 1}, {0x80000000, 2}}},
        {"digits then text", "  8000ABCDzz\n", {{0x8000ABCD, 0}}},
    };
    for (const Case& c : cases) {
        // An empty Program is enough here, since patch points are stored without any function at
        // their address.
        zprrc::Program p;
        zprrc::readPatchPoints(p, c.text);
        EXPECT_EQ(p.patchPoints, c.expected) << c.what;
    }
}

TEST(NamesAndPatchPoints, MalformedNumbers) {
    struct Case {
        const char* what;
        std::string names, patchPoints;
        // Selects the expected exception type. 180003100 needs 33 bits and would fit a 64-bit
        // unsigned long, so the 32-bit limit has to hold even where std::stoul itself accepts the
        // value.
        bool outOfRange;
        const char* where;
    } cases[] = {
        {"indented # in names", "  # word\r\n", "", false, "names.txt line 1: "},
        {"no digits", "xyz Name os a.c A\r\n", "", false, "names.txt line 1: "},
        {"x without its 0", "x80003100 Name\r\n", "", false, "names.txt line 1: "},
        {"sign only", "- Name\r\n", "", false, "names.txt line 1: "},
        {"33 bits", "180003100 Name os a.c A\r\n", "", true, "names.txt line 1: "},
        {"third line", "# a\r\n80003100 Name\r\nzz Name\r\n", "", false, "names.txt line 3: "},
        {"patch point without digits", "", "  g123\n", false, "patchpoints.txt line 1: "},
        {"patch point above 32 bits", "", "80003100\n\nFFFFFFFFF\n", true, "patchpoints.txt line 3: "},
    };
    for (const Case& c : cases) {
        zprrc::Program p = program();
        auto run = [&] {
            if (!c.names.empty()) zprrc::readNames(p, c.names);
            else zprrc::readPatchPoints(p, c.patchPoints);
        };
        if (c.outOfRange) {
            try {
                run();
                ADD_FAILURE() << c.what;
            } catch (const std::out_of_range& e) {
                EXPECT_EQ(e.what(), std::string(c.where) + "stoul argument out of range") << c.what;
            }
        } else {
            // Only the expected type is caught. An out_of_range here would leave the test body and
            // fail the test, because neither exception type derives from the other.
            try {
                run();
                ADD_FAILURE() << c.what;
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), std::string(c.where) + "invalid stoul argument") << c.what;
            }
        }
    }
    zprrc::Program p = program();
    // The same indented # throws in names.txt, as the first case above shows.
    zprrc::readPatchPoints(p, "  # word\n");  // a comment in patchpoints.txt
    EXPECT_TRUE(p.patchPoints.empty());
}

TEST(Names, SdkLibraries) {
    // The exact size makes any added or removed library fail here. Lookups are case-sensitive:
    // "os" is in the set, "OS" is not.
    EXPECT_EQ(zprrc::kSdkLibraries.size(), 18u);
    for (const char* lib : {"os", "TRK", "OdemuExi2", "amcstubs", "odenotstub", "arq"}) EXPECT_TRUE(zprrc::kSdkLibraries.count(lib)) << lib;
    for (const char* lib : {"base", "mtx", "OS", "TRK_MINNOW_DOLPHIN", "Runtime.PPCEABI.H"}) EXPECT_FALSE(zprrc::kSdkLibraries.count(lib)) << lib;
}

}  // namespace
