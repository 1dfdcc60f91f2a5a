// The disc image, the drive thread, completion and cancellation, and the drive's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hw_fixture.h"
#include "runtime/hw/dvd.h"
#include "runtime/hw/dvd_image.h"
#include "platform/platform.h"

namespace {

using namespace rt;
namespace fs = std::filesystem;

// Two command blocks, so that two requests can be outstanding at once. The tests read a request's
// state and result back from its block.
constexpr u32 kBlockA = 0x80200000, kBlockB = 0x80200040;
constexpr u32 kDest = 0x80300000;

// Stores v big-endian, the disc's byte order, and grows the vector when the word lies past its
// end. fileTable relies on that growth to append its entries.
void put32(std::vector<u8>& b, size_t at, u32 v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}

struct Entry {
    bool dir;
    std::string name;
    // A directory's end index is the index of the first entry after its contents, with the root
    // counted as entry 0.
    u32 w1, w2;   // file: offset, length; directory: parent, end index
};

// A file table: the root, then the entries, then their names.
std::vector<u8> fileTable(const std::vector<Entry>& entries) {
    std::vector<u8> fst;
    // The leading NUL is the root's empty name, so the first real name starts at offset 1.
    std::string names(1, '\0');
    const u32 count = static_cast<u32>(entries.size()) + 1;
    put32(fst, 0, 0x01000000);
    put32(fst, 4, 0);
    // The root's end index is the number of entries including itself, which also tells a reader
    // where the names begin: 12 * count.
    put32(fst, 8, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The top byte marks a directory and the rest is the name's offset. In the sample table
        // "alpha.txt" takes offsets 1 to 10, so "data" gets 0x0100000B.
        put32(fst, 12 * (i + 1), (e.dir ? 0x01000000u : 0) | static_cast<u32>(names.size()));
        put32(fst, 12 * (i + 1) + 4, e.w1);
        put32(fst, 12 * (i + 1) + 8, e.w2);
        names += e.name + '\0';
    }
    // The entries fill exactly 12 * count bytes by now, so the names land where their offsets are
    // counted from.
    fst.insert(fst.end(), names.begin(), names.end());
    return fst;
}

// Writes an image: the disc header words, the file table at 0x2000, the contents at their
// offsets, and a sparse tail up to size.
std::string writeImage(const char* name, const std::vector<u8>& fst, const std::vector<std::pair<u64, std::string>>& contents,
                       u64 size = 0, u32 maxFst = 0) {
    std::string path = (fs::temp_directory_path() / (std::string("zprx_dvd_") + std::to_string(platform::currentProcessId()) + name)).string();
    // Padding the header to 0x2000 bytes puts the appended table at the offset written into the
    // header below.
    std::vector<u8> head(0x2000);
    std::memcpy(head.data(), "GZRE4Q", 6);
    put32(head, kFstHeaderOffset, 0x2000);
    put32(head, kFstHeaderOffset + 4, static_cast<u32>(fst.size()));
    // A maxFst of 0 means the table's own size; a larger value claims more room in memory than the
    // table needs.
    put32(head, kFstHeaderOffset + 8, maxFst ? maxFst : static_cast<u32>(fst.size()));
    head.insert(head.end(), fst.begin(), fst.end());
    {
        // The inner scope closes the stream, so everything is flushed before resize_file sets the
        // final length.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        for (const auto& [offset, text] : contents) {
            // Seeking past the end leaves a gap that reads as zeros.
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    // Without a size the image ends after its last content. The sample image ends at 0x11000, so
    // gamma.bin and top.bin exist only in its file table.
    if (size) fs::resize_file(path, size);
    return path;
}

const std::string kAlpha = "alpha file contents";
const std::string kBeta(0x9000, 'b');   // more than one drive block
constexpr u64 kFar = 0x140000000ull;     // 5 GiB

// With the root as 0 the entries are numbered 1 to 6. "data" is 2 and "deep" is 4; both end at 6,
// so gamma.bin lies in data/deep while top.bin, entry 6, is back in the root.
std::vector<Entry> sampleEntries() {
    return {
        {false, "alpha.txt", 0x4000, static_cast<u32>(kAlpha.size())},
        {true, "data", 0, 6},
        {false, "beta.bin", 0x8000, static_cast<u32>(kBeta.size())},
        {true, "deep", 2, 6},
        {false, "gamma.bin", 0x20000, 0x100},
        {false, "top.bin", 0x30000, 0x10},
    };
}

// One image for the process; the drive keeps it open.
struct Dvd : ::testing::Test {
    // Guest memory and the open image are shared by the whole suite; only the call log is cleared
    // between tests.
    static void SetUpTestSuite() {
        hw_fixture::install();
        std::string path = writeImage("sample.iso", fileTable(sampleEntries()), {{0x4000, kAlpha}, {0x8000, kBeta}});
        ASSERT_EQ(dvdOpenImage(path), "");
        fs::remove(path);   // the drive reads the open file
    }
    void SetUp() override { hw_fixture::g_calls.clear(); }

    // Waits about two seconds at the least before giving up. A count of zero means the drive
    // thread has finished, but states and callbacks are only settled once runInterrupts is called.
    // A failed ASSERT here leaves this helper, not the calling test.
    static void waitForDrive() {
        for (int i = 0; i < 2000 && g_dvdInFlightCount.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(g_dvdInFlightCount.load(), 0);
    }
    static std::string guestText(u32 addr, size_t n) { return std::string(reinterpret_cast<const char*>(hostp(addr)), n); }
};

TEST_F(Dvd, OpeningPlacesTheFileTableAtTheTopOfMainMemory) {
    const std::vector<u8> fst = fileTable(sampleEntries());
    // The table ends at the top of the 24 MiB and its start is rounded down to 32 bytes. The
    // sample table is 132 bytes, so it starts at 0x817FFF60.
    const u32 f = (0x81800000u - static_cast<u32>(fst.size())) & ~31u;
    EXPECT_EQ(rd32(0x80000034), f);
    EXPECT_EQ(rd32(0x80000038), f);
    EXPECT_EQ(rd32(0x8000003C), fst.size());
    EXPECT_EQ(std::memcmp(hostp(f), fst.data(), fst.size()), 0);
    EXPECT_EQ(g_fstCopy, fst);
}

TEST_F(Dvd, DescribesOffsetsByPathWithinTheFileTable) {
    EXPECT_EQ(dvdDescribeOffset(0x4003), "alpha.txt+3");
    // The last byte of beta.bin, whose length is 0x9000.
    EXPECT_EQ(dvdDescribeOffset(0x8000 + 0x8fff), "data/beta.bin+36863");
    EXPECT_EQ(dvdDescribeOffset(0x20010), "data/deep/gamma.bin+16");
    EXPECT_EQ(dvdDescribeOffset(0x30000), "top.bin+0");
    // One past the last byte: a file's end is exclusive, so the offset belongs to no file.
    EXPECT_EQ(dvdDescribeOffset(0x4000 + kAlpha.size()), "?");
    EXPECT_EQ(dvdDescribeOffset(kFar), "?");
}

TEST_F(Dvd, ReadCompletesIntoGuestMemoryAndCallsBack) {
    u32 cb = hw_fixture::recorder("done");
    dvdSubmit(kBlockA, kDest, static_cast<u32>(kBeta.size()), 0x8000, cb, kDvdCommandRead);
    // The drive thread may already be reading at this point. The block stays busy all the same,
    // because only the interrupt marks it done.
    EXPECT_EQ(rd32(kBlockA + kDvdState), kDvdStateBusy);
    EXPECT_EQ(rd32(kBlockA + kDvdCommand), kDvdCommandRead);
    EXPECT_EQ(rd32(kBlockA + kDvdLength), kBeta.size());
    EXPECT_EQ(rd32(kBlockA + kDvdOffset), 0x8000u);
    EXPECT_EQ(rd32(kBlockA + kDvdDestination), kDest);
    EXPECT_EQ(rd32(kBlockA + kDvdCallback), cb);
    waitForDrive();
    // The data is in guest memory once the drive is idle, before the interrupt that reports it.
    EXPECT_EQ(guestText(kDest, kBeta.size()), kBeta);
    hw_fixture::runInterrupts();
    EXPECT_EQ(rd32(kBlockA + kDvdState), kDvdStateDone);
    EXPECT_EQ(rd32(kBlockA + kDvdTransferred), kBeta.size());
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"done " + std::to_string(kBeta.size()) + " " + std::to_string(kBlockA)});
}

TEST_F(Dvd, ReadPastTheImageEndFailsWithoutCopying) {
    // A known pattern in the destination reveals even a partial copy.
    std::memset(hostp(kDest), 0x5A, 64);
    u32 cb = hw_fixture::recorder("failed");
    dvdSubmit(kBlockA, kDest, 64, kFar, cb, kDvdCommandRead);
    // Longer than main memory: refused without a read or a copy.
    dvdSubmit(kBlockB, kDest, kDvdMaxRead + 1, 0, 0, kDvdCommandRead);
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(guestText(kDest, 64), std::string(64, '\x5A'));
    EXPECT_EQ(rd32(kBlockA + kDvdState), kDvdStateFailed);
    EXPECT_EQ(rd32(kBlockA + kDvdTransferred), 0u);
    EXPECT_EQ(rd32(kBlockB + kDvdState), kDvdStateFailed);
    // The callback gets -1 as its result, logged as 4294967295. Block B was submitted without a
    // callback and adds no entry.
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"failed " + std::to_string(0xFFFFFFFFu) + " " + std::to_string(kBlockA)});
}

