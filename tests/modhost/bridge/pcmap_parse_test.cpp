// The map file's lines, one at a time and as whole files: stored entries, error lines with
// file and line, the cap on logged errors, replacement by the second file, variable overlap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge_fixture.h"
#include "common/read_file.h"
#include "modhost/bridge/pcmap_parse.h"
#include "runtime/core/dispatch.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

// One row of the table: a line of the map file and what must come of it. The two results are
// checked apart, because a line can be stored and give errors at the same time.
struct LineCase {
    const char* line;
    // Empty when nothing is stored. A row with text both here and in errors is an entry kept
    // without its bad parts.
    const char* stored;   // dump of the map after the line alone
    const char* errors;   // the messages, separated by "; "
};

// Joins the messages in the order they were reported, so a row pins their order and number as well
// as their wording. No errors give an empty string, which is what the rows of good lines expect.
std::string errorText(const mh::PcMapParse& parsed) {
    std::string out;
    for (const mh::PcMapError& e : parsed.errors) out += (out.empty() ? "" : "; ") + std::string(e.message);
    return out;
}

// Numbers are read by more than one rule. Pad lengths and data sizes take C prefixes: 0x10 is 16,
// 010 is 8, and 08 is 0, since 8 is no octal digit. A function's len= is decimal, so 0x40 stops at
// the x and gives 0, and fpu= is hex, so 41 gives 65. Bytes go in pairs of digits: 8B4 keeps 8B,
// and a lone 8 leaves no byte, hence the error. A bad item in a list is dropped with one message
// and the good ones stay: of nine arguments in one row, r3=s63 alone survives.
const LineCase kLines[] = {
    // Lines without entries.
    {"", "", ""},
    {"   \t  ", "", ""},
    {"# only a note", "", ""},
    // Notes keep their first blank.
    {"data 401000 80000000 8 # counter", "data 00401000 80000000 8 elem=4 # counter\n", ""},
    {"data 401000 80000000 8#x", "data 00401000 80000000 8 elem=4 #x\n", ""},
    // Pads: auto numbers, exactly three tokens, no count in the summary.
    {"pad 401000 0x10", "pad 00401000 16\n", ""},
    {"pad 401000 010", "pad 00401000 8\n", ""},
    {"pad 401000 16 # dropped note", "pad 00401000 16\n", ""},
    {"pad 401000 99999999999", "pad 00401000 4294967295\n", ""},
    {"pad 401000", "", "unknown entry"},
    {"pad 401000 4 x", "", "unknown entry"},
    {"insn 401000 8B45", "", "unknown entry"},
    {"Insn 401000 8B45 80000000", "", "unknown entry"},
    {"zap 1 2 3", "", "unknown entry"},
    // Instruction bytes and sites.
    {"insn 401000 8B45 80000000", "insn 00401000 8B45 80000000 imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 8B4 80000000", "insn 00401000 8B 80000000 imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 8 80000000", "insn 00401000 - 80000000 imm=- regs=- fpu=-1\n", "insn needs bytes and sites"},
    {"insn 401000 zz 80000000", "insn 00401000 00 80000000 imm=- regs=- fpu=-1\n", ""},
    {"insn 0x401000 90 80000000+,m3:1:1C>", "insn 00401000 90 80000000+,m3:1:1C> imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 90 m0:5:80001000", "insn 00401000 90 m0:5:80001000 imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 90 m3:1:0", "insn 00401000 90 m3:1:0 imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 90 80000000++", "insn 00401000 90 80000000+ imm=- regs=- fpu=-1\n", ""},
    {"insn 401000 90 m256:0:10", "insn 00401000 90 - imm=- regs=- fpu=-1\n", "bad GameCube place; insn needs bytes and sites"},
    {"insn 401000 90 m3:32:10", "insn 00401000 90 - imm=- regs=- fpu=-1\n", "bad GameCube place; insn needs bytes and sites"},
    {"insn 401000 90 m3:1", "insn 00401000 90 - imm=- regs=- fpu=-1\n", "bad GameCube place; insn needs bytes and sites"},
    {"insn 401000 90 m-1:0:4", "insn 00401000 90 - imm=- regs=- fpu=-1\n", "bad GameCube place; insn needs bytes and sites"},
    {"insn 401000 90 0", "insn 00401000 90 - imm=- regs=- fpu=-1\n", "bad GameCube place; insn needs bytes and sites"},
    {"insn 401000 90 80000000,,80000008", "insn 00401000 90 80000000,80000008 imm=- regs=- fpu=-1\n", "bad GameCube place"},
    // Instruction options; imm= and regs= add up, a later fpu= wins.
    {"insn 401000 90 80000000 inv fpu=20 fpu=41 imm=80000010 imm=80000014+ regs=eax:r3,ecx:f1 regs=eax:r4",
     "insn 00401000 90 80000000 imm=80000010,80000014+ regs=eax:r4,ecx:f1 inv fpu=65\n", ""},
    {"insn 401000 90 80000000 regs=eax:r3:r4,EAX:r3,ecx:r32,edx:x1,esi:r-1,edi:f31",
     "insn 00401000 90 80000000 imm=- regs=edi:f31 fpu=-1\n",
     "bad register pair; bad register pair; bad register pair; bad register pair; bad register pair"},
    {"insn 401000 90 80000000 Inv imm=0", "insn 00401000 90 80000000 imm=- regs=- fpu=-1\n",
     "unknown insn option; bad GameCube place"},
    // Function places and arguments.
    {"func 402000 80000000 r3=eax,f1=s2,r4=s0", "func 00402000 80000000 r3=eax,f1=s2,r4=s0 ret=0 pop=0 len=0\n", ""},
    {"func 402000 80000000 r3=eax,r3=ecx", "func 00402000 80000000 r3=eax,r3=ecx ret=0 pop=0 len=0\n", ""},
    {"func 402000 80000000 r3=eax=1,r32=eax,r3=EAX,x3=eax,r3=s-1,r3=s99999999999,r3=s64,r3=s,r3=s63",
     "func 00402000 80000000 r3=s63 ret=0 pop=0 len=0\n",
     "bad argument; bad argument; bad argument; bad argument; bad argument; bad argument; bad argument; bad argument"},
    {"func 402000 - -", "func 00402000 - - ret=0 pop=0 len=0\n", "bad GameCube address; func needs a GameCube address"},
    {"func 402000 x ?", "func 00402000 - ? ret=0 pop=0 len=0\n", "bad GameCube address; func needs a GameCube address"},
    {"func 402000 80000000,m3:1:10 ? ret=eax pop=8 len=0x40 ret=st0",
     "func 00402000 80000000,m3:1:10 ? ret=2 pop=8 len=0\n", ""},
    {"func 402000 80000000 - ret=EAX pop=-4 len=99999999999 len=12",
     "func 00402000 80000000 - ret=0 pop=-4 len=12\n", "unknown func option"},
    // Variables.
    {"data 403000 m3:1:10 16 ptr elem=4", "data 00403000 m3:1:10 16 elem=4 ptr\n", ""},
    {"data 403000 80001000 0x10 elem=2", "data 00403000 80001000 16 elem=2\n", ""},
    {"data 403000 80001000 017 elem=1", "data 00403000 80001000 15 elem=1\n", ""},
    {"data 403000 80001000+ 8", "data 00403000 80001000 8 elem=4\n", ""},
    {"data 403000 80001000 6", "", "data size is not a whole number of elements"},
    {"data 403000 80001000 8 elem=0", "", "data size is not a whole number of elements"},
    {"data 403000 80001000 8 elem=-4", "", "data size is not a whole number of elements"},
    {"data 403000 0 8", "", "bad GameCube address"},
    {"data 403000 80001000,80002000 8", "data 00403000 80001000 8 elem=4\n", ""},
    {"data 403000 m3:1 8 nonsense", "", "bad GameCube address"},
    {"data 403000 80001000 8 Ptr", "data 00403000 80001000 8 elem=4\n", "unknown data option"},
    // Number forms: hex past 32 bits clamps, no digits give 0, characters after are ignored.
    {"pad FFFFFFFFF 1", "pad FFFFFFFF 1\n", ""},
    {"pad 0x 1", "pad 00000000 1\n", ""},
    {"pad 401000g 08", "pad 00401000 0\n", ""},
    {"pad 401000 4294967296", "pad 00401000 4294967295\n", ""},
};

