// Mod code run for the game: a call's arguments and result by the signature, faults and
// runaway code, jump runs and where the game goes on, and the register coding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <semaphore>
#include <thread>
#include <sstream>

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "run_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/sched.h"
#include "modhost/x86/threads.h"

namespace {

using namespace bridge_test;
using interp_fixture::kRelId;
using interp_fixture::sym;

TEST(Snippets, AreWhatBinutilsMakeOfTheirText) {
    const auto check = [](const std::vector<const Snippet*>& table, auto assemble) {
        std::vector<std::string> texts;
        for (const Snippet* s : table) texts.push_back(s->text);
        const std::vector<std::vector<u8>> made = assemble(texts);
        for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(made[k], table[k]->bytes) << table[k]->text;
    };
    check(x86::kAll, x86Assembled);
    check(ppc::kAll, ppcAssembled);
}

class ModRunTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        useMap("func 402000 " + hex(sym("call_ctr")) + " r3=s0 ret=eax # through ctr\n"
               "func 402100 " + hex(sym("ret_two")) + " ? ret=eax\n"
               "insn 401010 90 80003400 regs=eax:r3,ecx:f1 # where the jump comes back\n");
    }
};

// What the mod code sees and what the game gets back, by signature. The game passes r3 = 5,
// r4 = a described function's copy, r5 = 7, f1 = 0.1; the capture returns that function's PC
// address, which reaches the game as the copy again.
TEST_F(ModRunTest, ACallMovesArgumentsAndResultByItsSignature) {
    struct Row {
        const char* name;
        const Snippet* code;
        const char* args;      // null: no signature
        const char* options;
        mh::RegisterMap registers;
        std::vector<u32> stack;   // the words above the return address
        u32 eax;                  // at entry
        u32 r3;                   // after
        double f1;                // after, in both slots
    };
    const u32 gc = sym("call_ctr");
    const std::vector<Row> rows{
        {"default", &x86::kCapture, "?", "", {}, {5, 0x402000, 7, 0, 0, 0, 0, 0}, 0xAAAA, gc, 0.1},
        {"f1 to s1, r3 to eax", &x86::kCapture, "f1=s1,r3=eax", "ret=eax", {}, {0, 0x3DCCCCCD}, 5, gc, 0.1},
        {"no arguments", &x86::kCapture, "-", "ret=eax", {}, {}, 0xAAAA, gc, 0.1},
        {"no result", &x86::kCapture, "r3=s0", "", {}, {5}, 0xAAAA, 5, 0.1},
        {"st0 pushed", &x86::kFld1, "-", "ret=st0", {}, {}, 0, 5, 1.0},
        {"st0 untouched", &x86::kRet, "-", "ret=st0", {}, {}, 0, 5, 0.0},
        {"no signature", &x86::kCapture, nullptr, "", {{0, 4}}, {}, gc, 5, 0.1},
        {"the argument wins", &x86::kCapture, "r3=eax", "", {{0, 4}}, {}, 5, 5, 0.1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const u32 entry = place(*row.code);
        const mh::FuncMap sig = signature(row.args ? row.args : "-", row.options);
        c.r[3] = 5;
        c.r[4] = gc;
        c.r[5] = 7;
        c.f[1] = c.ps1[1] = 0.1;
        mod.cpu.eax = 0xAAAA;
        const u32 esp = mod.cpu.esp;
        mh::callMod(c, 0x80003100, entry, mh::kRunReturnMarker, row.args ? &sig : nullptr, row.registers);
        EXPECT_EQ(mod.cpu.esp, esp);
        EXPECT_EQ(mod.cpu.eax, 0xAAAAu);
        if (row.code == &x86::kCapture) {
            EXPECT_EQ(seen(0x48), esp - 4 - 4 * static_cast<u32>(row.stack.size()));
            EXPECT_EQ(seen(0), mh::kRunReturnMarker);
            for (u32 k = 0; k < row.stack.size(); ++k) EXPECT_EQ(seen(4 + 4 * k), row.stack[k]) << k;
            EXPECT_EQ(seen(0x40), row.eax);
        }
        EXPECT_EQ(c.r[3], row.r3);
        EXPECT_EQ(c.f[1], row.f1);
        EXPECT_EQ(c.ps1[1], row.f1);
    }
}

// The interpreter names the instruction it lacks each time; the bridge's line comes once per site.
TEST_F(ModRunTest, AFaultStopsTheRunWithOneLinePerSite) {
    const u32 entry = place(x86::kUd2);
    const auto run = [&](u32 site, const mh::FuncMap* signature) {
        const std::string log = logged([&] { mh::callMod(c, site, entry, mh::kRunReturnMarker, signature, {}); });
        std::string bridgeLines;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("mod code run at") != std::string::npos) bridgeLines += line + "\n";
        return bridgeLines;
    };
    const std::string first = run(0x80003110, &mh::kDefaultSignature);
    EXPECT_TRUE(first.starts_with("[modhost] : mod code run at 80003110 stopped: ud2 at 0E000005 (op 0F) (eip ")) << first;
    EXPECT_NE(first.find(" eax 00402000 ecx "), std::string::npos) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
    EXPECT_EQ(c.r[3], sym("call_ctr"));   // eax at the stop, as a pointer into the game
    EXPECT_EQ(run(0x80003110, &mh::kDefaultSignature), "");
    EXPECT_NE(run(0x80003120, nullptr), "");
    EXPECT_TRUE(mh::runFrames().empty());
}

