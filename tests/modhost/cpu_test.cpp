#include "modhost/x86/cpu.h"

#include <gtest/gtest.h>

#include "machine.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::countLogged;
using modhost_test::kCode;
using modhost_test::kStackTop;
using modhost_test::Machine;

TEST(ModCpu, ResetValues) {
    mh::Memory memory;
    const mh::Cpu c{memory};
    EXPECT_EQ(c.fpuControl, 0x027F);
    EXPECT_EQ(c.fpuEmpty, 0xFF);
    EXPECT_EQ(c.mxcsr, 0x1F80u);
    EXPECT_EQ(c.memory, &memory);
    for (u32 r : c.r) EXPECT_EQ(r, 0u);
    EXPECT_EQ(c.packFlags(), 0x202u);
}

TEST(ModCpu, CallLeavesEspWhereItWasForStdcallAndCdecl) {
    Machine m;
    const u32 sp = m.cpu.esp;
    // mov eax, [esp+4]; add eax, [esp+8]; ret 8
    m.put(kCode, {0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC2, 0x08, 0x00});
    EXPECT_EQ(m.cpu.call(kCode, {40, 2}), 42u);
    EXPECT_EQ(m.cpu.esp, sp);
    m.put(kCode + 8, {0xC3});
    EXPECT_EQ(m.cpu.call(kCode, {40, 3}), 43u);
    EXPECT_EQ(m.cpu.esp, sp);
    EXPECT_EQ(m.cpu.eip, kCode);
}

TEST(ModCpu, NativeRangesAreHandedOver) {
    struct Case {
        u32 target;
        const char* what;
        u32 value;
    };
    for (const Case& c : {Case{0xFFF00035, "thunk", 3}, {0xFFF00000, "thunk", 0}, {0xFFFFFFEF, "thunk", 0xFFFE},
                          {0x00400000, "pc", 0x00400000}, {0x02FFFFFF, "pc", 0x02FFFFFF},
                          {0x80000000, "gc", 0x80000000}, {0x81FFFFFF, "gc", 0x81FFFFFF}}) {
        Machine m;
        m.cpu.eip = c.target;
        mh::x86::push(m.cpu, kCode);
        const u32 lastEip = m.cpu.lastEip, branches = m.cpu.branchCount;
        m.cpu.step();
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_STREQ(m.calls[0].first, c.what);
        EXPECT_EQ(m.calls[0].second, c.value);
        EXPECT_EQ(m.cpu.lastEip, lastEip);
        EXPECT_EQ(m.cpu.branchCount, branches);
        EXPECT_EQ(m.cpu.steps, 1u);
    }
}

TEST(ModCpu, AJumpWhereNothingIsEndsTheModCode) {
    for (u32 target : {0u, 0x00300000u, mh::kModReturn, 0x82000000u}) {
        Machine m;
        m.cpu.eip = target;
        try {
            m.cpu.step();
            ADD_FAILURE() << std::hex << target;
        } catch (const mh::ModFault& f) {
            char text[64];
            std::snprintf(text, sizeof text, "jump to %08X, where nothing is", target);
            EXPECT_STREQ(f.what(), text);
        }
        EXPECT_TRUE(m.calls.empty());
    }
}

TEST(ModCpu, BackwardAndLongForwardMovesAreBranches) {
    Machine m;
    // 0: jmp +8 (to 10, a forward move of 10 bytes); 10: jmp -12 (back to 0)
    m.put(kCode, {0xEB, 0x08});
    m.put(kCode + 10, {0xEB, 0xF4});
    m.cpu.step();   // the first instruction is itself a move from 0
    EXPECT_EQ(m.cpu.branchCount, 1u);
    m.cpu.step();
    EXPECT_EQ(m.cpu.branchCount, 1u);   // 10 bytes forward: no branch
    EXPECT_EQ(m.cpu.eip, kCode);
    m.cpu.step();
    EXPECT_EQ(m.cpu.branchCount, 2u);
    EXPECT_EQ(m.cpu.branches[1], kCode);
}

