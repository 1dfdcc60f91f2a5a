// The whole generated source set of a small hand-made program, written with the interface
// texts and built into a module the way the launcher builds one: the tables, prototypes,
// hook splits, patch points, switches, cross-module calls and inlined copies compile
// freestanding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/run_command.h"
#include "common/temp_folder.h"
#include "emit_command.h"
#include "emit_fixture.h"

namespace {

using namespace emit_test;
namespace fs = std::filesystem;

// A few PowerPC words beyond the branches.
constexpr u32 addi(u32 d, u32 a, u32 imm) { return 0x38000000u | d << 21 | a << 16 | (imm & 0xFFFF); }
constexpr u32 addis(u32 d, u32 a, u32 imm) { return 0x3C000000u | d << 21 | a << 16 | (imm & 0xFFFF); }
constexpr u32 lwz(u32 d, u32 a, u32 disp) { return 0x80000000u | d << 21 | a << 16 | (disp & 0xFFFF); }
constexpr u32 stw(u32 s, u32 a, u32 disp) { return 0x90000000u | s << 21 | a << 16 | (disp & 0xFFFF); }
constexpr u32 kMflrR0 = 0x7C0802A6, kMtlrR0 = 0x7C0803A6, kMtctrR3 = 0x7C6903A6, kMflrR5 = 0x7CA802A6;
constexpr u32 kStwuR1 = 0x9421FFF0;
constexpr u32 kFadd = 0xFC22182A;  // fadd f1,f2,f3

// main.dol: a hooked function with a counted loop on a patch point, a call, a jump-table
// switch and a fall-through; a hooked function with an alias entry; position-independent
// reads of the program counter and a tail branch. stage.rel: relocated immediates, calls into
// main.dol, another REL and itself, and a switch. odd-name.rel: a stem that is no identifier,
// a load and a branch through ctr.
// empty.rel: no functions.
TestProgram sampleProgram() {
    TestProgram t;
    t.add(codeModule(0, "main.dol", 0x80003100,
                     {kMflrR0, kStwuR1, addi(3, 0, 5), kMtctrR3,             // 3100
                      addi(4, 4, 1), bc(16, 0, u32(-4)), b(0x28, true), kMtctrR3,  // 3110
                      kBctr, b(0xC), kFadd, 0,                                // 3120
                      addi(1, 1, 16), kMtlrR0, bclr(12, 2), lwz(3, 4, 0),     // 3130
                      stw(3, 1, 8), kBlr, b(4, true), kMflrR5,                // 3140
                      bc(20, 31, 4, true), b(u32(0x80003100 - 0x80003154))})); // 3150
    t.add(codeModule(3, "stage.rel", 0x01000000,
                     {addis(3, 0, 0), addi(3, 3, 0), b(0, true), b(0, true),  // 0
                      b(0, true), kMtctrR3, kBctr, addi(3, 3, 1),             // 10
                      kBlr}));
    t.add(codeModule(7, "odd-name.rel", 0x01000000, {lwz(3, 3, 0), kBctr}));
    t.add(codeModule(9, "empty.rel", 0x01000000, {}));
    t.analyse();

    t.fn(0, 0x80003100, 0x8000313C, "main");
    t.p.analysis[0].jumpTables[0x80003120] = {0x80003124, 0x80003128, 0x80005000};
    t.fn(0, 0x8000313C, 0x80003140);
    t.fn(0, 0x80003140, 0x80003148, "OSReport");
    t.alias(0, 0x80003144, 0x80003148, 0x80003140);
    t.fn(0, 0x80003148, 0x80003158);
    t.p.patchPoints[0x80003110] = 0;

    t.fn(1, 0x01000000, 0x01000024);
    t.fn(1, 0x0100001C, 0x01000024);
    t.p.analysis[1].jumpTables[0x01000018] = {0x0100001C, 0x01000010};
    auto& stage = t.p.modules[1].relocs;
    stage[0x01000000].push_back({6, 3, 0x02000010});
    stage[0x01000004].push_back({4, 3, 0x02000010});
    stage[0x01000008].push_back({10, 0, 0x80003140});
    stage[0x0100000C].push_back({10, 7, 0x01000000});
    stage[0x01000010].push_back({10, 3, 0x0100001C});

    t.fn(2, 0x01000000, 0x01000008);
    t.p.modules[2].relocs[0x01000000].push_back({4, 0, 0x80456789});
    return t;
}

zprxtest::CommandOutput run(const std::string& command) { return zprxtest::runCommandOutput(command + " 2>&1"); }

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

class EmitBuild : public ::testing::Test {
protected:
    zprxtest::TemporaryFolder temp{"zprx_emit_build"};
    fs::path dir = temp.path();
};

// With the register-locals stage (true) and without it.
class EmitBuildBothWays : public EmitBuild, public ::testing::WithParamInterface<bool> {};

TEST_P(EmitBuildBothWays, SourceSetCompilesIntoAModule) {
    TestProgram t = sampleProgram();
    zprrc::EmitOptions options;
    options.registerLocals = GetParam();
    std::string summaryText;
    {
        std::FILE* summary = std::tmpfile();
        ASSERT_EQ(zprrctool::writeSourceSet(t.p, dir.string(), options, summary), 0);
        std::rewind(summary);
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, summary), nullptr);
        summaryText = line;
        std::fclose(summary);
    }
    // 1 header, 24 + 1 main.dol units, 3 files per REL with code, 2 for the empty one, the index.
    EXPECT_EQ(summaryText, "zprrc: 35 files, 8 functions, 37 instructions in " + dir.string() + "\n");
    for (const char* text : {"runtime/ctx.h", "runtime/modules.h", "runtime/abi.h", "glue.cpp"})
        EXPECT_TRUE(fs::exists(dir / text)) << text;

    std::string sources;
    std::vector<fs::path> generated;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".cpp") {
            sources += " " + quote(entry.path());
            if (entry.path().filename() != "glue.cpp") generated.push_back(entry.path());
        }
    ASSERT_EQ(generated.size(), 31u);
    // stage.rel calls the small odd-name.rel function: its file holds a copy, which compiles too.
    // It calls main.dol's OSReport and its own function at 0x0100001C, leaves both: their words
    // stand in its own text, the real calls behind their entry flags.
    std::ifstream stage(dir / "rel_stage_00.cpp");
    const std::string stageText((std::istreambuf_iterator<char>(stage)), std::istreambuf_iterator<char>());
    EXPECT_NE(stageText.find("ZPRX_INLINE void inline_m7_01000000(Ctx& "), std::string::npos) << stageText;
    for (const char* call : {"if (g_fnEntry[2]) [[unlikely]] { ", "f_80003140(c", "if (g_fnEntry[6]) [[unlikely]] { ",
                             "m3_0100001C(c"})
        EXPECT_NE(stageText.find(call), std::string::npos) << call;
    const std::string includes = " -I " + quote(dir) + " -I " + quote(dir / "runtime");

    // No warning that matters: the units compile clean under -Wall -Wextra.
    for (const fs::path& unit : generated) {
        zprxtest::CommandOutput r = run(std::string(ZPRX_CLANG) +
                    " --target=x86_64-linux-gnu -std=c++20 -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti"
                    " -DZPRX_GAME_DLL -Wall -Wextra -Werror -fsyntax-only" +
                    includes + " " + quote(unit));
        EXPECT_EQ(r.status, 0) << unit << "\n" << r.output;
    }

    const fs::path module = dir / "zprx_game.so";
    zprxtest::CommandOutput build = run(std::string(ZPRX_BUILD_MODULE) + " -o " + quote(module) + includes + sources);
    ASSERT_EQ(build.status, 0) << build.output;
    zprxtest::CommandOutput nm = run(std::string(ZPRX_LLVM_NM) + " -D --defined-only " + quote(module));
    ASSERT_EQ(nm.status, 0) << nm.output;
    EXPECT_NE(nm.output.find(" T zprx_game_module\n"), std::string::npos) << nm.output;
    // Everything else stays inside the module.
    EXPECT_EQ(nm.output.find("f_80003100"), std::string::npos) << nm.output;
}

INSTANTIATE_TEST_SUITE_P(RegisterLocals, EmitBuildBothWays, ::testing::Bool());

}  // namespace