// Runs the whole table through the text parser, without files or logging. The failing line is
// printed with each mismatch, since the table position is not.
TEST(PcMapLine, EachLineGivesItsEntryOrItsError) {
    for (const LineCase& c : kLines) {
        // A fresh map for each row: with a shared one the dump would also show the entries of
        // earlier rows.
        mh::PcMap map;
        const mh::PcMapParse parsed = mh::parsePcMapText(c.line, map);
        EXPECT_EQ(dump(map), c.stored) << c.line;
        EXPECT_EQ(errorText(parsed), c.errors) << c.line;
        // The text is a single line, so all its errors carry number 1, also where one row gives
        // eight of them. Counting starts at 1, not 0.
        for (const mh::PcMapError& e : parsed.errors) EXPECT_EQ(e.line, 1) << c.line;
    }
}

// The lone digit makes no byte, so the entry is stored with a length of 0. A lookup needs the
// address to lie within the entry's bytes, and no address does, not even the entry's own. Code
// that walks the insns directly still meets such an entry.
TEST(PcMapLine, ABadInsnIsStoredButNeverFound) {
    mh::PcMap map;
    mh::parsePcMapText("insn 401000 8 80000000", map);
    ASSERT_EQ(map.insns.size(), 1u);
    EXPECT_EQ(map.insnAt(0x401000), nullptr);
}