TEST_F(Dvd, CancelledReadLeavesTheBufferUntouchedAndCompletesNothing) {
    std::memset(hostp(kDest), 0x5A, 64);
    u32 cb = hw_fixture::recorder("cancelled read");
    Ctx c;
    dvdSubmit(kBlockA, kDest, static_cast<u32>(kAlpha.size()), 0x4000, cb, kDvdCommandRead);
    c.r[3] = kBlockA;
    // The drive thread may have started on the read already, so the cancellation has to hold both
    // before and during service. The request still has to leave the in-flight count, or
    // waitForDrive would fail.
    hw_fixture::hle("DVDCancel", c);
    EXPECT_EQ(c.r[3], 0u);
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(guestText(kDest, 64), std::string(64, '\x5A'));
    EXPECT_EQ(rd32(kBlockA + kDvdState), kDvdStateCanceled);
    EXPECT_EQ(rd32(kBlockA + kDvdTransferred), 0u);
    EXPECT_TRUE(hw_fixture::g_calls.empty());
}

TEST_F(Dvd, CancelAsyncCallsItsOwnCallbackOnly) {
    u32 readCb = hw_fixture::recorder("read");
    u32 cancelCb = hw_fixture::recorder("cancel");
    dvdSubmit(kBlockA, kDest, 16, 0x4000, readCb, kDvdCommandRead);
    Ctx c;
    c.r[3] = kBlockA;
    // The cancel callback receives 0 and the block, and the read's own callback must never run.
    c.r[4] = cancelCb;
    hw_fixture::hle("DVDCancelAsync", c);
    EXPECT_EQ(c.r[3], 1u);
    // Without a callback nothing is queued.
    dvdSubmit(kBlockB, kDest + 0x100, 16, 0x4000, readCb, kDvdCommandRead);
    c.r[3] = kBlockB;
    c.r[4] = 0;
    hw_fixture::hle("DVDCancelAsync", c);
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"cancel 0 " + std::to_string(kBlockA)});
    EXPECT_EQ(rd32(kBlockB + kDvdState), kDvdStateCanceled);
}

