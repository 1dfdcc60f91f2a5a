// The functions whose code holds an address: ranges that share their code, a long range with
// short ones inside and after it, ends that are not part of a range, and REL functions found
// by their section offsets while their module is linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/core/function_index.h"

namespace {

using rt::RangeIndex;
using rt::u32;

std::vector<u32> holding(const RangeIndex& index, u32 a) {
    std::vector<u32> slots;
    index.eachHolding(a, [&](u32 slot) { slots.push_back(slot); });
    std::sort(slots.begin(), slots.end());
    return slots;
}

TEST(RangeIndex, TheRangesThatHoldAnAddress) {
    // Given out of order: 1 and 2 share their code (an alias entry), 3 spans 4 and 5.
    const RangeIndex index({{0x300, 0x400, 3}, {0x100, 0x200, 1}, {0x100, 0x200, 2}, {0x320, 0x340, 4},
                            {0x380, 0x3A0, 5}, {0x400, 0x404, 6}});
    struct Row {
        u32 address;
        std::vector<u32> slots;
    };
    for (const Row& row : std::vector<Row>{{0x0FC, {}},
                                           {0x100, {1, 2}},
                                           {0x1FC, {1, 2}},
                                           {0x200, {}},
                                           {0x300, {3}},
                                           {0x330, {3, 4}},
                                           {0x350, {3}},
                                           {0x39C, {3, 5}},
                                           {0x3A0, {3}},
                                           {0x400, {6}},
                                           {0x404, {}},
                                           {0xFFFFFFFC, {}}})
        EXPECT_EQ(holding(index, row.address), row.slots) << std::hex << row.address;
    EXPECT_TRUE(holding(RangeIndex(), 0x100).empty());
}

TEST(FunctionIndex, ARelModulesFunctionsWhileItIsLinked) {
    const rt::FunctionIndex saved = rt::g_functionIndex;
    rt::g_functionIndex = {};
    rt::g_functionIndex.rels.push_back({7, {{1, RangeIndex({{0x10, 0x20, 40}})}, {2, RangeIndex({{0x0, 0x8, 41}})}}});
    rt::g_relBasePtr[7][1] = 0x80500000;
    rt::g_relBasePtr[7][2] = 0x80600000;
    const auto slots = [](u32 a) {
        std::vector<u32> found;
        rt::forEachFunctionHolding(a, [&](u32 slot) { found.push_back(slot); });
        return found;
    };
    EXPECT_TRUE(slots(0x80500018).empty());   // not linked
    rt::g_relLinked[7] = true;
    EXPECT_EQ(slots(0x80500018), std::vector<u32>{40});
    EXPECT_EQ(slots(0x80600004), std::vector<u32>{41});
    EXPECT_TRUE(slots(0x80500020).empty());
    EXPECT_TRUE(slots(0x00000018).empty());
    rt::g_relLinked[7] = false;
    rt::g_relBasePtr[7][1] = rt::g_relBasePtr[7][2] = 0;
    rt::g_functionIndex = saved;
}

}  // namespace