TEST(ModCpu, DumpShowsRegistersAndTheNewestBranchesFirst) {
    Machine m;
    m.cpu.eax = 1;
    m.cpu.ecx = 2;
    m.cpu.edx = 3;
    m.cpu.ebx = 4;
    m.cpu.esp = 5;
    m.cpu.ebp = 6;
    m.cpu.esi = 7;
    m.cpu.edi = 8;
    m.cpu.eip = 0x1234;
    for (u32 k = 1; k <= 18; ++k) m.cpu.branches[m.cpu.branchCount++ % 16] = k;
    EXPECT_EQ(m.cpu.dump(),
              "eip 00001234 eax 00000001 ecx 00000002 edx 00000003 ebx 00000004 esp 00000005 ebp 00000006 "
              "esi 00000007 edi 00000008; came from 00000012 00000011 00000010 0000000F 0000000E 0000000D "
              "0000000C 0000000B");
    mh::Memory memory;
    EXPECT_EQ(mh::Cpu{memory}.dump().substr(116), "; came from 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
}

TEST(ModCpu, UnimplementedInstructionsFailWithTheirNames) {
    struct Case {
        std::vector<mh::u8> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0x67, 0x8B, 0x00}, "opcode at 00100000 (op 67)"},
        {{0x66, 0xF3, 0x0F, 0x0B}, "ud2 at 00100000 (op 0F)"},
        {{0x0F, 0x05}, "0F opcode at 00100000 (op 0F)"},
        {{0x0F, 0x01, 0xC8}, "0F 01 at 00100000 (op 0F)"},
        {{0xFF, 0xD8}, "FF group at 00100000 (op FF)"},
        {{0xFE, 0xF8}, "FF group at 00100000 (op FE)"},
        {{0xCC}, "int3 (breakpoint in mod code) at 00100000 (op CC)"},
        {{0xCD, 0x2E}, "int at 00100000 (op CD)"},
        {{0x64, 0xF4}, "opcode at 00100000 (op F4)"},
        {{0x8D, 0xC1}, "opcode at 00100000 (op 8D)"},
        {{0xF7, 0xF1}, "divide by zero at 00100000 (op F7)"},
        {{0x66, 0xF6, 0xF1}, "divide by zero at 00100000 (op F6)"},
    };
    for (const Case& c : cases) {
        Machine m;
        m.memory.writeBlock(kCode, c.bytes.data(), static_cast<u32>(c.bytes.size()));
        try {
            m.cpu.step();
            ADD_FAILURE() << c.text;
        } catch (const mh::Unimplemented& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(countLogged(std::string("[modhost] unimplemented instruction: ") + c.text + "; " + m.cpu.dump() + "\n"), 1);
        }
    }
}

TEST(ModCpu, TheYieldHookRunsEvery0x100000Steps) {
    static int yields;
    yields = 0;
    mh::g_modYield = [] { ++yields; };
    Machine m;
    // mov ecx, 0x180000; loop: dec ecx; jnz loop; ret  (2 + 0x180000 * 2 + 1 steps)
    const u32 result = m.run({0xB9, 0x00, 0x00, 0x18, 0x00, 0x49, 0x75, 0xFD, 0xC3});
    mh::g_modYield = nullptr;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(m.cpu.steps, 1u + 0x180000 * 2 + 1);
    EXPECT_EQ(yields, 3);
}

TEST(ModCpu, FlagsPackAndUnpack) {
    Machine m;
    m.cpu.unpackFlags(0xFFFFFFFF);
    EXPECT_EQ(m.cpu.packFlags(), 0x0ED7u);
    m.cpu.unpackFlags(0x0100 | 0x0200 | 0x4000 | 0x40000 | 0x01);   // TF, IF, NT and AC do not survive
    EXPECT_EQ(m.cpu.packFlags(), 0x203u);
}

