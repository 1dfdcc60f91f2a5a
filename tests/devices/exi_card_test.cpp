// The EXI bus at register level with the slot A card on a temporary file: the status write
// rule, attach bits, empty chip selects, immediate and DMA transfers, the card's commands
// (identify, status, read, page write, sector and card erase) with what reaches the file,
// device and transfer interrupts, and the clock.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device_fixture.h"
#include "platform/platform.h"
#include "runtime/hw/card.h"

namespace {

using namespace device_fixture;
using rt::mmio_rd;
using rt::mmio_wr;
using rt::s64;

constexpr u32 kExi = 0xCC006800;
constexpr u32 kStatus = 0, kDmaAddr = 4, kDmaLen = 8, kControl = 12, kData = 16;
constexpr u32 kBuf = 0x80200000;   // DMA buffer in guest memory
constexpr u32 kClock = 3 << 4;     // clock bits the SDK writes beside the chip select

// The card file of this process: sector 6 (0xC000) holds a pattern before the first access.
std::filesystem::path cardDir() {
    return std::filesystem::temp_directory_path() / ("zprx_exi_" + std::to_string(::getpid()));
}
std::filesystem::path cardPath() { return cardDir() / "MemoryCardA.raw"; }
u8 pattern(u32 i) { return static_cast<u8>(i * 7 + 3); }
constexpr u32 kPatternAt = 0xC000, kPatternSize = 0x4000;

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CardFile : ::testing::Environment {
    void SetUp() override {
        std::filesystem::create_directories(cardDir());
        std::string image(rt::kCardSize, '\xFF');
        for (u32 i = 0; i < kPatternSize; ++i) image[kPatternAt + i] = static_cast<char>(pattern(i));
        std::ofstream(cardPath(), std::ios::binary) << image;
        platform::setEnv("ZPR_CARD", cardPath().c_str());
    }
    void TearDown() override { std::filesystem::remove_all(cardDir()); }
};
const auto* const kCardFile = ::testing::AddGlobalTestEnvironment(new CardFile);

u32 reg(u32 channel, u32 r) { return kExi + 20 * channel + r; }
// Chip-select changes keep the interrupt masks, as the SDK's do.
u32 masks(u32 channel) { return mmio_rd(reg(channel, kStatus), 4) & 0x405; }
void select(u32 channel, u32 device) { mmio_wr(reg(channel, kStatus), masks(channel) | kClock | 0x80u << device, 4); }
void deselect(u32 channel) { mmio_wr(reg(channel, kStatus), masks(channel) | kClock, 4); }

// Immediate transfer of n bytes (1 to 4) from the top of data; returns the data register.
u32 imm(u32 channel, u32 direction, u32 n, u32 data = 0) {
    mmio_wr(reg(channel, kData), data, 4);
    mmio_wr(reg(channel, kControl), (n - 1) << 4 | direction << 2 | 1, 4);
    EXPECT_EQ(mmio_rd(reg(channel, kControl), 4) & 1, 0u);   // complete within the write
    return mmio_rd(reg(channel, kData), 4);
}
void dma(u32 channel, u32 direction, u32 addr, u32 length) {
    mmio_wr(reg(channel, kDmaAddr), addr, 4);
    mmio_wr(reg(channel, kDmaLen), length, 4);
    mmio_wr(reg(channel, kControl), direction << 2 | 2 | 1, 4);
}

// The card's address bytes of the read and page-write commands.
u32 commandWord(u32 cmd, u32 a) { return cmd << 24 | (a >> 17 & 0x3F) << 16 | (a >> 9 & 0xFF) << 8 | (a >> 7 & 3); }

void writePage(u32 cardAddr, u32 guestAddr) {
    select(0, 0);
    imm(0, 1, 4, commandWord(0xF2, cardAddr));
    imm(0, 1, 1, (cardAddr & 0x7F) << 24);
    dma(0, 1, guestAddr, 128);
    deselect(0);
}
void readCard(u32 cardAddr, u32 guestAddr, u32 length) {
    select(0, 0);
    imm(0, 1, 4, commandWord(0x52, cardAddr));
    imm(0, 1, 1, (cardAddr & 0x7F) << 24);
    dma(0, 0, guestAddr, length);
    deselect(0);
}
void eraseSector(u32 cardAddr) {
    select(0, 0);
    imm(0, 1, 3, 0xF1u << 24 | (cardAddr >> 17 & 0x7F) << 16 | (cardAddr >> 9 & 0xFF) << 8);
    deselect(0);
}
void enableCardInterrupts() {
    select(0, 0);
    imm(0, 1, 2, 0x81010000);
    deselect(0);
}

using Exi = DeviceTest;

TEST_F(Exi, StatusWriteRuleAndAttachBits) {
    mmio_wr(reg(1, kStatus), 0x2000 | 0x40 | 0x5, 4);
    EXPECT_EQ(mmio_rd(reg(1, kStatus), 4), 0x2045u);   // slot B: nothing attached
    mmio_wr(reg(1, kStatus), 0x1000, 4);               // bit 12 is never stored
    EXPECT_EQ(mmio_rd(reg(1, kStatus), 4), 0u);
    EXPECT_EQ(mmio_rd(reg(0, kStatus), 4), 0x1000u);   // slot A holds the card
    EXPECT_EQ(mmio_rd(reg(2, kStatus), 4), 0u);
    // A transfer sets bit 3; writing 0 there leaves it, writing 1 clears it.
    imm(1, 0, 1);
    EXPECT_EQ(mmio_rd(reg(1, kStatus), 4) & 8, 8u);
    mmio_wr(reg(1, kStatus), 0, 4);
    EXPECT_EQ(mmio_rd(reg(1, kStatus), 4) & 8, 8u);
    mmio_wr(reg(1, kStatus), 8, 4);
    EXPECT_EQ(mmio_rd(reg(1, kStatus), 4) & 8, 0u);
    // Offsets past the last channel read 0 and drop writes.
    EXPECT_EQ(rt::exiRead(0x683C), 0u);
}

TEST_F(Exi, EmptyChipSelectsReadAllOnes) {
    select(1, 0);
    EXPECT_EQ(imm(1, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(imm(1, 0, 2), 0xFFFF0000u);
    EXPECT_EQ(imm(1, 2, 3, 0x12345678), 0xFFFFFF00u);
    EXPECT_EQ(imm(1, 1, 4, 0x12345678), 0x12345678u);   // a write keeps the data register
    dma(1, 0, kBuf, 64);
    EXPECT_EQ(rt::rd32(kBuf), 0xFFFFFFFFu);
    EXPECT_EQ(rt::rd32(kBuf + 60), 0xFFFFFFFFu);
    EXPECT_EQ(rt::rd32(kBuf + 64), 0u);
    deselect(1);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});   // no interrupt was unmasked
}

TEST_F(Exi, CardIdentifiesAndReportsStatus) {
    select(0, 0);
    imm(0, 1, 2, 0);
    EXPECT_EQ(imm(0, 0, 4), 0x00000010u);
    deselect(0);
    select(0, 0);
    imm(0, 1, 1, 0x83000000);
    EXPECT_EQ(imm(0, 0, 1), 0x41000000u);
    deselect(0);
    // An unknown command reads 0xFF.
    select(0, 0);
    EXPECT_EQ(imm(0, 2, 2, 0x77000000), 0xFFFF0000u);
    deselect(0);
}

TEST_F(Exi, DmaReadGivesTheCardBytes) {
    readCard(kPatternAt + 0x200, kBuf, 512);
    for (u32 i = 0; i < 512; ++i) ASSERT_EQ(rt::rd8(kBuf + i), pattern(0x200 + i)) << i;
    // DMA addresses and lengths use bits 5-25: low bits are dropped, the high ones masked.
    readCard(kPatternAt, kBuf + 0x1000, 0x2000001F);
    EXPECT_EQ(rt::rd8(kBuf + 0x1000), 0u);   // length 0: nothing read
    readCard(kPatternAt, 0xF0000000 | (kBuf + 0x1000 + 0x1F), 64);
    EXPECT_EQ(rt::rd8(kBuf + 0x1000), pattern(0));
    // Immediate reads of the read command continue from its address.
    select(0, 0);
    imm(0, 1, 4, commandWord(0x52, kPatternAt + 5));
    imm(0, 1, 1, ((kPatternAt + 5) & 0x7F) << 24);
    u32 want = static_cast<u32>(pattern(5)) << 24 | pattern(6) << 16 | pattern(7) << 8 | pattern(8);
    EXPECT_EQ(imm(0, 0, 4), want);
    deselect(0);
}

TEST_F(Exi, PageWriteWrapsInItsPageAndReachesTheFile) {
    for (u32 i = 0; i < 128; ++i) rt::wr8(kBuf + i, 0x80 + i);
    const u32 page = 0x20000;
    writePage(page + 0x10, kBuf);
    std::string disk = fileBytes(cardPath());
    ASSERT_EQ(disk.size(), rt::kCardSize);
    for (u32 i = 0; i < 128; ++i) {
        u8 expect = static_cast<u8>(0x80 + ((i + 128 - 0x10) & 0x7F));   // the last 16 land at the start
        ASSERT_EQ(static_cast<u8>(disk[page + i]), expect) << i;
        ASSERT_EQ(rt::g_memoryCard->image()[page + i], expect) << i;
    }
    EXPECT_EQ(static_cast<u8>(disk[page - 1]), 0xFF);
    EXPECT_EQ(static_cast<u8>(disk[page + 128]), 0xFF);
    readCard(page, kBuf + 0x800, 128);
    EXPECT_EQ(rt::rd8(kBuf + 0x800), 0x80 + 0x70);
}

TEST_F(Exi, SectorEraseReachesTheFile) {
    eraseSector(kPatternAt + 0x2000 + 0x1234);   // the second pattern sector
    std::string disk = fileBytes(cardPath());
    for (u32 i = 0; i < 0x2000; ++i) ASSERT_EQ(static_cast<u8>(disk[kPatternAt + i]), pattern(i)) << i;
    for (u32 i = 0x2000; i < 0x4000; ++i) ASSERT_EQ(static_cast<u8>(disk[kPatternAt + i]), 0xFF) << i;
    // A sector erase of only two bytes is not committed.
    select(0, 0);
    imm(0, 1, 2, 0xF1000000);
    deselect(0);
    EXPECT_EQ(static_cast<u8>(fileBytes(cardPath())[kPatternAt]), pattern(0));
}

TEST_F(Exi, CardEraseClearsTheWholeFile) {
    select(0, 0);
    imm(0, 1, 1, 0xF4000000);
    deselect(0);
    std::string disk = fileBytes(cardPath());
    EXPECT_EQ(disk, std::string(rt::kCardSize, '\xFF'));
}

TEST_F(Exi, DeviceInterruptOnCommitAndOnUnmasking) {
    enableCardInterrupts();
    // Masked: the commit sets bit 1 but raises nothing.
    eraseSector(0x30000);
    EXPECT_EQ(mmio_rd(reg(0, kStatus), 4) & 2, 2u);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
    // Unmasking while also acknowledging bit 1 raises nothing; unmasking with it pending raises 9.
    mmio_wr(reg(0, kStatus), kClock | 1 | 2, 4);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
    mmio_wr(reg(0, kStatus), kClock, 4);
    eraseSector(0x30000);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{});
    mmio_wr(reg(0, kStatus), kClock | 1, 4);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{9});
    // Unmasked: the deselect that commits a page write raises it at once.
    mmio_wr(reg(0, kStatus), kClock | 1 | 2, 4);
    writePage(0x30000, kBuf);
    EXPECT_EQ(takeInterrupts(), std::vector<u32>{9});
}

