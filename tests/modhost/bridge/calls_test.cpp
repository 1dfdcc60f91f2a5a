// Calls between mod code and game code: x86 arguments into PowerPC registers and the result
// back by the signature, calls outside any run, PC addresses that end a run, redirected PC
// functions and trampolines called by mod code.
#include <gtest/gtest.h>

#include <cstdio>

#include "modhost/bridge/calls.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/x86/ops.h"
#include "run_fixture.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;

constexpr u32 kBack = 0x0E000F00;   // the x86 caller's return address
constexpr u32 kSite = 0x80003140;

class CallTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        useMap("func 402000 " + hex(sym("ret_two")) + " ? ret=eax # the recorder\n"
               "func 402100 m9:1:0 ? ret=eax # only in the module\n"
               "func 402200 " + hex(sym("ret_one")) + "," + hex(sym("forward")) + " - ret=eax # two copies\n");
        // The game function records what it got and returns a described function's copy in
        // r3 and 2.5 in f1.
        for (const char* name : {"ret_one", "ret_two", "forward"})
            interp_fixture::setTranslated(name, [this, name](rt::Ctx& ctx) {
                ran = name;
                got = ctx;
                ctx.r[3] = sym("ret_two");
                ctx.f[1] = 2.5;
            });
    }
    // The x86 caller's call: its arguments, then the return address, on the main stack.
    void pushCall(const std::vector<u32>& args) {
        for (std::size_t k = args.size(); k-- > 0;) mh::x86::push(mod.cpu, args[k]);
        mh::x86::push(mod.cpu, kBack);
        entryEsp = mod.cpu.esp;
    }
    // Runs the action as the innermost run for the game context c would.
    void inRun(const std::function<void()>& action) {
        mh::runFrames().push_back({1, mh::kRunReturnMarker, 0, 0});
        mh::runContexts().push_back(&c);
        mh::runSites().push_back(kSite);
        action();
        mh::runFrames().pop_back();
        mh::runContexts().pop_back();
        mh::runSites().pop_back();
    }

    std::string ran;
    rt::Ctx got;
    u32 entryEsp = 0;
};