// The lines are: 1 empty, 2 a note, 3 blanks, 4 zap, 5 empty, 6 a pad without its length. Skipped
// lines must still count, or the reported numbers would not lead to the right place in an editor.
// The "\r\n" after zap counts as one line end.
TEST(PcMapLine, LinesAreCountedBlankOrNot) {
    mh::PcMap map;
    const auto parsed = mh::parsePcMapText("\n# note\n   \nzap\r\n\npad 1\n", map);
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 4);
    EXPECT_EQ(parsed.errors[1].line, 6);
}

// The new entry takes nothing over from the old one: inv, regs=, ret= and the first note are all
// gone from the dump. A parser that filled in the existing entry instead of replacing it would
// leave them behind.
TEST(PcMapLine, ASecondLineAtOneAddressReplacesTheFirstWhole) {
    mh::PcMap map;
    const auto parsed = mh::parsePcMapText("insn 401000 8B45 80000000 inv regs=eax:r3 # first\n"
                                           "insn 401000 90 80000010\n"
                                           "func 402000 80000000 r3=eax ret=eax\n"
                                           "func 402000 80000100 - # second\n",
                                           map);
    EXPECT_EQ(dump(map), "insn 00401000 90 80000010 imm=- regs=- fpu=-1\n"
                         "func 00402000 80000100 - ret=0 pop=0 len=0 # second\n");
    // The counts are of entry lines read, not of entries left in the map: two insn lines give 2
    // although the map holds one insn.
    EXPECT_EQ(parsed.insns, 2u);
    EXPECT_EQ(parsed.funcs, 2u);
}

