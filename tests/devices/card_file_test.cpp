// The card's image file: a new card is 2 MiB of 0xFF or, asked to, a formatted card that an
// independent checker accepts; an existing file is read and updated in place, never
// truncated, recreated or formatted; a path that cannot be opened for update leaves the
// card in memory and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "platform/platform.h"
#include "runtime/hw/card.h"

namespace {

using namespace device_fixture;
namespace fs = std::filesystem;

template <typename Fn>
std::string printed(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int checkCard(const fs::path& p, bool formatted) {
    std::vector<std::string> argv{PYTHON3, CARD_CHECK, p.string()};
    if (formatted) argv.push_back("--formatted");
    return platform::runProcess(argv);
}

struct CardFile : DeviceTest {
    fs::path dir;
    void SetUp() override {
        DeviceTest::SetUp();
        dir = fs::temp_directory_path() / ("zprx_card_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<rt::MemoryCard> open(const fs::path& p, bool formatted, std::string* log = nullptr) {
        rt::MemoryCard* card = nullptr;
        std::string text = printed([&] { card = rt::cardOpen(p.string(), formatted); });
        if (log) *log = text;
        return std::unique_ptr<rt::MemoryCard>(card);
    }
};

// A page write at the card address of the bytes at a guest address, as the SDK sends it.
void writePage(rt::MemoryCard& card, u32 addr, u32 guest) {
    card.select();
    for (u32 b : {0xF2u, addr >> 17 & 0x3F, addr >> 9 & 0xFF, addr >> 7 & 3, addr & 0x7F}) card.writeByte(b);
    card.dmaWrite(guest, 128);
    card.deselect();
}

TEST_F(CardFile, NewCardIsTwoMebibytesOfFF) {
    fs::path p = dir / "saves" / "deeper" / "MemoryCardA.raw";
    std::string log;
    auto card = open(p, false, &log);
    EXPECT_EQ(log, "[card] slot A: " + p.string() + " (251 blocks)\n");
    EXPECT_TRUE(card->persistent());
    EXPECT_EQ(fileBytes(p), std::string(rt::kCardSize, '\xFF'));
    EXPECT_EQ(checkCard(p, false), 0);
    EXPECT_NE(checkCard(p, true), 0);   // not formatted
}

TEST_F(CardFile, NewFormattedCardPassesTheChecker) {
    fs::path p = dir / "MemoryCardA.raw";
    auto card = open(p, true);
    std::string disk = fileBytes(p);
    ASSERT_EQ(disk.size(), rt::kCardSize);
    EXPECT_EQ(std::string(card->image().begin(), card->image().end()), disk);
    EXPECT_EQ(checkCard(p, true), 0);
    // The checker is not fooled by one changed byte in each checked block.
    for (u32 at : {0x30u, 0x2100u, 0x5000u, 0x6100u, 0x9000u}) {
        std::string bad = disk;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        fs::path q = dir / "bad.raw";
        std::ofstream(q, std::ios::binary) << bad;
        EXPECT_NE(checkCard(q, true), 0) << at;
    }
}

TEST_F(CardFile, ExistingFileIsUpdatedInPlaceNeverTruncated) {
    fs::path p = dir / "MemoryCardA.raw";
    std::string saves(1000, '\x11');
    std::ofstream(p, std::ios::binary) << saves;
    {
        auto card = open(p, true);   // an existing card is never formatted
        EXPECT_EQ(card->image()[999], 0x11);
        EXPECT_EQ(card->image()[1000], 0xFF);
        EXPECT_EQ(fileBytes(p), saves);   // opening changes nothing on the disk
        for (u32 i = 0; i < 128; ++i) rt::wr8(0x80200000 + i, i);
        writePage(*card, 0x4000, 0x80200000);
    }
    std::string disk = fileBytes(p);
    ASSERT_EQ(disk.size(), 0x4080u);
    EXPECT_EQ(disk.substr(0, 1000), saves);
    EXPECT_EQ(static_cast<u8>(disk[0x4000 + 127]), 127);
    // Reopened, the card holds what was written.
    auto again = open(p, false);
    EXPECT_EQ(again->image()[0x4000 + 5], 5);
    EXPECT_EQ(again->image()[0], 0x11);
}

TEST_F(CardFile, PathThatCannotBeOpenedForUpdateRunsInMemory) {
    // A folder where the card file should be: it exists, so it is never replaced.
    fs::path p = dir / "MemoryCardA.raw";
    fs::create_directories(p);
    std::string log;
    auto card = open(p, true, &log);
    EXPECT_EQ(log, "[card] " + p.string() +
                       " cannot be opened for writing: the card runs in memory and this run's saves are not kept\n"
                       "[card] slot A: " + p.string() + " (251 blocks) - CANNOT OPEN\n");
    EXPECT_FALSE(card->persistent());
    EXPECT_TRUE(fs::is_directory(p));
    for (u32 i = 0; i < 128; ++i) rt::wr8(0x80200000 + i, 0xA0);
    writePage(*card, 0x8000, 0x80200000);
    EXPECT_EQ(card->image()[0x8000], 0xA0);   // the card still works, in memory
    EXPECT_TRUE(fs::is_empty(p));

    // A folder that cannot be created: in memory too.
    std::string log2;
    auto none = open("/proc/zprx-no-such-folder/MemoryCardA.raw", false, &log2);
    EXPECT_EQ(log2, "[card] slot A: /proc/zprx-no-such-folder/MemoryCardA.raw (251 blocks) - CANNOT OPEN\n");
    EXPECT_FALSE(none->persistent());
}

}  // namespace
