/*
 * Covers the runtime's services around a mod's life: random numbers, errno, ending calls, start-up
 * and exit tables, the heap, sorting and searching. Functions that take callbacks get host
 * functions wrapped as thunks, and these record their calls in globals that have to be reset
 * before a check. Calls that end the program surface as a ModFault, whose text faultOf returns,
 * while other failures show in the result and the errno word of the thread's data. Heap and
 * exit-function state lives in the shared host, so tests compare with blocks of their own or with
 * a count taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crt_guest.h"
#include "modhost/win/api.h"

namespace {

using namespace modhost_test;

// The generator's state outlives a call, so the seed is set before any number is expected. Seeding
// with 1 again has to restart the sequence at 41.
TEST(CrtProcess, RandFollowsTheRuntimesSequence) {
    crt("srand", {1});
    EXPECT_EQ(crt("rand"), 41u);
    EXPECT_EQ(crt("rand"), 18467u);
    crt("srand", {1});
    EXPECT_EQ(crt("rand"), 41u);
    crt("srand", {0xFFFFFFFF});
    EXPECT_LE(crt("rand"), 0x7FFFu);
    const u32 slot = mh::host().alloc(8);
    crt("rand_s", {slot});
    const u32 first = guest().rd32(slot);
    crt("rand_s", {slot + 4});
    EXPECT_NE(guest().rd32(slot + 4), first);   // a 1 in 2^32 chance of a false alarm
}

// The errno words sit at fixed offsets from fsBase. _set_errno must change the very word whose
// address _errno returned, because compiled code reads errno through that pointer.
TEST(CrtProcess, ErrnoAndItsTextsLiveInTheThreadsData) {
    const u32 errnoAt = crt("_errno");
    EXPECT_EQ(errnoAt, cpu().fsBase + 0x1000);
    EXPECT_EQ(crt("__doserrno"), cpu().fsBase + 0x1004);
    crt("_set_errno", {34});
    EXPECT_EQ(guest().rd32(errnoAt), 34u);
    const u32 out = mh::host().alloc(4);
    EXPECT_EQ(crt("_get_errno", {out}), 0u);
    EXPECT_EQ(guest().rd32(out), 34u);
    const u32 text = crt("strerror", {2});
    EXPECT_EQ(guest().readString(text, 200), "error 2");
    // strerror reuses one buffer: the address is the same and the earlier text is gone, so a text
    // has to be read before the next call. The number is printed as signed.
    EXPECT_EQ(crt("strerror", {static_cast<u32>(-5)}), text);
    EXPECT_EQ(guest().readString(text, 200), "error -5");
    EXPECT_EQ(crt("system", {0}), 0xFFFFFFFFu);
    EXPECT_EQ(crt("getenv", {guestBytes("PATH")}), 0u);
}

TEST(CrtProcess, EndingCallsStopOnlyTheMod) {
    struct Case {
        const char* name;
        std::initializer_list<u32> args;
        std::string text;
    };
    const u32 message = guestBytes("x > 0"), file = guestBytes("mod.c");
    // Exit codes are shown signed, so 0xFFFFFFFF reads as -1. The wide assertion text arrives as
    // UTF-16 and leaves as UTF-8: U+00E9 becomes the bytes C3 A9. Since faultOf puts esp and eip
    // back, the cases can follow one another on the same processor.
    for (const Case& k : {Case{"exit", {3}, "exit(3)"},
                          {"_exit", {0xFFFFFFFF}, "exit(-1)"},
                          {"abort", {}, "abort()"},
                          {"_assert", {message, file, 7}, "assertion failed: x > 0 (mod.c:7)"},
                          {"_wassert", {guestUnits(u"w\u00E9"), guestUnits(u"f.c"), 12}, "assertion failed: w\xC3\xA9 (f.c:12)"},
                          {"_purecall", {}, "pure virtual function call"},
                          {"terminate", {}, "std::terminate"},
                          {"_invalid_parameter_noinfo_noreturn", {}, "invalid parameter to a C runtime function"}})
        EXPECT_EQ(faultOf(k.name, k.args), k.text);
}

// Host functions standing in for mod code: each notes its call and answers.
std::vector<u32> g_called;
void returnsZero(mh::Cpu& c) {
    g_called.push_back(0);
    mh::returnCdecl(c, 0);
}
// The nonzero answer is what makes _initterm_e stop; _initterm pays it no heed.
void returnsSeven(mh::Cpu& c) {
    g_called.push_back(7);
    mh::returnCdecl(c, 7);
}

// Entries lie four bytes apart, so the exclusive end of a table of n entries is its address plus 4
// * n.
u32 table(std::initializer_list<u32> entries) {
    const u32 at = mh::host().alloc(4 * static_cast<u32>(entries.size()));
    u32 k = 0;
    for (u32 e : entries) guest().wr32(at + 4 * k++, e);
    return at;
}

TEST(CrtProcess, StartUpTablesRunInOrderAndExitTablesNever) {
    const u32 zero = mh::host().thunk("test!returnsZero", returnsZero), seven = mh::host().thunk("test!returnsSeven", returnsSeven);
    // Four entries end at t + 16. The null one is skipped, so _initterm runs 0, 7, 0 and ignores
    // the answers, while _initterm_e stops at the first nonzero answer, returns 7 and leaves the
    // last entry uncalled.
    const u32 t = table({zero, 0, seven, zero});
    g_called.clear();
    EXPECT_EQ(crt("_initterm", {t, t + 16}), 0u);
    EXPECT_EQ(g_called, (std::vector<u32>{0, 7, 0}));
    g_called.clear();
    EXPECT_EQ(crt("_initterm_e", {t, t + 16}), 7u);
    EXPECT_EQ(g_called, (std::vector<u32>{0, 7}));
    g_called.clear();
    // An empty range, where start equals end, counts as success and calls nothing.
    EXPECT_EQ(crt("_initterm_e", {t, t}), 0u);
    EXPECT_TRUE(g_called.empty());

    // The list may hold entries from earlier tests, so only the growth is checked: three
    // registrations add three, whichever function made them. Neither _execute_onexit_table nor
    // _cexit runs or removes them.
    const size_t before = mh::host().exitFunctions.size();
    // Filled with nonzero words, so that the initializer's clearing of the third one can be seen.
    const u32 onexit = table({1, 2, 3});
    EXPECT_EQ(crt("_initialize_onexit_table", {onexit}), 0u);
    EXPECT_EQ(guest().rd32(onexit + 8), 0u);
    EXPECT_EQ(crt("_register_onexit_function", {onexit, zero}), 0u);
    EXPECT_EQ(crt("atexit", {zero}), 0u);
    EXPECT_EQ(crt("_crt_atexit", {seven}), 0u);
    EXPECT_EQ(crt("_execute_onexit_table", {onexit}), 0u);
    crt("_cexit");
    EXPECT_EQ(mh::host().exitFunctions.size(), before + 3);
    EXPECT_TRUE(g_called.empty());
}

TEST(CrtProcess, AbsKeepsTheMostNegativeValue) {
    EXPECT_EQ(crt("abs", {static_cast<u32>(-5)}), 5u);
    // -2147483648 has no positive counterpart in 32 bits, so the value comes back unchanged.
    EXPECT_EQ(crt("labs", {0x80000000}), 0x80000000u);
    EXPECT_EQ(crt("abs", {7}), 7u);
}

// A request for 0 bytes still gives a real block, of 16 bytes. _msize knows a block only by its
// start: four bytes further in it answers 0.
TEST(CrtHeap, BlocksComeFromTheGuestHeap) {
    const u32 empty = crt("malloc", {0});
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(crt("free", {0}), 0u);
    EXPECT_EQ(crt("_msize", {empty}), 16u);
    EXPECT_EQ(crt("_msize", {empty + 4}), 0u);

    const u32 p = crt("malloc", {20});
    guest().writeBlock(p, "0123456789abcdefghij", 20);
    // The grown block must carry the 20 old bytes along. The check on p below also means that this
    // call moves the block instead of growing it where it is.
    const u32 q = crt("realloc", {p, 64});
    EXPECT_EQ(guest().readString(q, 20), "0123456789abcdefghij");
    EXPECT_EQ(mh::host().blockSize(p), 0u);   // the old block was freed
    // realloc to size 0 frees the block and returns 0; with a null pointer it allocates like
    // malloc.
    EXPECT_EQ(crt("realloc", {q, 0}), 0u);
    EXPECT_EQ(mh::host().blockSize(q), 0u);
    const u32 fresh = crt("realloc", {0, 32});
    EXPECT_EQ(crt("_msize", {fresh}), 32u);

    const u32 zeros = crt("calloc", {10, 10});
    for (u32 k = 0; k < 100; ++k) ASSERT_EQ(guest().rd8(zeros + k), 0u);

    // Sizes that can't be a block: 0 with ENOMEM, and the old block stays.
    struct Case {
        const char* name;
        std::initializer_list<u32> args;
    };
    // The products and sums here wrap in 32 bits: 0x10000 * 0x10001 is 0x100010000, which would be
    // cut to 0x10000 and give a block far too small. 0xFFFFFFF0 plus an alignment of 16 wraps to 0
    // in the same way.
    for (const Case& k : {Case{"calloc", {0x10000, 0x10001}}, {"calloc", {0xFFFFFFFF, 2}}, {"realloc", {fresh, 0xFFFFFFF8}},
                          {"_aligned_malloc", {0xFFFFFFF0, 16}}}) {
        // Cleared for each case, so that a 12 left by the case before can't pass for this one's.
        setErrnoValue(0);
        EXPECT_EQ(crt(k.name, k.args), 0u) << k.name;
        EXPECT_EQ(errnoValue(), 12u) << k.name;
    }
    EXPECT_EQ(crt("_msize", {fresh}), 32u);
}

// _aligned_free gets only the aligned address, so the word just before it must hold the start of
// the underlying block. That block has room for the size, the alignment and this word, here 100 +
// 64 + 4 bytes, and the word has to lie inside it.
TEST(CrtHeap, AlignedBlocksKeepTheirBlockInTheWordBefore) {
    const u32 a = crt("_aligned_malloc", {100, 64});
    EXPECT_EQ(a % 64, 0u);
    const u32 block = guest().rd32(a - 4);
    EXPECT_GE(mh::host().blockSize(block), 100u + 64 + 4);
    EXPECT_GE(a, block + 4);
    crt("_aligned_free", {a});
    EXPECT_EQ(mh::host().blockSize(block), 0u);
    EXPECT_EQ(crt("_aligned_malloc", {8, 2}) % 4, 0u);   // at least 4
    setErrnoValue(0);
    // 24 is not a power of two, so the call is refused with errno 22 (EINVAL), unlike the
    // alignment of 2 above, which is raised.
    EXPECT_EQ(crt("_aligned_malloc", {8, 24}), 0u);
    EXPECT_EQ(errnoValue(), 22u);
    EXPECT_EQ(crt("_aligned_free", {0}), 0u);
}

// The comparator: records of a key word and a tag word, compared by key; each call checks
// that the array is as it was before the sort.
u32 g_array = 0, g_arrayBytes = 0;
std::vector<u8> g_before;
int g_calls = 0;
bool g_changed = false;
// Comparing with > and < gives -1, 0 or 1 without the overflow that subtracting two keys could
// cause. g_changed is only ever set here, so one difference in any call stays visible. Only the
// key word is read, which lets bsearch pass a key of four bytes.
void compareKeys(mh::Cpu& c) {
    ++g_calls;
    std::vector<u8> now(g_arrayBytes);
    guest().readBlock(g_array, now.data(), g_arrayBytes);
    g_changed |= now != g_before;
    const auto a = static_cast<mh::s32>(guest().rd32(mh::arg(c, 1))), b = static_cast<mh::s32>(guest().rd32(mh::arg(c, 2)));
    mh::returnCdecl(c, static_cast<u32>((a > b) - (a < b)));
}

// Writes the records, takes the snapshot that compareKeys checks against and resets its counters,
// so it has to run before each sort that is checked. The globals describe only the latest array.
u32 records(const std::vector<std::pair<int, int>>& items) {
    g_arrayBytes = 8 * static_cast<u32>(items.size());
    g_array = mh::host().alloc(g_arrayBytes + 1);
    for (size_t k = 0; k < items.size(); ++k) {
        guest().wr32(g_array + 8 * static_cast<u32>(k), static_cast<u32>(items[k].first));
        guest().wr32(g_array + 8 * static_cast<u32>(k) + 4, static_cast<u32>(items[k].second));
    }
    g_before.assign(g_arrayBytes, 0);
    guest().readBlock(g_array, g_before.data(), g_arrayBytes);
    g_calls = 0;
    g_changed = false;
    return g_array;
}

TEST(CrtSort, QsortIsStableAndMovesNothingWhileItCompares) {
    const u32 compare = mh::host().thunk("test!compareKeys", compareKeys);
    std::vector<std::pair<int, int>> items;
    // 200 records share 11 keys from -5 to 5, and the tag keeps the original position. Records 1
    // and 12 both get key -1, for instance, and must stay in that order.
    for (int k = 0; k < 200; ++k) items.push_back({(k * 37) % 11 - 5, k});
    const u32 base = records(items);
    EXPECT_EQ(crt("qsort", {base, 200, 8, compare}), 0u);
    EXPECT_FALSE(g_changed);
    std::stable_sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (u32 k = 0; k < 200; ++k) {
        EXPECT_EQ(static_cast<int>(guest().rd32(base + 8 * k)), items[k].first);
        EXPECT_EQ(static_cast<int>(guest().rd32(base + 8 * k + 4)), items[k].second);
    }
    // With fewer than two elements there is nothing to compare, so the comparator must not be
    // called.
    for (const u32 count : {0u, 1u}) {
        records({{3, 0}});
        crt("qsort", {g_array, count, 8, compare});
        EXPECT_EQ(g_calls, 0);
    }
}

TEST(CrtSort, QsortBeyondTheHostsCapStopsTheMod) {
    // The product is 2^56, which would be 0 if computed in 32 bits and slip under the cap. The
    // comparator is null, so the refusal has to come before any comparison.
    EXPECT_EQ(faultOf("qsort", {0x20000000, 0x10000000, 0x10000000, 0}),
              "qsort of 268435456 elements of 268435456 bytes, beyond the mod host's 256 MiB");
    // The data itself is only 64 MiB: 0x4000000 elements of one byte.
    EXPECT_NE(faultOf("qsort", {0x20000000, 0x4000000, 1, 0}), "");   // the index lists alone pass the cap
}

TEST(CrtSort, BsearchFindsOrGivesZero) {
    const u32 compare = mh::host().thunk("test!compareKeys", compareKeys);
    const u32 base = records({{1, 0}, {3, 1}, {5, 2}, {7, 3}});
    const u32 key = mh::host().alloc(4);
    // Pairs of a key and the index of its record: key 5 is at index 2, so the result is base + 16.
    // The first and last records are included to reach both ends of the search.
    for (const auto& [k, at] : {std::pair<u32, u32>{5, 2}, {1, 0}, {7, 3}}) {
        guest().wr32(key, k);
        EXPECT_EQ(crt("bsearch", {key, base, 4, 8, compare}), base + 8 * at);
    }
    guest().wr32(key, 4);
    EXPECT_EQ(crt("bsearch", {key, base, 4, 8, compare}), 0u);
    // The searches above have already counted calls, so the counter starts afresh to show that an
    // empty array needs none.
    g_calls = 0;
    EXPECT_EQ(crt("bsearch", {key, base, 0, 8, compare}), 0u);
    EXPECT_EQ(g_calls, 0);
}

}  // namespace