TEST_F(Dvd, SecondSubmissionOnABlockSupersedesTheFirst) {
    std::memset(hostp(kDest), 0, 0x100);
    u32 cb = hw_fixture::recorder("read");
    dvdSubmit(kBlockA, kDest, 5, 0x4000, cb, kDvdCommandRead);
    // The same block with a different destination: "file" starts 6 bytes into alpha.txt. The
    // separate buffers show which of the two reads copied, and the single log entry carries the
    // second one's length, 4.
    dvdSubmit(kBlockA, kDest + 0x80, 4, 0x4006, cb, kDvdCommandRead);
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(guestText(kDest, 5), std::string(5, '\0'));   // the superseded read copied nothing
    EXPECT_EQ(guestText(kDest + 0x80, 4), "file");
    EXPECT_EQ(hw_fixture::g_calls, std::vector<std::string>{"read 4 " + std::to_string(kBlockA)});
}

TEST_F(Dvd, ReadAcrossTheEndOfGuestMemoryWrapsThroughMaskedAddresses) {
    // The last 8 bytes of the 32 MiB guest window, then its first 8.
    dvdSubmit(kBlockA, 0x81FFFFF8, 16, 0x4000, 0, kDvdCommandRead);
    waitForDrive();
    // 0x81FFFFF8 + 8 would be 0x82000000, which masks back to the start of memory: "alpha fi" ends
    // the window and "le conte" begins it.
    EXPECT_EQ(guestText(0x81FFFFF8, 8), kAlpha.substr(0, 8));
    EXPECT_EQ(guestText(0x80000000, 8), kAlpha.substr(8, 8));
}

TEST_F(Dvd, StatusTextListsQueuedReads) {
    EXPECT_EQ(dvdStatusText(), "in flight 0, queued 0");
    // No file covers 0x200000, so this read is listed as "?" while it is queued. A request in
    // service counts as in flight but not as queued.
    dvdSubmit(kBlockA, kDest, 0x8000, 0x200000, 0, kDvdCommandRead);
    dvdSubmit(kBlockB, kDest + 0x10000, 4, 0x8000, 0, kDvdCommandRead);
    // The first is in service or still queued; the second waits behind it.
    std::string text = dvdStatusText();
    EXPECT_TRUE(text == "in flight 2, queued 1; data/beta.bin+0" || text == "in flight 2, queued 2; ?; data/beta.bin+0")
        << text;
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(dvdStatusText(), "in flight 0, queued 0");
}