// The size of a variable decides what it erases: 0x402FF8 + 16 = 0x403008 lies past 0x403000, so
// that one reaches in, while the new one ends at 0x403000 + 16 = 0x403010, exactly where the last
// of the older ones starts. Touching ends are no overlap.
TEST(PcMapLine, AVariableErasesTheOlderOnesItOverlaps) {
    mh::PcMap map;
    mh::parsePcMapText("data 402F00 80000000 512\n"    // starts 256 bytes before: kept
                       "data 402FF8 80001000 16\n"     // starts 8 bytes before, reaches in: erased
                       "data 403004 80002000 4\n"      // inside: erased
                       "data 403010 80003000 4\n"      // starts at the new one's end: kept
                       "data 403000 80004000 16\n",
                       map);
    // The first variable runs to 0x402F00 + 512 = 0x403100, right across the new one, and is
    // expected to stay. So code that reads the map can't assume that its variables are disjoint.
    EXPECT_EQ(dump(map), "data 00402F00 80000000 512 elem=4\n"
                         "data 00403000 80004000 16 elem=4\n"
                         "data 00403010 80003000 4 elem=4\n");
}

// The first variable ends at 0xFFFFFFF0 + 16 = 0x100000000. In 32 bits that end would wrap to 0
// and seem to lie before 0xFFFFFFF8, so the older variable would wrongly be kept.
TEST(PcMapLine, VariablesAtTheTopOfTheAddressSpaceOverlapIn64Bits) {
    mh::PcMap map;
    mh::parsePcMapText("data FFFFFFF0 80000000 16\ndata FFFFFFF8 80001000 16\n", map);
    EXPECT_EQ(dump(map), "data FFFFFFF8 80001000 16 elem=4\n");
}

// The fixture files, each with its golden dump and its logged lines.
class PcMapFileTest : public ::testing::Test {
protected:
    // PCMAP_FIXTURES is a macro that has to come from the build; the golden files are found under
    // it wherever the test is run from.
    fs::path dir = fs::path(PCMAP_FIXTURES);
    // Gives back the text logged during the parse. The parser's own result leaves through ok,
    // because logged() returns the log; callers that don't need it pass nothing.
    std::string parseLogged(mh::PcMap& map, const fs::path& path, bool* ok = nullptr) {
        return logged([&] {
            const bool result = mh::parsePcMap(map, path);
            if (ok) *ok = result;
        });
    }
};

// The summary has no count for pads, and it names the file without its folder, unlike the error
// lines, which carry the whole path.
TEST_F(PcMapFileTest, EveryFormGivesTheGoldenDatabase) {
    mh::PcMap map;
    bool ok = false;
    const std::string log = parseLogged(map, dir / "forms.txt", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dump(map), readFileText(dir / "forms.dump"));
    EXPECT_EQ(log, "[modhost] forms.txt: 5 instructions, 4 functions, 4 variables\n");
}

TEST_F(PcMapFileTest, ACrlfCopyGivesTheSameDatabase) {
    const fs::path copy = fs::path(::testing::TempDir()) / "forms_crlf.txt";
    {
        // Binary, so that the loop alone decides the line ends: in text mode Windows would turn
        // each '\n' into "\r\n" itself and the copy would have two '\r'. The stream lives in its
        // own block so that it is flushed and closed before the parser opens the file.
        std::ofstream out(copy, std::ios::binary);
        for (char c : readFileText(dir / "forms.txt")) {
            if (c == '\n') out << '\r';
            out << c;
        }
    }
    mh::PcMap map;
    parseLogged(map, copy);
    // Compared with the dump of the LF file: a '\r' taken as part of a last token or of a note
    // would show up here as a difference.
    EXPECT_EQ(dump(map), readFileText(dir / "forms.dump"));
}

TEST_F(PcMapFileTest, EachMessageIsLoggedWithFileAndLine) {
    mh::PcMap map;
    const fs::path path = dir / "errors.txt";
    const std::string golden = readFileText(dir / "errors.log");
    std::string expected;
    // Each round copies the text up to the next FILE, puts the path in its place and goes on 4
    // characters later, the length of that word. Without a further FILE the rest is copied and the
    // loop ends.
    for (std::size_t at = 0; at < golden.size();) {   // the golden lines name the file as FILE
        const std::size_t file = golden.find("FILE", at);
        if (file == std::string::npos) {
            expected += golden.substr(at);
            break;
        }
        expected += golden.substr(at, file - at) + path.string();
        at = file + 4;
    }
    // The expected text must be built from the same path object that is parsed, since the log
    // repeats the path as it was given, which differs from machine to machine.
    EXPECT_EQ(parseLogged(map, path), expected);
}

