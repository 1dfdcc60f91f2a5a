// The integer instructions' own rules, where the processor's answers are ours to choose
// (CPUID, RDTSC, wide quotients) or are the edges the rules name.
#include <gtest/gtest.h>

#include "machine.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::kCode;
using modhost_test::Machine;

constexpr u32 kData = kCode + 0x8000;

TEST(ModInteger, OperandSizePrefixLeavesStackSlotsAtFourBytes) {
    Machine m;
    m.cpu.eax = 0x12345678;
    const u32 sp = m.cpu.esp;
    m.put(kCode, {0x66, 0x50, 0x66, 0x05, 0x11, 0x11, 0x90});   // push eax (0x66); add ax, 0x1111; nop
    m.cpu.step();
    EXPECT_EQ(m.cpu.esp, sp - 4);
    EXPECT_EQ(m.memory.rd32(sp - 4), 0x12345678u);
    m.cpu.step();
    EXPECT_EQ(m.cpu.eax, 0x12346789u);
    EXPECT_EQ(m.cpu.eip, kCode + 6);
}

TEST(ModInteger, RepMovsWithNoCountCopiesNothingAndDfMovesDown) {
    Machine m;
    m.put(kData, {1, 2, 3, 4});
    m.cpu.esi = kData;
    m.cpu.edi = kData + 0x100;
    m.run({0xF3, 0xA4, 0xC3});
    EXPECT_EQ(m.memory.rd32(kData + 0x100), 0u);
    EXPECT_EQ(m.cpu.esi, kData);
    m.cpu.ecx = 3;
    m.cpu.esi = kData + 2;
    m.cpu.edi = kData + 0x102;
    m.cpu.df = 1;
    m.run({0xF3, 0xA4, 0xC3});
    EXPECT_EQ(m.memory.rd32(kData + 0x100), 0x00030201u);
    EXPECT_EQ(m.cpu.esi, kData - 1);
    EXPECT_EQ(m.cpu.edi, kData + 0xFF);
    EXPECT_EQ(m.cpu.ecx, 0u);
}

TEST(ModInteger, RepeatedComparesStopWhereThePrefixSays) {
    Machine m;
    m.put(kData, {'a', 'b', 'c', 'd', 'e'});
    m.put(kData + 0x10, {'a', 'b', 'x', 'd', 'e'});
    m.cpu.esi = kData;
    m.cpu.edi = kData + 0x10;
    m.cpu.ecx = 5;
    m.run({0xF3, 0xA6, 0xC3});   // repe cmpsb
    EXPECT_EQ(m.cpu.ecx, 2u);    // three compared
    EXPECT_EQ(m.cpu.esi, kData + 3);
    EXPECT_EQ(m.cpu.zf, 0);
    m.cpu.edi = kData;
    m.cpu.ecx = 5;
    m.cpu.eax = 'c';
    m.run({0xF2, 0xAE, 0xC3});   // repne scasb
    EXPECT_EQ(m.cpu.ecx, 2u);
    EXPECT_EQ(m.cpu.edi, kData + 3);
    EXPECT_EQ(m.cpu.zf, 1);
}

TEST(ModInteger, IncKeepsCarryAndNegOfZeroClearsIt) {
    Machine m;
    m.cpu.eax = 0xFFFFFFFF;
    m.cpu.cf = 0;
    m.run({0x40, 0xC3});   // inc eax
    EXPECT_EQ(m.cpu.eax, 0u);
    EXPECT_EQ(m.cpu.zf, 1);
    EXPECT_EQ(m.cpu.cf, 0);
    m.cpu.cf = 1;
    m.run({0xF7, 0xD8, 0xC3});   // neg eax
    EXPECT_EQ(m.cpu.cf, 0);
    EXPECT_EQ(m.cpu.zf, 1);
}

TEST(ModInteger, ShiftByZeroChangesNoFlagAndSarKeepsTheSign) {
    Machine m;
    m.cpu.unpackFlags(0x8D5);
    m.cpu.eax = 0x80;
    m.cpu.ecx = 0x20;   // masked to 0
    m.run({0xD3, 0xE0, 0xC3});   // shl eax, cl
    EXPECT_EQ(m.cpu.packFlags(), 0x8D5u | 0x202);
    m.run({0xD0, 0xF8, 0xC3});   // sar al, 1
    EXPECT_EQ(m.cpu.eax, 0xC0u);
    EXPECT_EQ(m.cpu.cf, 0);
    EXPECT_EQ(m.cpu.of, 0);
}

