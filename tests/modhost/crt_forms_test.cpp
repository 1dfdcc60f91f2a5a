// The compiler helpers of the C runtime, called by compiled mod code with their operands and
// results in registers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "crt_guest.h"

namespace {

using namespace modhost_test;

const mh::Module& forms() {
    static const mh::Module* m = mh::host().loadDll(std::string(MODHOST_CRT_MODS) + "/forms.dll");
    return *m;
}

double callDouble(const char* name, std::initializer_list<u32> args) {
    cpu().call(forms().exports.at(name), args);
    return popSt0();
}

TEST(CrtForms, RegisterFormsAsCompiledCodeCallsThem) {
    const u32 popped = mh::host().alloc(4);
    const double two = 2.0, ten = 10.0;
    const u32 depth = cpu().call(forms().exports.at("depth"));
    EXPECT_EQ(callDouble("ciPow", {lowWord(two), highWord(two), lowWord(ten), highWord(ten), popped}), 1024.0);
    EXPECT_EQ(guest().rd32(popped), 1u);   // b came off the stack, a became the result
    EXPECT_EQ(callDouble("ciSqrt", {lowWord(ten), highWord(ten)}), std::sqrt(10.0));
    const double half = 0.5;
    EXPECT_EQ(callDouble("sse2Pow", {lowWord(two), highWord(two), lowWord(half), highWord(half)}), std::numbers::sqrt2);
    EXPECT_EQ(cpu().call(forms().exports.at("depth")), depth);   // each form left the stack as it found it
}

TEST(CrtForms, FtolLeavesEdxEax) {
    for (const char* name : {"ftol2", "ftol2Sse"}) {
        struct Case {
            double v;
            u64 result;
        };
        for (const Case& k : {Case{-1.9, ~0ull}, {std::nan(""), 0x8000000000000000ull}, {6e9, 6000000000ull}}) {
            cpu().call(forms().exports.at(name), {lowWord(k.v), highWord(k.v)});
            EXPECT_EQ(result64(), k.result) << name << " " << k.v;
        }
    }
}

TEST(CrtForms, LongjmpDropsTheRecordsMadeAfterSetjmp) {
    const u32 restored = mh::host().alloc(4);
    for (const auto& [value, result] : {std::pair<u32, u32>{5, 5}, {0, 1}}) {
        guest().wr32(restored, 7);
        EXPECT_EQ(cpu().call(forms().exports.at("jumpOverRecords"), {value, restored}), result);
        EXPECT_EQ(guest().rd32(restored), 1u);
    }
}

}  // namespace