TEST_F(Exi, TransferCompleteInterruptWhenUnmasked) {
    mmio_wr(reg(1, kStatus), 4, 4);
    imm(1, 0, 1);
    mmio_wr(reg(2, kStatus), 4, 4);
    dma(2, 0, kBuf, 32);
    EXPECT_EQ(takeInterrupts(), (std::vector<u32>{13, 16}));
    mmio_wr(reg(1, kStatus), 8, 4);
    mmio_wr(reg(2, kStatus), 8, 4);
}

TEST_F(Exi, ClockReadsSecondsSince2000) {
    select(0, 1);
    imm(0, 1, 4, 0x20000000);
    u32 t = imm(0, 0, 4);
    deselect(0);
    s64 now = static_cast<s64>(std::time(nullptr)) - 946684800;
    EXPECT_LE(std::llabs(static_cast<s64>(t) - now), 2);
    select(0, 1);
    imm(0, 1, 4, 0x20000100);
    EXPECT_EQ(imm(0, 0, 4), 0u);
    for (u32 i = 0; i < 64; i += 4) rt::wr32(kBuf + i, 0xAAAAAAAA);
    dma(0, 0, kBuf, 64);   // configuration memory by DMA is zero
    deselect(0);
    for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(rt::rd32(kBuf + i), 0u);
}

}  // namespace