// The cap is per file: the second file gets its own twenty lines although the first has used up
// its share. It limits the log and not the parsing, which goes on to the end of the file.
TEST_F(PcMapFileTest, TwentyErrorsAreLoggedPerFile) {
    const fs::path first = fs::path(::testing::TempDir()) / "many_errors.txt";
    const fs::path second = fs::path(::testing::TempDir()) / "more_errors.txt";
    {
        // Both streams close at the end of this block, before the parser reads the files.
        std::ofstream a(first), b(second);
        for (int k = 0; k < 25; ++k) a << "zap " << k << "\n";
        // A good line after all 25 errors, and so after the last one logged: it shows that the
        // rest of the file is still read.
        a << "pad 401000 4\n";
        // The address and the place are good and only the argument is bad, so the functions are
        // stored despite the errors. The numbers run 400 to 409 and then 4010 to 4020, 21
        // different addresses.
        for (int k = 0; k < 21; ++k) b << "func 40" << k << " 80000000 x=y\n";
    }
    mh::PcMap map;
    std::string log = parseLogged(map, first);
    log += parseLogged(map, second);
    std::string expected;
    for (int k = 1; k <= 20; ++k) expected += "[modhost] " + first.string() + ":" + std::to_string(k) + ": unknown entry\n";
    // The summary is logged beyond the twenty lines and is marked, so a reader of the log learns
    // of errors even where some were left out. The pad was read but has no place in the counts.
    expected += "[modhost] many_errors.txt: 0 instructions, 0 functions, 0 variables (with errors)\n";
    for (int k = 1; k <= 20; ++k) expected += "[modhost] " + second.string() + ":" + std::to_string(k) + ": bad argument\n";
    expected += "[modhost] more_errors.txt: 0 instructions, 21 functions, 0 variables (with errors)\n";
    EXPECT_EQ(log, expected);
    EXPECT_EQ(map.pads.size(), 1u);
}

// Both files go into one map, in this order; the later one wins where they meet. The summaries
// count the lines of their own file, so they don't add up to what the map holds afterwards.
TEST_F(PcMapFileTest, TheSecondFileReplacesAndOverlaps) {
    mh::PcMap map;
    std::string log = parseLogged(map, dir / "first.txt");
    log += parseLogged(map, dir / "second.txt");
    EXPECT_EQ(dump(map), readFileText(dir / "first_second.dump"));
    EXPECT_EQ(log, "[modhost] first.txt: 2 instructions, 2 functions, 3 variables\n"
                   "[modhost] second.txt: 1 instructions, 1 functions, 1 variables\n");
}

TEST_F(PcMapFileTest, AnUnopenableFileGivesFalseAndNoLine) {
    mh::PcMap map;
    // Starts as true so that the false below must come from the parser.
    bool ok = true;
    EXPECT_EQ(parseLogged(map, dir / "no such file.txt", &ok), "");
    EXPECT_FALSE(ok);
    // A folder needs its own check: on some systems a file stream opens it without complaint and
    // fails at the first read, so a test for a successful open is not enough there.
    EXPECT_EQ(parseLogged(map, dir, &ok), "");   // a folder
    EXPECT_FALSE(ok);
}

