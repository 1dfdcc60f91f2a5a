// The bridge's files at boot: the two map files of the working folder, the second winning,
// and the PC executable named by ZPR_PC_EXE (ctest runs this once with it set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge_fixture.h"
#include "common/temp_folder.h"
#include "modhost/bridge/boot.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

// SetUp moves the process into a temporary folder that holds an empty config/GZRE4Q, so the
// relative paths given to write and those opened by the loader mean the same place.
class BridgeFiles : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        back = fs::current_path();
        fs::create_directories(dir / "config/GZRE4Q");
        fs::current_path(dir.path());
    }
    void TearDown() override {
        // The working directory belongs to the whole process, so it goes back before dir is
        // destroyed with the fixture; later tests would otherwise start in this test's folder.
        fs::current_path(back);
        BridgeTest::TearDown();
    }
    static void write(const char* path, const char* text) { std::ofstream(path) << text; }
    zprxtest::TemporaryFolder dir{"zprx-bridge-files"};
    fs::path back;
};

TEST_F(BridgeFiles, BothMapsAreReadTheHandWrittenOneWinning) {
    write("config/GZRE4Q/pcmap_auto.txt", "func 402000 80003200 -\nfunc 402100 80003300 -\n");
    // Both files describe 402000, with different places. The log counts each file by itself (2 and
    // 1 functions), while the merged map ends with 2 entries: 402000 from this file and 402100
    // from the other.
    write("config/GZRE4Q/pcmap.txt", "func 402000 80003400 - # hand-written\n");
    const std::string log = logged(mh::loadBridgeFiles);
    EXPECT_NE(log.find("[modhost] pcmap_auto.txt: 0 instructions, 2 functions, 0 variables\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[modhost] pcmap.txt: 0 instructions, 1 functions, 0 variables\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("no pcmap.txt"), std::string::npos);
    EXPECT_EQ(mh::g_pcMap.funcs.at(0x402000).places.at(0).offset, 0x80003400u);
    EXPECT_EQ(mh::g_pcMap.funcs.size(), 2u);
}

TEST_F(BridgeFiles, OneMapIsEnough) {
    write("config/GZRE4Q/pcmap_auto.txt", "func 402000 80003200 -\n");
    EXPECT_EQ(logged(mh::loadBridgeFiles).find("no pcmap.txt"), std::string::npos);
}

TEST_F(BridgeFiles, WithoutMapsModsLoadUntranslated) {
    const std::string log = logged(mh::loadBridgeFiles);
    EXPECT_NE(log.find("[mods] no pcmap.txt: PC code mods load but nothing they patch is translated\n"), std::string::npos);
    EXPECT_TRUE(mh::g_pcMap.funcs.empty());
}

TEST_F(BridgeFiles, ThePcExecutableComesFromZprPcExeAlone) {
    // The same test covers both cases, chosen by the environment it runs in. With a file named,
    // the byte's value depends on that file, so any non-negative answer passes.
    const char* exe = std::getenv("ZPR_PC_EXE");
    const std::string log = logged(mh::loadBridgeFiles);
    if (exe) {
        EXPECT_NE(log.find(std::string("[modhost] PC executable image loaded from ") + exe + "\n"), std::string::npos) << log;
        EXPECT_GE(mh::host().pcImageByte(0x00401000), 0);
    } else {
        EXPECT_EQ(log.find("PC executable"), std::string::npos) << log;
        EXPECT_TRUE(mh::host().pcImage.empty());
    }
}

}  // namespace