TEST_F(ModRunTest, NestedRunsGiveTheOuterRunItsRegistersBack) {
    // Trampoline A runs mod code that calls the PC function 0x402000, whose copy calls the
    // word at kSeen + 0x100 through ctr: trampoline B, whose mod code returns 0x22.
    const u32 a = mh::trampolineFor(place(x86::kCallsPc), nullptr);
    const u32 b = mh::trampolineFor(place(x86::kReturns22), nullptr);
    setSeen(0x100, b);
    c.r[3] = a;
    c.call(sym("call_ctr"));
    EXPECT_EQ(seen(0x50), 0x23u);          // B's result, plus one by call_ctr
    EXPECT_EQ(seen(0x54), 0x11111111u);    // B's ebx stayed B's
    EXPECT_EQ(seen(0x58), seen(0x5C));     // A's stack as it was before the call
    EXPECT_EQ(c.r[3], 0x23u + 1);          // A's eax, plus one by the outer call_ctr
    EXPECT_TRUE(mh::runFrames().empty());
}

TEST_F(ModRunTest, AJumpRunWritesBackWhatTheReturnInstructionNames) {
    struct Row {
        const char* name;
        const Snippet* code;
        mh::RegisterMap registers;   // the hook's
        u32 r3;
        double f1;
        u32 next;
        const char* line;
    };
    const double single = static_cast<float>(0.1);
    const std::vector<Row> rows{
        // eax changed: written; ecx:f1 unchanged and not the hook's: f1 keeps its double.
        {"changed only", &x86::kIncJumpsBack, {{0, 3}}, 6, 0.1, 0x80003400, ""},
        // ecx:f1 in both maps: written although unchanged; eax changed from 0x100.
        {"one pair in both", &x86::kIncJumpsBack, {{1, 33}}, 0x101, single, 0x80003400, ""},
        {"no entry at the return", &x86::kJumpsNowhere, {{0, 3}}, 5, 0.1, 0x80005004,
         "mod code jumped to PC 00401020, which has no GameCube place in pcmap.txt\n"},
        {"a fault", &x86::kUd2, {{0, 3}}, 5, 0.1, 0x80005004,
         "mod code jumped to PC 00000000, which has no GameCube place in pcmap.txt\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const u32 entry = place(*row.code);
        c.r[3] = 5;
        c.f[1] = c.ps1[1] = 0.1;
        c.lr = 0x1234;
        mod.cpu.eax = 0x100;
        u32 next = 0;
        const std::string log = logged([&] { next = mh::runModFromJump(c, 0x80005000, entry, row.registers); });
        EXPECT_EQ(next, row.next);
        EXPECT_EQ(c.r[3], row.r3);
        EXPECT_EQ(c.f[1], row.f1);
        EXPECT_EQ(c.lr, 0x1234u);
        EXPECT_EQ(mod.cpu.eax, 0x100u);
        if (*row.line) EXPECT_NE(log.find(row.line), std::string::npos) << log;
        else EXPECT_EQ(log, "");
    }
}

TEST_F(ModRunTest, TheGameCubePlaceOfAPcInstruction) {
    rt::wr32(0x80200000, 0x4BFFFFFC);   // b .-4
    rt::wr32(0x80200004, 0x4182000C);   // beq .+12
    useMap("insn 401100 90 m9:1:0,80200000> # the first place resolves only while linked\n"
           "insn 401104 90 80200004>\n"
           "insn 401108 90 80200004+\n"
           "insn 40110C 9090 m9:1:0\n");
    struct Row {
        u32 pc, expected;
    };
    for (const Row& row : std::vector<Row>{{0x401100, 0x801FFFFC}, {0x401104, 0x80200010}, {0x401108, 0x80200008},
                                           {0x40110C, 0}, {0x40110D, 0}, {0x401010, 0x80003400}, {0x401011, 0}})
        EXPECT_EQ(mh::gameCubeAtPc(row.pc), row.expected) << std::hex << row.pc;
}

TEST(RegisterCoding, FloatRegistersCrossAsSinglePrecisionBits) {
    rt::Ctx ctx;
    ctx.f[3] = 0.1;
    ctx.r[7] = 0x1234;
    EXPECT_EQ(mh::ppcReg(ctx, 35), 0x3DCCCCCDu);
    EXPECT_EQ(mh::ppcReg(ctx, 7), 0x1234u);
    mh::setPpcReg(ctx, 35, 0x3F800000);
    EXPECT_EQ(ctx.f[3], 1.0);
    EXPECT_EQ(ctx.ps1[3], 1.0);
    mh::setPpcReg(ctx, 4, 9);
    EXPECT_EQ(ctx.r[4], 9u);
    mh::GuestRegs saved;
    mh::saveGuestRegs(saved, ctx);
    rt::Ctx clobbered = ctx;
    clobbered.r[3] = 1, clobbered.f[1] = 2, clobbered.cr[0] = 3, clobbered.lr = 4, clobbered.fpscr = 5, clobbered.msr = 6;
    mh::restoreGuestRegs(clobbered, saved);
    EXPECT_EQ(clobbered.r[3], ctx.r[3]);
    EXPECT_EQ(clobbered.f[1], ctx.f[1]);
    EXPECT_EQ(clobbered.cr[0], ctx.cr[0]);
    EXPECT_EQ(clobbered.lr, ctx.lr);
    EXPECT_EQ(clobbered.fpscr, ctx.fpscr);
    EXPECT_EQ(clobbered.msr, 6u);   // not a register a run keeps
}

// The mod function calls a game function that calls the mod function again, for ever: the
// innermost run that would nest too deep is a fault, logged once, and every run ends.
TEST_F(ModRunTest, AModAndTheGameCallingEachOtherEndInOneFault) {
    const u32 a = mh::trampolineFor(place(x86::kCallsPc), nullptr);
    setSeen(0x100, a);
    c.r[3] = a;
    const std::string log = logged([&] { c.call(sym("call_ctr")); });
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("mod code run at " + hex(a) + " stopped: runs nest deeper than 64"), std::string::npos) << log;
    EXPECT_TRUE(mh::runFrames().empty());
}