TEST_F(PcMapFileTest, LoadingAMapFollowsTheGamesRelLinks) {
    // Cleared first, so that the pointer found below was set by loadPcMap and is not left from an
    // earlier test.
    rt::g_relLinkObserver = nullptr;
    bool ok = true;
    logged([&] { ok = mh::loadPcMap(dir / "no such file.txt"); });
    EXPECT_FALSE(ok);
    // The observer is set even though the file could not be opened: following the module links
    // does not depend on a map having been read.
    EXPECT_EQ(rt::g_relLinkObserver, &mh::onRelLink);
    logged([&] { ok = mh::loadPcMap(dir / "forms.txt"); });
    EXPECT_TRUE(ok);
    // loadPcMap fills the process-wide map, which other tests use too; 5 is the number of insn
    // lines in the summary of forms.txt above.
    EXPECT_EQ(mh::g_pcMap.insns.size(), 5u);
}

}  // namespace

namespace {

// The map that mkpcmap made of the test game: every entry names its symbol in its note, lies
// at the symbol's PC address and points at the symbol's GameCube address, or at its section
// and offset in the game's REL module (id 9) for the module's names.
TEST(GameMap, JoinsBothBuildsByName) {
    const auto gameCube = gameCubeSymbols(GAME_ELF);
    const auto stage = gameCubeSymbols(GAME_STAGE_OBJ);
    const auto pc = pcSymbols(PC_NM);

    mh::PcMap map;
    const mh::PcMapParse parsed = mh::parsePcMapText(readFileText(GAME_MAP), map);
    EXPECT_TRUE(parsed.errors.empty());
    EXPECT_EQ(parsed.insns, 8u);
    EXPECT_EQ(parsed.funcs, 3u);
    EXPECT_EQ(parsed.variables, 7u);
    // Checks one entry against the symbol named in its note and returns that symbol, so that the
    // caller can also compare sizes. The at() calls throw for a name missing in either build,
    // which fails the test instead of adding an empty symbol.
    const auto check = [&](u32 at, const std::string& note, const mh::GameCubePlace& place) {
        // Notes keep the blank after the '#', so the name starts at the second character.
        const std::string name = note.substr(1);
        EXPECT_EQ(at, pc.at(name)) << name;
        // Module 0 is the main program, whose offset is already a full address. For a module the
        // offset counts from the start of a section, so the section has to match as well.
        if (place.module == 0) {
            EXPECT_EQ(place.offset, gameCube.at(name).address) << name;
        } else {
            EXPECT_EQ(place.module, 9u) << name;
            EXPECT_EQ(place.section, stage.at(name).section) << name;
            EXPECT_EQ(place.offset, stage.at(name).address) << name;
        }
        return place.module == 0 ? gameCube.at(name) : stage.at(name);
    };
    for (const auto& [at, e] : map.insns) {
        check(at, e.note, e.sites.at(0).place);
        EXPECT_FALSE(e.bytes.empty());
    }
    for (const auto& [at, e] : map.funcs) check(at, e.note, e.places.at(0));
    for (const auto& [at, e] : map.data) EXPECT_EQ(e.size, check(at, e.note, e.place).size) << e.note;
    // Makes sure that the module branch of check is really taken: if all entries lay in the main
    // program, the loops above would pass without testing it.
    EXPECT_EQ(map.data.at(pc.at("stage_value")).place.module, 9u);
    // The x86 instructions of the sites, as the assembly file spells them.
    EXPECT_EQ(map.insns.at(pc.at("site_scale_mul")).bytes, (std::vector<u8>{0x6B, 0xC0, 0x03}));
    EXPECT_EQ(map.insns.at(pc.at("site_scale_ret")).bytes, (std::vector<u8>{0xC3}));
    EXPECT_EQ(map.insns.at(pc.at("site_limit_mov")).bytes, (std::vector<u8>{0xB9, 0x05, 0x00, 0x00, 0x00}));
    // 2 is not the default of 4, so mkpcmap must have written the element size out. It matters
    // because bytes are swapped per element between the two byte orders.
    EXPECT_EQ(map.data.at(pc.at("g_table")).elem, 2u);
    EXPECT_TRUE(map.data.at(pc.at("g_hook")).pointer);
    // The pad has no GameCube side: its name is the PC build's alone.
    EXPECT_EQ(map.pads.at(pc.at("site_tick_rest")).length, 5u);
}

}  // namespace
