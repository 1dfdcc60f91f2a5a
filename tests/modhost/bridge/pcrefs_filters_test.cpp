// The reference log of PC accesses, and the fault-finding filters read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge_fixture.h"
#include "common/read_file.h"
#include "modhost/bridge/filters.h"
#include "platform/platform.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

// Runs in a fresh temporary folder (with build/ when asked) and comes back.
class InFolder {
public:
    explicit InFolder(const char* name, bool withBuild) : back_(fs::current_path()) {
        const fs::path dir = fs::path(::testing::TempDir()) / name;
        fs::remove_all(dir);
        fs::create_directories(withBuild ? dir / "build" : dir);
        fs::current_path(dir);
    }
    ~InFolder() { fs::current_path(back_); }

private:
    fs::path back_;
};

class PcRefsTest : public BridgeTest {};

TEST_F(PcRefsTest, OneLinePerAddressAndKindInTheOrderFirstMet) {
    InFolder folder("pcrefs_run", true);
    mh::host().cpu.lastEip = 0x10001234;
    h->modName = "counter";
    h->memory.wr32(0x00402000, 1);
    h->memory.wr8(0x00402000, 2);     // a second width: no line
    h->memory.rd16(0x00402000);       // a read of the same address: its own line
    mh::host().cpu.lastEip = 0x10001240;
    h->modName = "other";
    h->memory.rd64(0x00402004);
    h->logPcRef('x', 0x00403000, 0);
    h->logPcRef('x', 0x00403000, 0);
    h->memory.rd8(0x02FFFFFF);
    EXPECT_EQ(readFileText("build/modhost_pcrefs.tsv"), "w\t00402000\t4\tcounter\t10001234\n"
                                                         "r\t00402000\t2\tcounter\t10001234\n"
                                                         "r\t00402004\t8\tother\t10001240\n"
                                                         "x\t00403000\t0\tother\t10001240\n"
                                                         "r\t02FFFFFF\t1\tother\t10001240\n");
}

TEST_F(PcRefsTest, WithoutABuildFolderLinesAreLost) {
    InFolder folder("pcrefs_lost", false);
    mh::host().cpu.lastEip = 0;
    h->modName = "m";
    h->memory.wr8(0x00402000, 1);
    EXPECT_FALSE(fs::exists("build/modhost_pcrefs.tsv"));
    fs::create_directory("build");
    h->memory.wr8(0x00402000, 2);   // seen already: still no line
    h->memory.wr8(0x00402001, 3);
    EXPECT_EQ(readFileText("build/modhost_pcrefs.tsv"), "w\t00402001\t1\tm\t00000000\n");
}

TEST_F(PcRefsTest, AScanLogsEachAddressOnce) {
    InFolder folder("pcrefs_scan", true);
    mh::host().cpu.lastEip = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (u32 a = mh::kPcImageStart; a < mh::kPcImageStart + 0x10000; a += 4) h->memory.rd32(a);
    // "r\t%08X\t4\t\t00000000\n" for each address, the mod's name empty.
    EXPECT_EQ(fs::file_size("build/modhost_pcrefs.tsv"), std::uintmax_t{0x10000 / 4} * 23);
}

TEST(BridgeRange, ReadsAsStrtoulDoes) {
    struct Case {
        const char* text;
        u32 lo, hi;
    };
    const Case cases[] = {
        {nullptr, 0, 0xFFFFFFFF},
        {"", 0, 0xFFFFFFFF},
        {"500000-600000", 0x500000, 0x600000},
        {"500000", 0x500000, 0xFFFFFFFF},
        {"0x500000-0x600000", 0x500000, 0x600000},
        {"  +500000-  600000", 0x500000, 0x600000},
        {"-1", 0xFFFFFFFF, 0xFFFFFFFF},
        {"-10-5", 0xFFFFFFF0, 5},
        {"500000--5", 0x500000, 0xFFFFFFFB},
        {"1FFFFFFFF-3", 0xFFFFFFFF, 3},
        {"-1FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"zz-5", 0, 0xFFFFFFFF},
        {"-", 0, 0},               // no digits: the '-' itself follows the (empty) number
        {"500000 -600000", 0x500000, 0xFFFFFFFF},
        {"0x-5", 0, 0xFFFFFFFF},   // the number is the 0; 'x' follows it
    };
    for (const Case& c : cases) {
        const mh::BridgeRange r = mh::readBridgeRange(c.text);
        EXPECT_EQ(r.lo, c.lo) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(r.hi, c.hi) << (c.text ? c.text : "(unset)");
    }
}

class BridgeSkip : public BridgeTest {};

// Run by ctest once per setting (and with none): the expectations of the setting in force.
TEST_F(BridgeSkip, FollowsTheEnvironment) {
    const char* skip = std::getenv("ZPR_BRIDGE_SKIP");
    const char* range = std::getenv("ZPR_BRIDGE_RANGE");
    const std::string setting = std::string(skip ? skip : "") + "|" + (range ? range : "");
    struct Ask {
        const char* kind;
        u32 pc;
        bool skipped;
    };
    struct Setting {
        const char* setting;
        std::vector<Ask> asks;
        bool variableWritten;   // a write into the variable at 0x00401000
    };
    const Setting settings[] = {
        {"|", {{"data", 0x00400000, false}, {"insn", 0x02FFFFFF, false}, {"entry", 0xFFFFFFFE, false},
               {"data", 0xFFFFFFFF, true}}, true},
        {"metadata|", {{"data", 0x00401000, true}, {"insn", 0x00401000, false}, {"entry", 0x00401000, false}}, false},
        {"insn,entry|", {{"data", 0x00401000, false}, {"insn", 0x00401000, true}, {"entry", 0x00401000, true}}, true},
        {"|500000-600000", {{"data", 0x004FFFFF, true}, {"insn", 0x00500000, false}, {"entry", 0x005FFFFF, false},
                            {"data", 0x00600000, true}}, false},
        {"|500000", {{"data", 0x004FFFFF, true}, {"insn", 0x00500000, false}, {"entry", 0x02FFFFFF, false},
                     {"data", 0xFFFFFFFF, true}}, false},
    };
    const Setting* found = nullptr;
    for (const Setting& s : settings)
        if (setting == s.setting) found = &s;
    ASSERT_NE(found, nullptr) << "no expectations for " << setting;
    for (const Ask& a : found->asks) EXPECT_EQ(mh::bridgeSkip(a.kind, a.pc), a.skipped) << a.kind << " " << std::hex << a.pc;

    // A skipped variable write is lost; reads still give the GameCube bytes.
    useMap("data 401000 80100000 4\n");
    rt::wr32(0x80100000, 0x11223344);
    h->modName = "m";
    h->memory.wr32(0x00401000, 0xAABBCCDD);
    const u32 expected = found->variableWritten ? 0xAABBCCDD : 0x11223344;
    EXPECT_EQ(h->memory.rd32(0x00401000), expected);
    EXPECT_EQ(rt::rd32(0x80100000), expected);   // the same value, in the GameCube's byte order
    EXPECT_EQ(h->modChanges.at("m").savedGameCubeBytes.size(), found->variableWritten ? 4u : 0u);
    EXPECT_TRUE(h->writtenBytes.empty());

    // The settings are read once: a change afterwards is not seen.
    platform::setEnv("ZPR_BRIDGE_SKIP", "data,insn,entry");
    for (const Ask& a : found->asks) EXPECT_EQ(mh::bridgeSkip(a.kind, a.pc), a.skipped) << a.kind;
}

}  // namespace