// The scheduler ends the game thread inside game code that mod code called: the run is
// unwound, the main processor put back and the guest lock left free.
TEST_F(ModRunTest, AGameThreadThatEndsInsideARunLeavesNoRunBehind) {
    interp_fixture::setTranslated("ret_two", [](rt::Ctx&) { throw rt::sched::ThreadExit{}; });
    const u32 t = mh::trampolineFor(place(x86::kCallsGame), nullptr);
    const mh::CpuRegisters before(mod.cpu);
    c.r[3] = t;
    EXPECT_THROW(c.call(sym("call_ctr")), rt::sched::ThreadExit);
    EXPECT_TRUE(mh::runFrames().empty());
    EXPECT_TRUE(mh::runContexts().empty());
    EXPECT_TRUE(mh::runSites().empty());
    EXPECT_EQ(std::memcmp(before.bytes, &mod.cpu, mh::CpuRegisters::kSize), 0);
    std::thread([] {
        mh::lockGuest();
        mh::unlockGuest();
    }).join();
}

// Mod code's game call waits for another game thread, which reaches a trampoline meanwhile:
// that trampoline does not wait for the guest lock, which the waiting thread holds.
TEST_F(ModRunTest, AGameThreadDoesNotWaitForAHolderWaitingInGameCode) {
    std::binary_semaphore inGame{0}, posted{0};
    interp_fixture::setTranslated("ret_two", [&](rt::Ctx&) {
        inGame.release();
        posted.acquire();
    });
    const u32 waits = mh::trampolineFor(place(x86::kCallsGame), nullptr);
    const u32 other = mh::trampolineFor(place(x86::kReturns22), nullptr);
    u32 otherR3 = 1;
    const std::string log = logged([&] {
        std::thread poster([&] {
            inGame.acquire();
            rt::Ctx ctx;
            ctx.r[3] = 5;
            ctx.call(other);
            otherR3 = ctx.r[3];
            posted.release();
        });
        c.call(waits);
        poster.join();
    });
    EXPECT_EQ(otherR3, 0u);
    EXPECT_EQ(log, "[modhost] mod code for " + hex(other) +
                       " skipped: the mod host waits in game code for this game thread\n");
    // Once nobody waits in game code, the trampoline runs its mod code again.
    c.call(other);
    EXPECT_EQ(c.r[3], 0x22u);
}

// The limit, counted in the processor's own steps; the second stop at the site says nothing.
TEST_F(ModRunTest, RunawayCodeStopsAfterExactlyTheLimit) {
    if (!std::getenv("BRIDGE_SLOW_CASES")) GTEST_SKIP() << "run by bridge.run.forever";
    const u32 entry = place(x86::kSpin);
    const u64 before = mod.cpu.steps;
    const std::string first = logged([&] { mh::callMod(c, 0x80003130, entry, mh::kRunReturnMarker, &mh::kDefaultSignature, {}); });
    EXPECT_EQ(mod.cpu.steps - before, mh::kRunStepLimit);
    EXPECT_NE(first.find("mod code run at 80003130 stopped: runs forever (eip"), std::string::npos) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
    EXPECT_EQ(logged([&] { mh::callMod(c, 0x80003130, entry, mh::kRunReturnMarker, &mh::kDefaultSignature, {}); }), "");
}

}  // namespace
