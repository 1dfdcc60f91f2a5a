// Program files that cannot be what the console loads: sections outside its memory, and code
// at the very top of main memory, which must be translated whole.
#include <gtest/gtest.h>

#include "analysis_fixture.h"
#include "recompiler/emit/emitter.h"

namespace {

using namespace fx;

TEST(DolImage, SectionsOutsideTheConsolesMemoryRefused) {
    const char* outside = "main.dol section lies outside the console's memory";
    struct Case {
        const char* what;
        u32 addr;
        bool text;
        const char* error;
    } cases[] = {
        {"wraps past 0xFFFFFFFF", 0xFFFFFFF0, true, outside},
        {"data that wraps", 0xFFFFFFFC, false, outside},
        {"ends at the top of main memory", 0x817FFFF0, true, nullptr},
        {"ends past it", 0x817FFFF4, true, outside},
        {"uncached mirror", 0xC0003100, true, nullptr},
        {"between main memory and its next mirror", 0x81800000, true, outside},
        {"ends at the locked cache's end", 0xE0003FF0, false, nullptr},
        {"ends past it", 0xE0003FF4, false, outside},
    };
    for (const Case& c : cases) {
        Bytes dol = makeDol({{c.addr, {kNop, kNop, kNop, kBlr}, c.text}}, c.addr);
        zprrc::Program program;
        std::string error;
        zprrc::ProgramInput input{dol, {}, {}, {}};
        bool ok = zprrc::loadProgram(input, program, error, nullptr, nullptr);
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(ProgramImage, FilesLargerThanMainMemoryRefused) {
    Bytes big(zprrc::kMaxProgramFileSize + 1, 0);
    zprrc::Module m;
    std::string error;
    EXPECT_FALSE(zprrc::loadDol(big, m, error));
    EXPECT_EQ(error, "main.dol is larger than the console's main memory");
    EXPECT_FALSE(zprrc::loadRel(big, "big.rel", m, error));
    EXPECT_EQ(error, "big.rel: larger than the console's main memory");
    big.resize(zprrc::kMaxProgramFileSize);
    EXPECT_TRUE(zprrc::loadDol(big, m, error)) << error;
}

// The last four words of main memory: discovery finds the function and every one of its
// instructions is in its generated body.
TEST(DolImage, FunctionAtTheTopOfMainMemoryIsTranslatedWhole) {
    const u32 at = 0x817FFFF0;
    Bytes dol = makeDol({{at, {li(3, 0x11), addi(3, 3, 0x22), ori(3, 3, 0x44), kBlr}}}, at);
    zprrc::Program program;
    std::string error;
    ASSERT_TRUE(zprrc::loadProgram({dol, {}, {}, {}}, program, error, nullptr, nullptr)) << error;
    ASSERT_EQ(program.analysis[0].functions.count(at), 1u);
    EXPECT_EQ(program.analysis[0].functions.at(at).end, at + 16);
    zprrc::EmitStats stats;
    std::string code;
    for (const auto& [name, text] : zprrc::emitSources(program, 1, 1, stats)) code += text;
    EXPECT_EQ(stats.instructions, 4u);
    // The definition follows the comment naming its range.
    std::size_t body = code.find("main.dol 0x817FFFF0-0x81800000");
    ASSERT_NE(body, std::string::npos) << code;
    for (const char* part : {"0x11u", "0x22u", "0x44u", "return;"})
        EXPECT_NE(code.find(part, body), std::string::npos) << part;
}

}  // namespace