TEST(ModInteger, WideQuotientsAreTruncatedNotTrapped) {
    struct Case {
        std::vector<mh::u8> code;   // the division, then ret
        u32 eax, edx, ecx, wantEax, wantEdx;
    };
    const Case cases[] = {
        {{0xF7, 0xF9}, 0, 0x80000000, 0xFFFFFFFF, 0, 0},                          // idiv: -2^63 / -1
        {{0xF7, 0xF9}, 0x7FFFFFFF, 0, 0xFFFFFFFF, 0x80000001, 0},                  // idiv: fits
        {{0xF7, 0xF1}, 0, 2, 1, 0, 0},                                             // div: 2^33 / 1
        {{0x66, 0xF7, 0xF9}, 0x0000, 0x8000, 0xFFFF, 0x0000, 0x0000},              // idiv dx:ax by -1
        {{0xF6, 0xF9}, 0x8000, 0, 0xFF, 0x0000, 0},                                // idiv ax by -1: AH 0, AL 0
        {{0xF6, 0xF1}, 0xFFFF, 0, 0x02, 0x01FF, 0},                                // div ax by 2: AL FF, AH 1
        {{0xF7, 0xF9}, 0xFFFFFFF9, 0xFFFFFFFF, 2, 0xFFFFFFFD, 0xFFFFFFFF},         // -7 / 2 = -3 rem -1
    };
    for (const Case& c : cases) {
        Machine m;
        m.memory.writeBlock(kCode, c.code.data(), static_cast<u32>(c.code.size()));
        m.memory.wr8(kCode + static_cast<u32>(c.code.size()), 0xC3);
        m.cpu.eax = c.eax;
        m.cpu.edx = c.edx;
        m.cpu.ecx = c.ecx;
        m.cpu.call(kCode);
        EXPECT_EQ(m.cpu.eax, c.wantEax) << std::hex << c.eax << " " << c.edx << " " << c.ecx;
        EXPECT_EQ(m.cpu.edx, c.wantEdx);
    }
}

TEST(ModInteger, CpuidLeavesAndTheTimeStamp) {
    struct Case {
        u32 leaf, eax, ebx, ecx, edx;
    };
    for (const Case& c : {Case{0, 1, 0x756E6547, 0x6C65746E, 0x49656E69}, {1, 0x000306A9, 0, 0, 0x06008111},
                          {7, 0, 0, 0, 0}, {0x80000000, 0, 0, 0, 0}}) {
        Machine m;
        m.cpu.eax = c.leaf;
        m.cpu.ebx = m.cpu.ecx = m.cpu.edx = 0xAAAAAAAA;
        m.run({0x0F, 0xA2, 0xC3});
        EXPECT_EQ(m.cpu.eax, c.eax) << c.leaf;
        EXPECT_EQ(m.cpu.ebx, c.ebx);
        EXPECT_EQ(m.cpu.ecx, c.ecx);
        EXPECT_EQ(m.cpu.edx, c.edx);
    }
    Machine m;
    m.cpu.steps = 0x40000000;
    m.run({0x0F, 0x31, 0xC3});   // the rdtsc is step 0x40000001
    EXPECT_EQ(m.cpu.eax, 4u);
    EXPECT_EQ(m.cpu.edx, 1u);
    m.run({0x0F, 0x01, 0xD0, 0xC3});
    EXPECT_EQ(m.cpu.eax, 7u);
    EXPECT_EQ(m.cpu.edx, 0u);
}

TEST(ModInteger, Cmpxchg8bComparesAndSwapsAQword) {
    Machine m;
    m.memory.wr64(kData, 0x1111111122222222ull);
    m.cpu.edi = kData;
    m.cpu.edx = 0x11111111;
    m.cpu.eax = 0x22222222;
    m.cpu.ecx = 0x33333333;
    m.cpu.ebx = 0x44444444;
    m.run({0xF0, 0x0F, 0xC7, 0x0F, 0xC3});   // lock cmpxchg8b [edi]
    EXPECT_EQ(m.cpu.zf, 1);
    EXPECT_EQ(m.memory.rd64(kData), 0x3333333344444444ull);
    m.run({0xF0, 0x0F, 0xC7, 0x0F, 0xC3});
    EXPECT_EQ(m.cpu.zf, 0);
    EXPECT_EQ(m.cpu.edx, 0x33333333u);
    EXPECT_EQ(m.cpu.eax, 0x44444444u);
}

}  // namespace

