// A mingw-built mod, loaded by the mod host's DLL loader, whose Init writes the test game's
// described variables at their PC addresses and copies a byte of the map and one of the PC
// image: the GameCube copies change exactly so, and the reference log lists each access under
// the mod's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bridge_fixture.h"
#include "common/read_file.h"
#include "common/temp_folder.h"
#include "modhost/bridge/pc_image.h"
#include "modhost/bridge/pcmap_parse.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

std::string refText(char kind, u32 address, u32 count) {
    char text[32];
    std::snprintf(text, sizeof text, "%c %08X %u", kind, address, count);
    return text;
}

class ModWrites : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        loadGameCubeProgram(GAME_ELF);
        logged([] { ASSERT_TRUE(mh::loadPcMap(GAME_MAP)); });
        fs::create_directories(folder / "build");
        back = fs::current_path();
        fs::current_path(folder.path());
    }
    void TearDown() override {
        fs::current_path(back);
        BridgeTest::TearDown();
    }
    // Loads the mod into the process's host and runs its Init; what it logged.
    std::string runMod() {
        mh::Host& host = mh::host();
        host.modName = "counter_mod.dll";
        return logged([&] {
            const mh::Module* m = host.loadDll(COUNTER_MOD);
            ASSERT_NE(m, nullptr);
            host.cpu.call(m->exports.at("Init"));
        });
    }
    u32 gameCubeWord(const std::string& name, u32 offset = 0) { return rt::rd32(gc.at(name).address + offset); }

    std::map<std::string, u32> pc = pcSymbols(PC_NM);
    std::map<std::string, GameCubeSymbol> gc = gameCubeSymbols(GAME_ELF);
    zprxtest::TemporaryFolder folder{"zprx-mod-writes"};
    fs::path back;
};

TEST_F(ModWrites, InitChangesTheGamesVariables) {
    logged([] { ASSERT_TRUE(mh::loadPcImage(mh::host(), PC_EXE)); });
    const std::string log = runMod();
    EXPECT_EQ(log.find("no translation yet"), std::string::npos) << log;
    EXPECT_EQ(gameCubeWord("g_counter"), 1234u);
    EXPECT_EQ(gameCubeWord("g_table"), 0x1111BEEFu);
    EXPECT_EQ(gameCubeWord("g_table", 4), 0x33330102u);
    std::string name;
    for (u32 k = 0; k < 8 && rt::rd8(gc.at("g_name").address + k); ++k) name += static_cast<char>(rt::rd8(gc.at("g_name").address + k));
    EXPECT_EQ(name, "mod!yr");
    EXPECT_EQ(gameCubeWord("g_copies"), 0x6Bu);   // imul's opcode, from the map's bytes
    const mh::s32 imageByte = mh::host().pcImageByte(pc.at("main"));
    ASSERT_GE(imageByte, 0);
    EXPECT_EQ(gameCubeWord("g_copies", 4), static_cast<u32>(imageByte));
    EXPECT_TRUE(mh::host().writtenBytes.empty());   // everything went to variables

    // The reference log: each access once, under the mod's name, made by the mod's code.
    std::istringstream lines(readFileText("build/modhost_pcrefs.tsv"));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        char kind = 0;
        unsigned address = 0, count = 0, eip = 0;
        char mod[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%c\t%X\t%u\t%63[^\t]\t%X", &kind, &address, &count, mod, &eip), 5) << line;
        EXPECT_STREQ(mod, "counter_mod.dll");
        EXPECT_TRUE(mh::host().inModule(eip)) << line;
        seen.push_back(refText(kind, address, count));
    }
    const auto entry = [&](char kind, const std::string& name, u32 offset, u32 count) {
        return refText(kind, pc.at(name) + offset, count);
    };
    const std::vector<std::string> expected = {
        entry('w', "g_counter", 0, 4),     entry('w', "g_table", 2, 2), entry('w', "g_table", 6, 2),
        entry('w', "g_name", 0, 1),        entry('w', "g_name", 1, 1),  entry('w', "g_name", 2, 1),
        entry('w', "g_name", 3, 1),        entry('r', "site_scale_mul", 0, 1), entry('w', "g_copies", 0, 4),
        entry('r', "main", 0, 1),          entry('w', "g_copies", 4, 4),
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ModWrites, WithoutTheImageItsByteReadsZeroAndIsReportedOnce) {
    const std::string log = runMod();
    EXPECT_EQ(gameCubeWord("g_copies", 4), 0u);
    char line[128];
    std::snprintf(line, sizeof line, "[modhost] counter_mod.dll read PC address %08X, which has no translation yet\n", pc.at("main"));
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("translation"), log.rfind("translation")) << log;   // once
    EXPECT_EQ(gameCubeWord("g_counter"), 1234u);
}

}  // namespace