TEST_F(Dvd, DiskIdReadsTheFirst32Bytes) {
    Ctx c;
    c.r[3] = kBlockA;
    c.r[4] = kDest;
    // The call passes no length; the 32 bytes come from the handler itself.
    c.r[5] = 0;
    hw_fixture::hle("DVDReadDiskID", c);
    EXPECT_EQ(c.r[3], 1u);
    EXPECT_EQ(rd32(kBlockA + kDvdCommand), kDvdCommandReadDiskID);
    waitForDrive();
    hw_fixture::runInterrupts();
    EXPECT_EQ(guestText(kDest, 6), "GZRE4Q");
    EXPECT_EQ(rd32(kBlockA + kDvdTransferred), 32u);
}

TEST_F(Dvd, DriveStatusHandlersReportADiscAndAnIdleDrive) {
    struct Case {
        const char* name;
        u32 r3;
    } cases[] = {{"DVDCheckDisk", 1}, {"DVDGetDriveStatus", 0}, {"__DVDInitWA", 0x1234}, {"DVDReset", 0x1234}};
    for (const Case& k : cases) {
        Ctx c;
        // A marker value: the handlers expected to return 0x1234 are those that leave r3 alone.
        c.r[3] = 0x1234;
        hw_fixture::hle(k.name, c);
        EXPECT_EQ(c.r[3], k.r3) << k.name;
    }
    EXPECT_EQ(g_dvdInFlightCount.load(), 0);
}

TEST(DvdImage, FileTablePlacementAndItsBound) {
    struct Case {
        // The larger of the two sizes decides the placement. The table may start no lower than
        // 0x80003100: a maximum that reaches it exactly is accepted, and one byte more rounds down
        // to 0x800030E0 and is refused. With 0xFFFFFFFF a 32-bit subtraction would wrap to an
        // address that looks valid, so the size itself has to be bounded.
        u32 size, max;
        u32 address;   // 0 = refused
    } cases[] = {
        {0x1234, 0, (0x81800000u - 0x1234) & ~31u},
        {0x100, 0x2000, 0x81800000u - 0x2000},
        {0x100, 0x81800000u - 0x80003100u, 0x80003100},
        {0x100, 0x81800000u - 0x80003100u + 1, 0},
        {0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        // The first header word is the table's offset, 0x2000; the loop fills in the size and the
        // maximum, big-endian.
        u8 h[kFstHeaderSize] = {0, 0, 0x20, 0};
        for (int i = 0; i < 4; ++i) {
            h[4 + i] = static_cast<u8>(c.size >> (24 - 8 * i));
            h[8 + i] = static_cast<u8>(c.max >> (24 - 8 * i));
        }
        FstPlacement p;
        std::string error = placeFst(h, p);
        if (!c.address) {
            EXPECT_NE(error.find("does not fit below the top of main memory"), std::string::npos) << c.size << " " << c.max;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.size, c.size);
        EXPECT_EQ(p.offset, 0x2000u);
    }
}

TEST(DvdImage, LargeSparseImagesReadAt64BitOffsets) {
    hw_fixture::install();
    struct Case {
        const char* name;
        u64 size, at;
    } cases[] = {{"over4g.iso", kFar + 0x10000, kFar}, {"1400m.iso", 1400000000ull, 1400000000ull - 0x20}};
    // These tests stay outside the Dvd fixture because every dvdOpenImage that succeeds changes
    // the image the drive reads.
    for (const Case& c : cases) {
        std::string path = writeImage(c.name, fileTable({}), {{c.at, "far bytes"}}, c.size);
        ASSERT_EQ(dvdOpenImage(path), "") << c.name;
        fs::remove(path);
        char got[9];
        ASSERT_TRUE(dvdReadImage(c.at, reinterpret_cast<u8*>(got), 9)) << c.name;
        EXPECT_EQ(std::string(got, 9), "far bytes") << c.name;
        // Only 4 of the 8 bytes exist, and a short read counts as a failure.
        EXPECT_FALSE(dvdReadImage(c.size - 4, reinterpret_cast<u8*>(got), 8)) << c.name;
    }
}

TEST(DvdImage, OpenFailuresSayWhy) {
    hw_fixture::install();
    EXPECT_EQ(dvdOpenImage("/nonexistent/disc.iso"), "can't open disc image /nonexistent/disc.iso");
    // The table itself is tiny, but its header claims 0x01800000 bytes, all 24 MiB of main memory.
    // The message quotes this maximum.
    std::string path = writeImage("hugefst.iso", fileTable({}), {}, 0, 0x01800000);
    EXPECT_EQ(dvdOpenImage(path), "disc image " + path + ": its file table (25165824 bytes) does not fit below the top of main memory");
    fs::remove(path);
}

}  // namespace
