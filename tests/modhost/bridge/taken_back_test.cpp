// The patch mod through the real mod loading, over the test game's own code and map: kept,
// its changes stand in the game; rejected for one byte without a GameCube place, it leaves
// no code patch and no changed byte of the game behind, and the override of the function
// whose entry it jumped over stands again as the bridge keeps it: running the game's own code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "common/elf32.h"
#include "common/read_file.h"
#include "modhost/bridge/pc_image.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/win/paths.h"
#include "modhost/x86/mod_loader.h"
#include "runtime/core/overrides.h"

namespace {

using namespace bridge_test;

class TakenBack : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        mh::setPathRoots(MODS_DIR);
        logged([] {
            ASSERT_TRUE(mh::loadPcMap(GAME_MAP));
            ASSERT_TRUE(mh::loadPcImage(mh::host(), PC_EXE));
        });
        game = gameBytes();
    }
    // Every loaded byte of the game's program as guest memory holds it now.
    static std::vector<u8> gameBytes() {
        std::vector<u8> bytes;
        std::vector<std::uint8_t> file;
        fixture::Elf32 elf;
        std::string error;
        EXPECT_TRUE(fixture::readFileBytes(GAME_ELF, file) && fixture::readElf32(file, elf, error)) << error;
        for (const fixture::ElfSection& s : elf.sections)
            if ((s.flags & fixture::kShfAlloc) && !s.data.empty())
                for (u32 k = 0; k < s.size; ++k) bytes.push_back(static_cast<u8>(rt::rd8(s.addr + k)));
        return bytes;
    }
    static bool load(const char* dll, const char* name) {
        bool kept = false;
        lines = logged([&] { kept = mh::loadMod(MODS_DIR, name, dll, 0); });
        return kept;
    }
    static size_t codePatches() {
        std::lock_guard<std::mutex> lock(rt::g_interpMutex);
        return rt::g_codePatches.words.size();
    }
    static size_t overrides() {
        std::lock_guard<std::mutex> lock(rt::g_interpMutex);
        return rt::g_overrides.size();
    }
    u32 gameCube(const std::string& name) { return gc.at(name).address; }
    // site_scale(5) as the game calls it.
    u32 scaleOfFive() {
        c.r[3] = 5;
        c.call(gameCube("site_scale"));
        return c.r[3];
    }

    std::map<std::string, GameCubeSymbol> gc = gameCubeSymbols(GAME_ELF);
    std::vector<u8> game;
    static inline std::string lines;
};

TEST_F(TakenBack, AKeptModsChangesStandInTheGame) {
    ASSERT_TRUE(load("patch_mod.dll", "Patch Mod")) << lines;
    // The limit's li, the removed beq and the inserted call's hook; site_scale's override.
    EXPECT_EQ(codePatches(), 3u) << lines;
    u32 word = 0;
    ASSERT_TRUE(rt::codePatchAt(gameCube("site_limit_mov"), word));
    EXPECT_EQ(word, 0x3860012Cu);   // li r3, 300
    ASSERT_TRUE(rt::codePatchAt(gameCube("site_check_je"), word));
    EXPECT_EQ(word, 0x60000000u);   // nop
    EXPECT_TRUE(rt::codePatchAt(gameCube("site_tick_load"), word));
    EXPECT_EQ(overrides(), 1u);
    EXPECT_EQ(scaleOfFive(), 500u);   // the mod's function
    EXPECT_FALSE(mh::host().relDataBytes.empty());   // the module's variable, for its link
    EXPECT_EQ(gameBytes(), game);                    // code changes leave guest memory alone
}

TEST_F(TakenBack, ARejectedModLeavesNoPatchAndNoChangedByte) {
    EXPECT_FALSE(load("stray_mod.dll", "Stray Mod"));
    EXPECT_NE(lines.find("[modhost] Stray Mod: 1 of its changes to the game have no GameCube translation yet"),
              std::string::npos) << lines;
    EXPECT_EQ(codePatches(), 0u);
    EXPECT_TRUE(mh::host().relDataBytes.empty());
    EXPECT_TRUE(mh::host().writtenBytes.empty());
    EXPECT_EQ(gameBytes(), game);
    EXPECT_EQ(overrides(), 1u);
    EXPECT_EQ(scaleOfFive(), 15u);   // the game's own code
    EXPECT_EQ(gameBytes(), game);
}

}  // namespace