TEST(ModCpu, ConditionsAndTheirNegations) {
    Machine m;
    for (u32 flags = 0; flags < 32; ++flags) {
        const u32 packed = (flags & 1) | (flags & 2) << 1 | (flags & 4) << 4 | (flags & 8) << 4 | (flags & 16) << 7;
        m.cpu.unpackFlags(packed);
        const bool of = m.cpu.of, cf = m.cpu.cf, zf = m.cpu.zf, sf = m.cpu.sf, pf = m.cpu.pf;
        const bool expect[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
        for (unsigned code = 0; code < 16; ++code)
            EXPECT_EQ(m.cpu.condition(code), expect[code >> 1] != (code & 1)) << flags << " " << code;
    }
}

// Instructions are decoded once and reused: every way of writing guest memory must make code
// that changed run as it now reads. The code is `mov eax, imm32; ret`; each case rewrites the
// immediate's low byte (at kCode + 1) to 0x2A after a first run.
TEST(ModCpu, CodeRewrittenAfterItRanRunsAsItNowReads) {
    constexpr u32 kWriter = kCode + 0x2000;   // guest code that writes, on a page of its own
    struct Case {
        const char* how;
        void (*write)(Machine&);
    };
    const Case cases[] = {
        {"wr8", [](Machine& m) { m.memory.wr8(kCode + 1, 0x2A); }},
        {"wr16", [](Machine& m) { m.memory.wr16(kCode + 1, 0x002A); }},
        {"wr32", [](Machine& m) { m.memory.wr32(kCode + 1, 0x2A); }},
        {"wr64", [](Machine& m) { m.memory.wr64(kCode + 1, 0xC30000002Aull); }},
        {"writeSlow", [](Machine& m) { m.memory.writeSlow(kCode + 1, 0x2A, 1); }},
        {"writeBlock", [](Machine& m) { m.put(kCode + 1, {0x2A}); }},
        // mov byte [kCode+1], 0x2A; ret
        {"guest mov", [](Machine& m) {
             m.put(kWriter, {0xC6, 0x05, 0x01, 0x00, 0x10, 0x00, 0x2A, 0xC3});
             m.cpu.call(kWriter);
         }},
        // mov edi, kCode+1; mov al, 0x2A; mov ecx, 1; rep stosb; ret
        {"rep stosb", [](Machine& m) {
             m.put(kWriter, {0xBF, 0x01, 0x00, 0x10, 0x00, 0xB0, 0x2A, 0xB9, 0x01, 0x00, 0x00, 0x00, 0xF3, 0xAA, 0xC3});
             m.cpu.call(kWriter);
         }},
        // mov esi, kWriter+0x100; mov edi, kCode+1; mov ecx, 1; rep movsb; ret
        {"rep movsb", [](Machine& m) {
             m.put(kWriter + 0x100, {0x2A});
             m.put(kWriter, {0xBE, 0x00, 0x21, 0x10, 0x00, 0xBF, 0x01, 0x00, 0x10, 0x00, 0xB9, 0x01, 0x00, 0x00, 0x00,
                             0xF3, 0xA4, 0xC3});
             m.cpu.call(kWriter);
         }},
    };
    for (const Case& c : cases) {
        Machine m;
        m.put(kCode, {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3});
        EXPECT_EQ(m.cpu.call(kCode), 7u) << c.how;
        EXPECT_EQ(m.cpu.call(kCode), 7u) << c.how;   // the decoded instructions, reused
        c.write(m);
        EXPECT_EQ(m.cpu.call(kCode), 0x2Au) << c.how;
    }
}

// An instruction that rewrites the one after it, in the same straight run of code, is
// followed by the rewritten instruction, round a loop and from call to call.
TEST(ModCpu, AnInstructionRewritingTheNextRunsItAsItNowReads) {
    Machine m;
    // again: inc byte [kCode + 7]; mov eax, 0; dec ecx; jnz again; ret
    m.put(kCode, {0xFE, 0x05, 0x07, 0x00, 0x10, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x75, 0xF2, 0xC3});
    m.cpu.ecx = 1;
    EXPECT_EQ(m.cpu.call(kCode), 1u);
    m.cpu.ecx = 3;
    EXPECT_EQ(m.cpu.call(kCode), 4u);
    m.cpu.ecx = 1;
    EXPECT_EQ(m.cpu.call(kCode), 5u);
}

// A 16-byte instruction (redundant prefixes) is never kept with others; round a loop it
// runs each time all the same.
TEST(ModCpu, ASixteenByteInstructionRunsRoundALoop) {
    Machine m;
    std::vector<mh::u8> code = {0x31, 0xC0};               // xor eax, eax
    code.insert(code.end(), 13, 0x3E);                     // again: ds ds ... add eax, 1
    code.insert(code.end(), {0x83, 0xC0, 0x01, 0x49, 0x75, 0xED, 0xC3});   // dec ecx; jnz again; ret
    m.memory.writeBlock(kCode, code.data(), static_cast<mh::u32>(code.size()));
    m.cpu.ecx = 5;
    EXPECT_EQ(m.cpu.call(kCode), 5u);
    m.cpu.ecx = 2;
    EXPECT_EQ(m.cpu.call(kCode), 2u);
}

// Another address space with other bytes at the same address runs its own code, and one with
// the same bytes runs them too.
TEST(ModCpu, EachAddressSpaceRunsItsOwnCode) {
    for (const mh::u8 value : {7, 9, 9}) {
        Machine m;
        m.put(kCode, {0xB8, value, 0x00, 0x00, 0x00, 0xC3});
        EXPECT_EQ(m.cpu.call(kCode), value);
    }
}

}  // namespace