namespace {

// A repeat that runs around the whole address space ends, with each page's elements as
// element-by-element execution leaves them.
TEST(ModInteger, RepeatsWithHugeCountsWorkAPageAtATime) {
    Machine m;
    m.memory.foreign = nullptr;   // no PC window: only the GameCube window is not ordinary memory
    m.memory.map(0x90000000, 0x2000);
    m.put(0x90000000, {0xF3, 0xAB});   // rep stosd
    m.cpu.eip = 0x90000000;
    m.cpu.edi = 0x90000800;
    m.cpu.ecx = 0x40000000;   // 4 GiB of dwords: every byte once
    m.cpu.eax = 0xA5A5A5A5;
    m.cpu.step();
    EXPECT_EQ(m.cpu.ecx, 0u);
    EXPECT_EQ(m.cpu.edi, 0x90000800u);
    EXPECT_EQ(m.memory.rd32(0x90000000), 0xA5A5A5A5u);   // the code, overwritten as it ran
    EXPECT_EQ(m.memory.rd32(kCode + 0x1234), 0xA5A5A5A5u);
    EXPECT_EQ(m.memory.rd32(0x80001000), 0xA5A5A5A5u);   // the game's memory, word by word
    EXPECT_EQ(modhost_test::countLogged("write to unmapped"), 20);
    EXPECT_EQ(modhost_test::countLogged("write to unmapped 90002000"), 1);

    // Copying the space onto itself 4 bytes up, backwards: each dword moves once.
    m.put(kCode, {0xFD, 0xF3, 0xA5});   // std; rep movsd
    m.cpu.eip = kCode;
    m.cpu.esi = kCode + 0x100;
    m.cpu.edi = kCode + 0x104;
    m.cpu.ecx = 0x40000000;
    m.memory.wr32(kCode + 0x100, 0x12345678);
    m.cpu.step();
    m.cpu.step();
    EXPECT_EQ(m.cpu.ecx, 0u);
    EXPECT_EQ(m.memory.rd32(kCode + 0x104), 0x12345678u);
    EXPECT_EQ(m.memory.rd32(kCode + 0x100), 0xA5A5A5A5u);
}

}  // namespace

namespace {

// Segment overrides and LOCK change nothing; 0x66 leaves branch and stack widths alone.
TEST(ModInteger, PrefixesWithoutEffect) {
    struct Case {
        std::vector<mh::u8> code;   // runs with ebx = kData, then ret
        u32 eax;
    };
    const Case cases[] = {
        {{0x2E, 0x8B, 0x03}, 0x44332211},                          // cs: mov eax, [ebx]
        {{0x26, 0x3E, 0x36, 0x65, 0xF0, 0x8B, 0x03}, 0x44332211},  // every such prefix at once
        {{0x66, 0x8B, 0x03}, 0xAAAA2211},                          // 0x66 mov ax, [ebx]
        {{0x66, 0xE8, 0x01, 0x00, 0x00, 0x00, 0x90, 0x58}, 0},     // call rel32 with 0x66; pop eax (return address)
        {{0x66, 0x6A, 0xFF, 0x58}, 0xFFFFFFFF},                    // push imm8 with 0x66: four bytes
        {{0x66, 0xEB, 0x02, 0xB0, 0x01, 0x90}, 0xAAAAAAAA},        // jmp rel8 with 0x66
        {{0x66, 0x9C, 0x58}, 0x202},                               // pushfd with 0x66: a dword
    };
    for (const Case& c : cases) {
        Machine m;
        m.memory.wr32(kData, 0x44332211);
        m.memory.writeBlock(kCode, c.code.data(), static_cast<u32>(c.code.size()));
        m.memory.wr8(kCode + static_cast<u32>(c.code.size()), 0xC3);
        m.cpu.eax = 0xAAAAAAAA;
        m.cpu.ebx = kData;
        m.cpu.call(kCode);
        if (c.code[1] == 0xE8) EXPECT_EQ(m.cpu.eax, kCode + 6);
        else EXPECT_EQ(m.cpu.eax, c.eax) << std::hex << int(c.code[1]);
    }
}

}  // namespace