TEST_F(CallTest, AGameCallMovesArgumentsAndResultBySignature) {
    struct Row {
        const char* name;
        const char* args;   // null: the default signature
        const char* options;
        std::vector<u32> r;   // r3 up, as the game function got them
        double f1;            // as it got it
        u32 eax;              // after
        bool pushed;          // f1 pushed on the x87 stack
        u32 popped;           // bytes above the return address removed
    };
    const u32 copy = sym("ret_two");
    const std::vector<Row> rows{
        {"undescribed", "?", "ret=st0", {copy, 2, 3, 4, 5, 6, 7, 8}, 0, 0x402000, false, 0},
        {"default", nullptr, "", {copy, 2, 3, 4, 5, 6, 7, 8}, 0, 0x402000, false, 0},
        {"st0", "-", "ret=st0", {0, 0, 0}, 0, 0xAAAA, true, 0},
        {"eax", "-", "ret=eax", {0, 0, 0}, 0, 0x402000, false, 0},
        {"no result", "-", "", {0, 0, 0}, 0, 0xAAAA, false, 0},
        {"pop 8", "-", "pop=8", {0, 0, 0}, 0, 0xAAAA, false, 8},
        {"registers and slots", "r3=eax,r4=s0,f1=s1", "", {copy, copy, 0}, 1.0, 0x402000, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const mh::FuncMap sig = signature(row.args ? row.args : "-", row.options);
        c = rt::Ctx{};
        c.r[1] = 0x80400000;
        const u32 esp = mod.cpu.esp;
        const mh::s32 top = mod.cpu.fpuTop;
        mod.cpu.eax = std::string(row.name) == "registers and slots" ? 0x402000 : 0xAAAA;
        mod.cpu.ebx = 0x5151;
        pushCall({0x402000, 2, 3, 4, 5, 6, 7, 8});
        if (std::string(row.name) == "registers and slots") mod.memory.wr32(mod.cpu.esp + 8, 0x3F800000);
        inRun([&] { mh::callGameFunction(mod.cpu, sym("ret_two"), row.args ? sig : mh::kDefaultSignature, 0x402000); });
        EXPECT_EQ(ran, "ret_two");
        for (u32 k = 0; k < row.r.size(); ++k) EXPECT_EQ(got.r[3 + k], row.r[k]) << "r" << 3 + k;
        EXPECT_EQ(got.f[1], row.f1);
        EXPECT_EQ(got.ps1[1], row.f1);
        EXPECT_EQ(got.lr, kSite + 4);
        EXPECT_EQ(mod.cpu.eip, kBack);
        EXPECT_EQ(mod.cpu.esp, entryEsp + 4 + row.popped);
        EXPECT_EQ(mod.cpu.eax, row.eax);
        EXPECT_EQ(mod.cpu.ebx, 0x5151u);
        EXPECT_EQ(mod.cpu.fpuTop, row.pushed ? ((top - 1) & 7) : top);
        if (row.pushed) {
            EXPECT_EQ(mod.cpu.st[mod.cpu.fpuTop], 2.5);
            EXPECT_FALSE(mod.cpu.fpuEmpty & (1u << mod.cpu.fpuTop));
        }
        mod.cpu.fpuTop = top;
        mod.cpu.esp = esp;
    }
}

TEST_F(CallTest, WithoutARunOrAPlaceTheCallReturnsZeroWithOneLinePerAddress) {
    const mh::FuncMap& described = mh::g_pcMap.funcs.at(0x402000);
    mod.cpu.eax = 9;
    pushCall({1});
    EXPECT_EQ(logged([&] { mh::callGameFunction(mod.cpu, sym("ret_two"), described, 0x402000); }),
              "[modhost]  called game function 00402000 outside of the game's code (at load); returned 0\n");
    EXPECT_EQ(mod.cpu.eax, 0u);
    EXPECT_EQ(mod.cpu.eip, kBack);
    EXPECT_EQ(mod.cpu.esp, entryEsp + 4);
    pushCall({1});
    EXPECT_EQ(logged([&] { mh::callGameFunction(mod.cpu, sym("ret_two"), described, 0x402000); }), "");
    EXPECT_EQ(ran, "");
    // In a run, a function whose copies all lie in a module that is not linked.
    pushCall({1});
    mod.cpu.eax = 9;
    inRun([&] {
        EXPECT_EQ(logged([&] { mod.callPc(mod.cpu, 0x402100); }),
                  "[modhost]  called game function 00402100 whose module is not loaded; returned 0\n");
    });
    EXPECT_EQ(mod.cpu.eax, 0u);
    EXPECT_EQ(mod.cpu.eip, kBack);
}

TEST_F(CallTest, AnAddressWithoutAFunctionStopsTheRun) {
    pushCall({});
    inRun([&] {
        try {
            mh::callGameFunction(mod.cpu, sym("ret_one") + 4, mh::kDefaultSignature, 0x402000);
            ADD_FAILURE() << "no fault";
        } catch (const mh::ModFault& fault) {
            EXPECT_EQ(fault.what(), "no function at " + hex(sym("ret_one") + 4));
        }
    });
    EXPECT_EQ(ran, "");
}

TEST_F(CallTest, TheCopyModCodeReadLastIsTheOneThatRuns) {
    pushCall({});
    inRun([&] { mod.callPc(mod.cpu, 0x402200); });
    EXPECT_EQ(ran, "ret_one");
    EXPECT_EQ(mod.toPc(sym("forward")), 0x402200u);   // mod code read the second copy
    pushCall({});
    inRun([&] { mod.callPc(mod.cpu, 0x402200); });
    EXPECT_EQ(ran, "forward");
}

TEST_F(CallTest, PcAddressesThatEndARunOrGoElsewhere) {
    // A redirected PC function: mod code that calls it goes on in the mod's code, stack untouched.
    const u8 jump[] = {0xE9, 0xFB, 0xDF, 0xBF, 0x0D};   // jmp 0x0E000000 from 0x402000
    for (u32 k = 0; k < 5; ++k) mod.writtenBytes[0x402000 + k] = jump[k];
    ASSERT_EQ(mod.writtenJumpTarget(0x402000), kCode);
    pushCall({});
    mod.callPc(mod.cpu, 0x402000);
    EXPECT_EQ(mod.cpu.eip, kCode);
    EXPECT_EQ(mod.cpu.esp, entryEsp);
    EXPECT_EQ(ran, "");
    // A trampoline called by mod code: the mod function itself, directly.
    const u32 t = mh::trampolineFor(0x0E000040, nullptr);
    mod.callGameCube(mod.cpu, t);
    EXPECT_EQ(mod.cpu.eip, 0x0E000040u);
    EXPECT_EQ(mod.cpu.esp, entryEsp);
    // Outside a run an undescribed PC function returns 0; 32 lines and no more.
    std::string log;
    for (int k = 0; k < 33; ++k) {
        pushCall({});
        log += logged([&] { mod.callPc(mod.cpu, 0x404000); });
        EXPECT_EQ(mod.cpu.eip, kBack);
        EXPECT_EQ(mod.cpu.esp, entryEsp + 4);
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 32);
    EXPECT_NE(log.find("called PC function 00404000, which pcmap.txt does not describe (returned 0)"), std::string::npos);
    // In a run it ends the run: silently at its return address, with a line elsewhere.
    inRun([&] {
        EXPECT_EQ(logged([&] { mod.callPc(mod.cpu, mh::kRunReturnMarker); }), "");
        EXPECT_EQ(mh::runFrames().back().done, 1);
        EXPECT_EQ(mh::runFrames().back().result, mh::kRunReturnMarker);
        EXPECT_EQ(logged([&] { mod.callPc(mod.cpu, 0x402004); }),
                  "[modhost] : mod code called at a PC call returned to 00402004 instead of 02FFFFF0\n");
        EXPECT_EQ(mh::runFrames().back().result, 0x402004u);
    });
}

}  // namespace
