// The write watch's mechanism: a read-only page, the fault filter that sees each write with
// its address, lets the instruction run once more and traps after it, so every write lands
// and the page is guarded again.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace {

unsigned char* g_page = nullptr;
std::atomic<int> g_writes{0}, g_steps{0};
std::uintptr_t g_lastAddress = 0;

bool watch(const platform::Fault& f) {
    const std::size_t page = platform::pageSize();
    if (f.singleStep) {
        ++g_steps;
        platform::protectPages(g_page, page, false);
        platform::endStep(f);
        return true;
    }
    if (!f.accessKnown || !f.write || f.address < reinterpret_cast<std::uintptr_t>(g_page) ||
        f.address >= reinterpret_cast<std::uintptr_t>(g_page) + page)
        return false;
    ++g_writes;
    g_lastAddress = f.address;
    platform::protectPages(g_page, page, true);
    platform::stepAfterFault(f);
    return true;
}

TEST(FaultFilter, SeesEveryWriteToAGuardedPageAndLetsItLand) {
    const std::size_t page = platform::pageSize();
    g_page = static_cast<unsigned char*>(platform::allocPages(page));
    ASSERT_NE(g_page, nullptr);
    platform::setFaultFilter(watch);
    ASSERT_TRUE(platform::protectPages(g_page, page, false));
    volatile unsigned char* p = g_page;
    EXPECT_EQ(p[100], 0);   // reads pass untouched
    EXPECT_EQ(g_writes.load(), 0);
    p[100] = 7;
    p[4000] = 9;
    EXPECT_EQ(g_writes.load(), 2);
    EXPECT_EQ(g_steps.load(), 2);
    EXPECT_EQ(g_lastAddress, reinterpret_cast<std::uintptr_t>(g_page) + 4000);
    EXPECT_EQ(p[100], 7);
    EXPECT_EQ(p[4000], 9);
    platform::setFaultFilter(nullptr);
    platform::protectPages(g_page, page, true);
}

TEST(FaultFilter, AFaultItDoesNotTakeEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const std::size_t page = platform::pageSize();
            auto* other = static_cast<volatile unsigned char*>(platform::allocPages(page));
            platform::setFaultFilter(watch);
            platform::protectPages(const_cast<unsigned char*>(other), page, false);
            other[1] = 1;
        },
        "");
}

}  // namespace
