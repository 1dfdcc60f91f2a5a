// Log file prefixes and cuts, the trace budget and rings, and the fatal report.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/read_file.h"
#include "common/stdout_to_stderr.h"
#include "runtime/core/log.h"

namespace {

// TempDir() already ends in a path separator, so the name can be appended directly.
std::string tempPath(const char* name) { return ::testing::TempDir() + name; }


// getline drops the newline, and a final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

TEST(Log, LinesCarryTheTimeOfTheirMessage) {
    std::string path = tempPath("log_lines.log");
    rt::logOpen(path.c_str());
    ::testing::internal::CaptureStdout();
    // One call holding two lines gives two prefixed lines in the file, both with the time of that
    // call.
    rt::logPrintf("[test] first %d\n[test] second\n", 1);
    // With no newline at the end, the line stays open: the next call continues it without a second
    // prefix.
    rt::logPrintf("[test] part");
    rt::logPrintf(" continued\n");
    // An empty message must add neither a prefix nor a line, so the count below stays at 3.
    rt::logPrintf("%s", "");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[test] first 1\n[test] second\n[test] part continued\n");

    std::vector<std::string> lines = splitLines(readTextLines(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "00:00.000 [test] first 1");  // the first line is at time zero
    // The prefix "00:00.000 " is 10 characters long, so substr(0, 10) is the time and substr(10)
    // the message.
    EXPECT_EQ(lines[1].substr(0, 10), lines[0].substr(0, 10));
    EXPECT_EQ(lines[1].substr(10), "[test] second");
    EXPECT_EQ(lines[2].substr(10), "[test] part continued");
    // Time may have passed before the third line, so only the shape of its prefix is checked, not
    // its value.
    EXPECT_EQ(lines[2][2], ':');
    EXPECT_EQ(lines[2][9], ' ');
}

TEST(Log, LongMessagesAreCutInTheFileOnly) {
    std::string path = tempPath("log_long.log");
    rt::logOpen(path.c_str());
    std::string text(3000, 'x');
    ::testing::internal::CaptureStdout();
    rt::logPrintf("%s", text.c_str());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, text);
    std::string file = readTextLines(path);
    // The file keeps the first 2047 characters of the message. The prefix does not count towards
    // that limit, and no newline is added after the cut.
    EXPECT_EQ(file, "00:00.000 " + std::string(2047, 'x'));
}

TEST(Log, WithoutAFileOnlyStandardOutput) {
    ::testing::internal::CaptureStdout();
    rt::logPrintf("[test] %s\n", "console");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[test] console\n");
    // This holds only while nothing earlier in the process has opened a log.
    EXPECT_EQ(rt::g_logFile, nullptr);
    // The directory does not exist, so the open fails; g_logFile stays null and console output
    // goes on as before.
    rt::logOpen("/nonexistent-dir/zprx.log");
    EXPECT_EQ(rt::g_logFile, nullptr);
    ::testing::internal::CaptureStdout();
    rt::logPrintf("[test] still\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[test] still\n");
}

TEST(Trace, BudgetLimitsTheTraceLines) {
    rt::Ctx c;
    c.lr = 0x80001000;
    c.r[3] = 5;
    // Each printed line uses up one unit. The third call prints nothing and leaves the budget at 0
    // instead of taking it below.
    rt::g_traceBudget = 2;
    ::testing::internal::CaptureStdout();
    rt::trace_enter(0x80003100, c);
    rt::trace_enter(0x80003200, c);
    rt::trace_enter(0x80003300, c);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[trace] 80003100  (lr 80001000 r3 00000005)\n"
                   "[trace] 80003200  (lr 80001000 r3 00000005)\n");
    EXPECT_EQ(rt::g_traceBudget.load(), 0);
}

TEST(Trace, RingsReportTheirLatestEntriesOldestFirst) {
    rt::Ctx c;
    // The exact text below, one thread with 5 calls, needs a process in which no guest function
    // has been traced yet.
    for (rt::u32 i = 1; i <= 5; ++i) rt::trace_enter(0x80000000 + i * 4, c);
    ASSERT_NE(rt::currentTraceRing(), nullptr);
    ::testing::internal::CaptureStdout();
    rt::traceDumpThreads();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[watch] 1 host threads ran guest code\n"
                   "  thread 0: 5 calls, last:\n"
                   "    80000004 \n    80000008 \n    8000000C \n    80000010 \n    80000014 \n");

    // After wrapping, the ring keeps the last 64 and reports the newest n in order.
    for (rt::u32 i = 6; i <= 100; ++i) rt::trace_enter(0x80000000 + i * 4, c);
    ::testing::internal::CaptureStdout();
    // The newest three of 100 entries are i = 98, 99 and 100; 98 * 4 is 0x188, so the list starts
    // at 80000188.
    rt::traceDumpRing(*rt::currentTraceRing(), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "    80000188 \n    8000018C \n    80000190 \n");
}

// The fatal report is the whole of what the ending process writes.
TEST(Fatal, ReportsAndEndsWithCodeOne) {
    std::string path = tempPath("log_fatal.log");
    // EXPECT_EXIT runs the statement in a child process and matches only its standard error.
    // stdoutToStderr() therefore comes first, so that text sent to standard output is matched too.
    EXPECT_EXIT((stdoutToStderr(), rt::logOpen(path.c_str()), rt::fatal("bad thing %d", 7)),
                ::testing::ExitedWithCode(1), ::testing::Eq("\nFATAL: bad thing 7\n"));
    // The child wrote this file and the parent reads it after the child has ended. The line has no
    // time prefix, and the blank line before it on the console is not in the file.
    EXPECT_EQ(readTextLines(path), "FATAL: bad thing 7\n");
}

TEST(Fatal, WithTracingListsTheThreadsRecentFunctions) {
    *rt::g_traceOnPtr = true;
    // Nothing has been traced on this thread yet, so the heading appears with no entries under it.
    EXPECT_EXIT((stdoutToStderr(), rt::fatal("no ring")), ::testing::ExitedWithCode(1),
                ::testing::Eq("\nFATAL: no ring\nrecent guest functions on this thread (oldest first):\n"));
    rt::Ctx c;
    // The entries are made inside the child, so they are not in the parent's ring.
    EXPECT_EXIT((stdoutToStderr(), rt::trace_enter(0x80004000, c), rt::trace_enter(0x80004100, c),
                 rt::fatal("with ring")),
                ::testing::ExitedWithCode(1),
                ::testing::Eq("\nFATAL: with ring\nrecent guest functions on this thread (oldest first):\n"
                              "    80004000 \n    80004100 \n"));
    *rt::g_traceOnPtr = false;
}

}  // namespace
