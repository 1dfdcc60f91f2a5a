// The generated source set: file list and order, balanced main.dol files, REL files and
// every table of the module.
#include <gtest/gtest.h>

#include <algorithm>

#include "emit_fixture.h"

namespace {

using namespace emit_test;
using SourceSet = std::vector<std::pair<std::string, std::string>>;

const std::string kBanner =
    "// Generated from the user's own disc by the ZPRX recompiler. Never commit.\n"
    "#include \"runtime/ctx.h\"\n";
// The declaration that stands right after the banner. dol_table.cpp carries it even when there are
// no patch points, because that file defines the array; the other sources carry it only when their
// code checks a patch point.
const std::string kPatchDecl =
    "namespace rt {\nusing PatchFn = bool (*)(Ctx&);\nextern PatchFn g_patchPoints[];\n}\n";

// Keeps the order of the set, because FileOrder compares the sequence and not just the members.
std::vector<std::string> names(const SourceSet& set) {
    std::vector<std::string> out;
    for (const auto& [name, text] : set) out.push_back(name);
    return out;
}

// Returns a reference into the set, so the set must outlive it; tests hold the result of emit in a
// local before they ask for a file. A missing name records a non-fatal failure and the test goes
// on with a placeholder text.
const std::string& file(const SourceSet& set, const std::string& name) {
    for (const auto& [n, text] : set)
        if (n == name) return text;
    // Static so that the returned reference stays valid after the call. It is built on the first
    // miss and then kept, so it is the failure message that names the file of each later miss.
    static const std::string none = "<no file " + name + ">";
    ADD_FAILURE() << "no file " << name;
    return none;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Entry addresses of the functions a source text defines, in order.
std::vector<u32> definedIn(const std::string& text) {
    // Looks for lines that start with "void f_". That prefix is seven characters long, so
    // substr(7, 8) is the hex address: "void f_80001008(Ctx& c) {" gives 0x80001008. The _orig
    // bodies are skipped so that a named function counts once. Definitions marked ZPRX_INLINE and
    // copies named inline_f_ start differently and are not listed.
    std::vector<u32> out;
    for (const std::string& line : splitLines(text))
        if (line.rfind("void f_", 0) == 0 && line.find("_orig") == std::string::npos)
            out.push_back(static_cast<u32>(std::stoul(line.substr(7, 8), nullptr, 16)));
    return out;
}

// main.dol's code at 0x80001000 is all blr; functions are entered by hand.
struct Sources {
    // Tests set up the modules, run analyse() and only then enter functions, names and patch
    // points, keeping that order throughout.
    TestProgram t;
    // Handed to emitSources by emit(), so its counts mean something only after that call.
    zprrc::EmitStats stats;

    Sources() {
        // Added first, so main.dol is at position 0 and its functions take the first entry slots.
        // The 0x400 words cover 0x80001000 up to 0x80002000.
        t.add(codeModule(0, "main.dol", 0x80001000, std::vector<u32>(0x400, kBlr)));
    }
    // The id is what appears in generated names such as m5_01000000 and in relocations. Calls like
    // t.fn(1, ...) take the position instead, counted in the order of the rel() calls with
    // main.dol as 0. Each REL starts at 0x01000000, so addresses repeat between RELs and only the
    // id in the name keeps their functions apart.
    zprrc::Module& rel(u32 id, const std::string& name, std::vector<u32> words = std::vector<u32>(0x40, kBlr)) {
        return t.add(codeModule(id, name, 0x01000000, words));
    }
    // Consecutive main.dol functions of the given lengths in words from 0x80001000 on.
    void dolFunctions(const std::vector<u32>& lengths) {
        // Ends are exclusive and each function starts where the last one ended: lengths {2, 1, 3}
        // give 0x80001000-0x80001008, 0x80001008-0x8000100C and 0x8000100C-0x80001018.
        u32 a = 0x80001000;
        for (u32 n : lengths) {
            t.fn(0, a, a + 4 * n);
            a += 4 * n;
        }
    }
    // The texts below are the translators' own: the register-locals stage is off, and so is
    // inlining unless a test asks for it.
    SourceSet emit(int dolFiles = 24, zprrc::u64 relWeight = 60000, bool registerLocals = false,
                   bool inlineSmall = false) {
        // The default relWeight of 60000 is far above the size of the RELs built here, so a REL
        // with functions gets a single _00 source unless a test passes a lower limit.
        zprrc::EmitOptions options;
        options.registerLocals = registerLocals;
        options.inlineSmallFunctions = inlineSmall;
        return zprrc::emitSources(t.p, dolFiles, relWeight, stats, options);
    }
};

// RELs come out in the order they were added, not by id: module 7 goes before module 3. Each
// brings its header, its sources and its table, and rel_index.cpp closes the set.
TEST(EmitSources, FileOrder) {
    Sources s;
    s.rel(7, "b.rel");
    s.rel(3, "a.rel");
    s.t.analyse();
    s.dolFunctions({1, 2});
    s.t.fn(1, 0x01000000, 0x01000008);
    s.t.fn(2, 0x01000000, 0x01000008);
    std::vector<std::string> expected = {"dol_funcs.h"};
    // All 24 files are expected although main.dol has two functions here, since the number of
    // files follows from the argument alone.
    for (int k = 0; k < 24; ++k) expected.push_back(zprrc::format("dol_%02d.cpp", k));
    expected.insert(expected.end(), {"dol_table.cpp", "rel_b.h", "rel_b_00.cpp", "rel_b_table.cpp", "rel_a.h",
                                     "rel_a_00.cpp", "rel_a_table.cpp", "rel_index.cpp"});
    EXPECT_EQ(names(s.emit()), expected);
    EXPECT_EQ(s.stats.functions, 4u);
    // 1 + 2 words in main.dol and 2 words in each of the two RELs.
    EXPECT_EQ(s.stats.instructions, 7u);
}

// A name is what gives a function a hook: it is then split into an entry f_X and a body f_X_orig,
// and gets a row in both kDolNames and kHookTable. The middle function stays unnamed to show that
// it has neither, and that hook indexes therefore drift away from entry slots.
TEST(EmitSources, DolHeaderAndTableOfNamedFunctions) {
    Sources s;
    s.t.analyse();
    s.dolFunctions({2, 1, 3});
    s.t.p.analysis[0].functions.at(0x80001000).name = "OSInit";
    s.t.p.analysis[0].functions.at(0x8000100C).name = "TRKInterruptHandler";
    SourceSet set = s.emit(2);
    EXPECT_EQ(file(set, "dol_funcs.h"), "#pragma once\n" + kBanner +
                                            "namespace rt {\n"
                                            "void f_80001000(Ctx& c);\n"
                                            "void f_80001000_orig(Ctx& c);\n"
                                            "void f_80001008(Ctx& c);\n"
                                            "void f_8000100C(Ctx& c);\n"
                                            "void f_8000100C_orig(Ctx& c);\n"
                                            "}\n");
    // A kDolFuncs row holds the entry address, the function, and the start and end of its body.
    // Hook rows point at the _orig body, not at the entry.
    EXPECT_EQ(file(set, "dol_table.cpp"), kBanner + kPatchDecl +
                                              "#include \"dol_funcs.h\"\n"
                                              "#include \"runtime/modules.h\"\n"
                                              "namespace rt {\n"
                                              "extern const FuncEntry kDolFuncs[] = {\n"
                                              "    {0x80001000u, &f_80001000, 0x80001000u, 0x80001008u},\n"
                                              "    {0x80001008u, &f_80001008, 0x80001008u, 0x8000100Cu},\n"
                                              "    {0x8000100Cu, &f_8000100C, 0x8000100Cu, 0x80001018u},\n"
                                              "};\n"
                                              "extern const u32 kDolFuncCount = 3u;\n"
                                              "extern const NameEntry kDolNames[] = {\n"
                                              "    {0x80001000u, \"OSInit\"},\n"
                                              "    {0x8000100Cu, \"TRKInterruptHandler\"},\n"
                                              "};\n"
                                              "extern const u32 kDolNameCount = 2u;\n"
                                              "extern const HookEntry kHookTable[] = {\n"
                                              "    {\"OSInit\", 0x80001000u, &f_80001000_orig},\n"
                                              "    {\"TRKInterruptHandler\", 0x8000100Cu, &f_8000100C_orig},\n"
                                              "};\n"
                                              "extern const u32 kHookCount = 2u;\n"
                                              "HleFn g_hooks[2];\n"
                                              "extern const u32 kPatchPointAddrs[] = {0};\n"
                                              "extern const u32 kPatchPointCount = 0u;\n"
                                              "PatchFn g_patchPoints[1];\n"
                                              "}\n");
    // Hook indexes count the named functions; override slots count all of them.
    const std::string all = file(set, "dol_00.cpp") + file(set, "dol_01.cpp");
    // A named function returns straight out of the check, because its body is a separate function
    // that can be handed over as the last argument.
    EXPECT_TRUE(has(all, "if (g_fnEntry[0]) [[unlikely]] return enterFunction(c, 0x80001000u, 0u, 0, rt::f_80001000_orig);"));
    // Without a name there is no separate body to pass and the hook index is -1. The result
    // decides instead: true returns, false goes on into the body that follows in the same
    // function.
    EXPECT_TRUE(has(all, "if (g_fnEntry[1]) [[unlikely]] {\n        if (enterFunction(c, 0x80001008u, 1u, -1)) return;"));
    // The third function has slot 2 but hook 1, as only two of the three are named.
    EXPECT_TRUE(has(all, "if (g_fnEntry[2]) [[unlikely]] return enterFunction(c, 0x8000100Cu, 2u, 1, rt::f_8000100C_orig);"));
    EXPECT_TRUE(has(all, "    f_8000100C_orig(c);\n}\nvoid f_8000100C_orig(Ctx& c) {\n"));
}

// C++ has no arrays of length zero, so an empty table still gets one row and an empty array one
// element. The count beside it stays 0, and that count, not the array's size, says how many rows
// are real.
TEST(EmitSources, EmptyTablesKeepARowAndAnElement) {
    Sources s;
    s.t.analyse();
    s.dolFunctions({1});
    SourceSet set = s.emit(3);
    const std::string& table = file(set, "dol_table.cpp");
    EXPECT_TRUE(has(table, "extern const NameEntry kDolNames[] = {\n    {0, nullptr},\n};\n"
                           "extern const u32 kDolNameCount = 0u;\n"));
    EXPECT_TRUE(has(table, "extern const HookEntry kHookTable[] = {\n    {nullptr, 0, nullptr},\n};\n"
                           "extern const u32 kHookCount = 0u;\nHleFn g_hooks[1];\n"));
    EXPECT_TRUE(has(table, "extern const u32 kPatchPointAddrs[] = {0};\nextern const u32 kPatchPointCount = 0u;\n"
                           "PatchFn g_patchPoints[1];\n"));
    // The only function has no name, so nothing is split into entry and body.
    EXPECT_FALSE(has(file(set, "dol_funcs.h"), "_orig"));
    // With no patch points no code checks one, so the sources leave the declaration out.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(has(file(set, zprrc::format("dol_%02d.cpp", k)), "PatchFn")) << k;

    // No REL module: an index with no declaration and a placeholder row under a count of 0.
    EXPECT_EQ(file(set, "rel_index.cpp"), kBanner +
                                              "#include \"runtime/modules.h\"\n"
                                              "namespace rt {\n"
                                              "extern const RelModuleCode kRelModules[] = {\n"
                                              "    {0, nullptr, nullptr, 0, 0},\n"
                                              "};\n"
                                              "extern const u32 kRelModuleCount = 0u;\n"
                                              "extern const u32 kFnSlotCount = 1u;\n"
                                              "u8 g_fnEntry[8];\n"
                                              "}\n");

    // No function at all: the function table too keeps one zero row. The entry flags have seven
    // bytes past the last slot, for a read of eight from any slot.
    Sources none;
    // A fresh program, as the first one already has a function.
    none.t.analyse();
    set = none.emit(1);
    EXPECT_TRUE(has(file(set, "dol_table.cpp"), "kDolFuncs[] = {\n    {0, nullptr, 0, 0},\n};\n"
                                                "extern const u32 kDolFuncCount = 0u;\n"));
    // The size is the slot count plus 7, so 0 slots give 7 bytes here and the single slot above
    // gives 8. A read of eight bytes from the last slot then ends exactly at the end of the array.
    EXPECT_TRUE(has(file(set, "rel_index.cpp"), "kFnSlotCount = 0u;\nu8 g_fnEntry[7];\n"));
}

// Generated checks refer to g_patchPoints by index, so the address table must follow the indexes
// and not the addresses.
TEST(EmitSources, PatchPointsInIndexOrder) {
    Sources s;
    s.t.analyse();
    s.dolFunctions({4, 4});
    // The lowest index sits at the highest address, so output sorted by address would fail. Index
    // 0 lies in the second function (0x80001010-0x80001020), the other two in the first. Both
    // functions weigh 12 of 24, so each gets its own file and both files contain a check.
    s.t.p.patchPoints = {{0x80001014, 0}, {0x80001000, 1}, {0x80001004, 2}};
    SourceSet set = s.emit(2);
    EXPECT_TRUE(has(file(set, "dol_table.cpp"),
                    "extern const u32 kPatchPointAddrs[] = {0x80001014u, 0x80001000u, 0x80001004u, };\n"
                    "extern const u32 kPatchPointCount = 3u;\nPatchFn g_patchPoints[3];\n"));
    // Each file that checks a patch point declares the array.
    for (const char* name : {"dol_00.cpp", "dol_01.cpp"})
        EXPECT_EQ(file(set, name).rfind(kBanner + kPatchDecl + "#include \"dol_funcs.h\"\n", 0), 0u) << name;
}

// A function goes to the file given by the weight that precedes it: each threshold already reached
// moves it one file on. In the first case the weights are 60, 10, 10, 10, 10. The second function
// has 60 before it, past 25 and 50, so it lands in file 02; the fourth has 80 before it, past 75,
// and lands in file 03.
TEST(EmitSources, BalancedDolFiles) {
    struct Split {
        std::vector<u32> lengths;  // words; a main.dol function weighs its words + 8
        int files;
        std::vector<std::vector<u32>> perFile;  // indexes of the functions in each file
    };
    // In the last case both functions weigh 9, so T is 18. The second has 9 before it, which
    // passes one fifth and two fifths of 18 but not three fifths, so it goes to file 02.
    const Split splits[] = {
        // T = 100, thresholds 25, 50, 75: the first function fills file 00 and leaves 01 empty.
        {{52, 2, 2, 2, 2}, 4, {{0}, {}, {1, 2}, {3, 4}}},
        // T = 58, thresholds 19 and 38.
        {{3, 2, 2, 1, 1, 1}, 3, {{0, 1}, {2, 3}, {4, 5}}},
        // Fewer functions than files: the rest are written empty.
        {{1, 1}, 5, {{0}, {}, {1}, {}, {}}},
    };
    for (const Split& split : splits) {
        Sources s;
        s.t.analyse();
        s.dolFunctions(split.lengths);
        std::vector<u32> entries;
        // The functions are walked in address order, so entries[i] is the i-th length of the
        // split.
        for (const auto& [addr, f] : s.t.p.analysis[0].functions) entries.push_back(addr);
        SourceSet set = s.emit(split.files);
        for (int k = 0; k < split.files; ++k) {
            std::vector<u32> expected;
            for (u32 i : split.perFile[k]) expected.push_back(entries[i]);
            const std::string& text = file(set, zprrc::format("dol_%02d.cpp", k));
            EXPECT_EQ(definedIn(text), expected) << split.files << " files, file " << k;
            if (expected.empty()) {
                // An empty file still has to compile, so it keeps its include and an empty
                // namespace.
                EXPECT_EQ(text, kBanner + "#include \"dol_funcs.h\"\nnamespace rt {\n}\n");
            }
        }
    }
}

// An alias is a second entry into another function's body. Its row has its own address and
// function, but the body start is that of the owner, 0x8000A000 and not 0x8000A004.
TEST(EmitSources, AliasRowsNameTheirBody) {
    Sources s;
    // Replaces main.dol's code before analyse() runs, so that the analysis sees these three words.
    s.t.p.modules[0] = codeModule(0, "main.dol", 0x8000A000, {kRefused, kRefused, kBlr});
    s.t.analyse();
    s.t.fn(0, 0x8000A000, 0x8000A00C);
    s.t.alias(0, 0x8000A004, 0x8000A00C, 0x8000A000);
    const SourceSet set = s.emit(1);
    const std::string& table = file(set, "dol_table.cpp");
    EXPECT_TRUE(has(table, "    {0x8000A000u, &f_8000A000, 0x8000A000u, 0x8000A00Cu},\n"
                           "    {0x8000A004u, &f_8000A004, 0x8000A000u, 0x8000A00Cu},\n"));
}

// Entry slots run on across modules: main.dol takes 0 and 1, other.x.rel 2 and 3, empty.rel none,
// last.rel 4. The base name is the file name up to its first dot, so "other.x.rel" gives
// rel_other.
TEST(EmitSources, RelModuleFiles) {
    Sources s;
    s.rel(5, "other.x.rel");
    s.rel(6, "empty.rel");
    s.rel(8, "last.rel");
    s.t.analyse();
    s.dolFunctions({1, 1});
    s.t.fn(1, 0x01000000, 0x01000008);
    s.t.fn(1, 0x01000008, 0x0100000C);
    s.t.fn(3, 0x01000000, 0x01000004);
    SourceSet set = s.emit(1);
    EXPECT_EQ(file(set, "rel_other.h"), "#pragma once\n" + kBanner +
                                            "#include \"dol_funcs.h\"\n"
                                            "namespace rt {\n"
                                            "void m5_01000000(Ctx& c);\n"
                                            "void m5_01000008(Ctx& c);\n"
                                            "}\n");
    const std::string& source = file(set, "rel_other_00.cpp");
    // rfind with position 0 can only match at the very start, so this checks a prefix. The first
    // REL function checks slot 2, right after main.dol's two.
    EXPECT_EQ(source.rfind(kBanner + "#include \"rel_other.h\"\nnamespace rt {\n// other.x.rel 0x01000000-0x01000008\n"
                                     "void m5_01000000(Ctx& c) {\n    if (g_fnEntry[2])",
                           0),
              0u);
    // A REL's address is known only at run time, so the entry is written as a base plus an offset:
    // 0x01000008 becomes 0x8. main.dol functions pass a constant here.
    EXPECT_TRUE(has(source, "if (enterFunction(c, (g_relBase[5][1] + 0x8u), 3u, -1)) return;"));
    EXPECT_EQ(file(set, "rel_other_table.cpp"), kBanner +
                                                    "#include \"rel_other.h\"\n"
                                                    "#include \"runtime/modules.h\"\n"
                                                    "namespace rt {\n"
                                                    "extern const FuncEntry krel_otherFuncs[] = {\n"
                                                    "    {0x01000000u, &m5_01000000, 0x01000000u, 0x01000008u},\n"
                                                    "    {0x01000008u, &m5_01000008, 0x01000008u, 0x0100000Cu},\n"
                                                    "};\n"
                                                    "}\n");
    // A module without functions: a header without prototypes, no source, a zero row.
    EXPECT_EQ(file(set, "rel_empty.h"), "#pragma once\n" + kBanner + "#include \"dol_funcs.h\"\nnamespace rt {\n}\n");
    // Unlike main.dol, whose files are written even when empty, a REL without functions gets no
    // source file at all.
    EXPECT_EQ(std::count_if(set.begin(), set.end(), [](const auto& f) { return f.first.rfind("rel_empty_0", 0) == 0; }),
              0);
    EXPECT_TRUE(has(file(set, "rel_empty_table.cpp"), "krel_emptyFuncs[] = {\n    {0, nullptr, 0, 0},\n};\n"));
    // The last two columns are the number of functions and the first slot. empty.rel owns no slot
    // but still records 4, the next free one, and last.rel starts at the same 4. Five slots in all
    // make g_fnEntry 5 + 7 = 12 bytes.
    EXPECT_EQ(file(set, "rel_index.cpp"), kBanner +
                                              "#include \"runtime/modules.h\"\n"
                                              "namespace rt {\n"
                                              "extern const FuncEntry krel_otherFuncs[];\n"
                                              "extern const FuncEntry krel_emptyFuncs[];\n"
                                              "extern const FuncEntry krel_lastFuncs[];\n"
                                              "extern const RelModuleCode kRelModules[] = {\n"
                                              "    {5u, \"other.x.rel\", krel_otherFuncs, 2u, 2u},\n"
                                              "    {6u, \"empty.rel\", krel_emptyFuncs, 0u, 4u},\n"
                                              "    {8u, \"last.rel\", krel_lastFuncs, 1u, 4u},\n"
                                              "};\n"
                                              "extern const u32 kRelModuleCount = 3u;\n"
                                              "extern const u32 kFnSlotCount = 5u;\n"
                                              "u8 g_fnEntry[12];\n"
                                              "}\n");
}

// A file takes functions until its weight is at or above the limit, so the function that crosses
// the limit still belongs to it. The running sums are 12, then 4, 8, 11, then 1.
TEST(EmitSources, RelFilesCloseAtTheirWeight) {
    // REL weights are the words alone. With a limit of 10: 12 words stay alone, 4 + 4 + 3
    // reach the limit with the third, 1 opens the last file.
    Sources s;
    s.rel(2, "w.rel", std::vector<u32>(0x40, kBlr));
    s.t.analyse();
    u32 a = 0x01000000;
    for (u32 n : {12u, 4u, 4u, 3u, 1u}) {
        s.t.fn(1, a, a + 4 * n);
        a += 4 * n;
    }
    SourceSet set = s.emit(1, 10);
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        // Counts definitions by a line that begins with "void m2_". The leading newline keeps out
        // anything indented, such as calls.
        for (std::size_t at = text.find("\nvoid m2_"); at != std::string::npos; at = text.find("\nvoid m2_", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(file(set, "rel_w_00.cpp")), 1u);
    EXPECT_EQ(count(file(set, "rel_w_01.cpp")), 3u);
    EXPECT_EQ(count(file(set, "rel_w_02.cpp")), 1u);
    EXPECT_EQ(std::count_if(set.begin(), set.end(), [](const auto& f) { return f.first.rfind("rel_w_0", 0) == 0; }), 3);
}

// REL module 1 calls functions of modules 12, 10 and 2 and one of its own.
TEST(EmitSources, CallsIntoOtherRelsAreDeclared) {
    Sources s;
    // Four calls with a displacement of 0: the target of each comes from the relocation entered
    // for its address below, not from the instruction word.
    s.rel(1, "one.rel", {b(0, true), b(0, true), b(0, true), b(0, true), kBlr, kBlr});
    s.rel(2, "two.rel");
    s.rel(10, "ten.rel");
    s.rel(12, "twelve.rel");
    s.t.analyse();
    s.t.fn(1, 0x01000000, 0x01000014);
    s.t.fn(1, 0x01000014, 0x01000018);
    s.t.fn(2, 0x01000020, 0x01000024);
    s.t.fn(3, 0x01000010, 0x01000014);
    // Position 4 is the module with id 12. The relocations below name modules by id, so the two
    // numbers must not be mixed up.
    s.t.fn(4, 0x0100ABCC, 0x0100ABD0);
    auto& relocs = s.t.p.modules[1].relocs;
    relocs[0x01000000].push_back({10, 12, 0x0100ABCC});
    relocs[0x01000004].push_back({10, 10, 0x01000010});
    relocs[0x01000008].push_back({10, 2, 0x01000020});
    relocs[0x0100000C].push_back({10, 1, 0x01000014});
    SourceSet set = s.emit(1);
    EXPECT_TRUE(has(file(set, "rel_one_00.cpp"), "    m12_0100ABCC(c);\n"));
    // The module's own functions come first, and m1_01000014 is not declared twice although it is
    // also called. The others are sorted as text, not by id or by order of call, so m10 and m12
    // stand before m2.
    EXPECT_EQ(file(set, "rel_one.h"), "#pragma once\n" + kBanner +
                                          "#include \"dol_funcs.h\"\n"
                                          "namespace rt {\n"
                                          "void m1_01000000(Ctx& c);\n"
                                          "void m1_01000014(Ctx& c);\n"
                                          "void m10_01000010(Ctx& c);\n"
                                          "void m12_0100ABCC(Ctx& c);\n"
                                          "void m2_01000020(Ctx& c);\n"
                                          "}\n");
}

// The listing comment carries the REL's file name, so a name can place any text in the
// module's source: only well-formed calls standing alone count.
TEST(EmitSources, CallCandidatesMustBeWellFormed) {
    // The collected form is m, a decimal id, an underscore, eight hex digits of either case and an
    // opening parenthesis, with no letter, digit or underscore directly in front. Each rejected
    // name breaks one of these rules, except m3_8000ABCD, which is well formed but belongs to the
    // module itself.
    const struct {
        const char* fileName;
        bool collected;
    } cases[] = {
        {"m12_8000ABCD(.rel", true},  {"m12_8000abcd(.rel", true}, {"am12_8000ABCD(.rel", false},
        {"_m12_8000ABCD(.rel", false}, {"9m12_8000ABCD(.rel", false}, {"m12_8000ABCG(.rel", false},
        {"m_8000ABCD(.rel", false},    {"m12_8000ABC(.rel", false},  {"m12_8000ABCD.rel", false},
        {"m3_8000ABCD(.rel", false},   {"mm12_8000ABCD(.rel", false},
    };
    for (const auto& c : cases) {
        Sources s;
        s.rel(3, c.fileName, {kBlr});
        s.t.analyse();
        s.t.fn(1, 0x01000000, 0x01000004);
        SourceSet set = s.emit(1);
        const std::string& header = set[3].second;  // dol_funcs.h, dol_00.cpp, dol_table.cpp, header
        // The module's real function is m3_01000000, so a prototype at 0x8000 can only come from
        // the file name.
        const bool declared = has(header, "void m12_8000") || has(header, "void m3_8000");
        EXPECT_EQ(declared, c.collected) << c.fileName << "\n" << header;
    }
}

// Stems that collide (also but for case) or are no identifiers still give files of their own.
TEST(EmitSources, RelBaseNamesStayUniqueAndSafe) {
    Sources s;
    s.rel(4, "Stage.rel");
    s.rel(5, "stage.REL");
    s.rel(6, "menu-2.rel");
    s.rel(7, "plain.rel");
    s.t.analyse();
    SourceSet set = s.emit(1);
    const std::string& index = set.back().second;
    EXPECT_TRUE(has(index, "    {4u, \"Stage.rel\", krel_Stage_m4Funcs, 0u, 0u},\n"));
    EXPECT_TRUE(has(index, "    {5u, \"stage.REL\", krel_stage_m5Funcs, 0u, 0u},\n"));
    EXPECT_TRUE(has(index, "    {6u, \"menu-2.rel\", krel_menu_2_m6Funcs, 0u, 0u},\n"));
    EXPECT_TRUE(has(index, "    {7u, \"plain.rel\", krel_plainFuncs, 0u, 0u},\n"));
    std::vector<std::string> lowered;
    for (std::string n : names(set)) {
        // Taking the character as unsigned char matters because tolower is undefined for negative
        // values other than EOF.
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return std::tolower(ch); });
        lowered.push_back(n);
    }
    std::sort(lowered.begin(), lowered.end());
    // After sorting, equal names are neighbours, so finding no equal pair proves that the names
    // differ by more than case.
    EXPECT_EQ(std::adjacent_find(lowered.begin(), lowered.end()), lowered.end());
}

// Small functions made visible to their callers: main.dol's code is given word by word, a
// function calls with bl, and two files split the functions by weight.
struct InliningCase : Sources {
    // Edited through at() and call(), and read only when emitWith builds the module from it. Later
    // edits need another emitWith to take effect.
    std::vector<u32> words = std::vector<u32>(0x400, kBlr);

    // The word at address a.
    u32& at(u32 a) { return words[(a - 0x80001000) / 4]; }
    // The branch is relative, so the word depends on where it is stored as well as on its target.
    void call(u32 from, u32 to) { at(from) = b(to - from, true); }
    // Puts the edited words in place of the blr code that analyse() saw, and points the analysis
    // at the module that holds them. The functions entered by hand are kept.
    SourceSet emitWith(int files, bool inlineSmall = true) {
        t.p.modules[0] = codeModule(0, "main.dol", 0x80001000, words);
        t.p.analysis[0].module = &t.p.modules[0];
        return emit(files, 60000, false, inlineSmall);
    }
};

// The caller at 0x80001000 (in dol_00.cpp) calls the callee at 0x80001100 (in dol_01.cpp),
// which is small unless it loops, is too long or calls itself; a small callee that calls
// nothing is translated into the caller instead (leaf_calls.h).
TEST(EmitSources, SmallCalleeIsCopiedIntoItsCallersFile) {
    enum Kind { kCopied, kInPlace, kCalled };
    // A call through ctr has no fixed target. It keeps the callee from being a leaf but does not
    // stop it from being small, which is how the cases reach kCopied.
    const u32 bctrl = bcctr(20, 0, true);
    const struct {
        const char* what;
        u32 calleeWords;
        u32 calleeFirstWord;
        Kind kind;
    } cases[] = {
        {"leaf", 3, kBlr, kInPlace},
        {"32-word leaf", 32, kBlr, kInPlace},
        {"indirect call", 3, bctrl, kCopied},
        {"32 words", 32, bctrl, kCopied},
        {"33 words", 33, kBlr, kCalled},
        {"loop", 3, bc(16, 0, 0), kCalled},
        {"recursion", 3, b(0, true), kCalled},
    };
    for (const auto& c : cases) {
        InliningCase s;
        s.t.analyse();
        s.call(0x80001000, 0x80001100);
        s.at(0x80001100) = c.calleeFirstWord;
        // The caller is heavier than the callee, so the callee opens the second file.
        s.t.fn(0, 0x80001000, 0x80001000 + 4 * (c.calleeWords + 8));
        // For 3 callee words the caller has 11 and weighs 19 of 30. That is past half, so the
        // callee goes to dol_01.cpp.
        s.t.fn(0, 0x80001100, 0x80001100 + 4 * c.calleeWords);
        const SourceSet set = s.emitWith(2);
        const std::string& caller = file(set, "dol_00.cpp");
        const std::string& callee = file(set, "dol_01.cpp");
        if (c.kind == kCopied) {
            EXPECT_TRUE(has(caller, "#include \"dol_funcs.h\"\nnamespace rt {\n"
                                    "// Copies of the small functions of other files that this file calls, for the compiler to\n"
                                    "// inline; their own files define them for every other use.\n"
                                    "namespace {\nvoid inline_f_80001100(Ctx& c);\n"
                                    "// main.dol 0x80001100-"))
                << c.what << "\n" << caller;
            // The copy checks the same slot as the original, so an override set for that function
            // takes effect in the copy too.
            EXPECT_TRUE(has(caller, "ZPRX_INLINE void inline_f_80001100(Ctx& c) {\n    if (g_fnEntry[1])")) << c.what;
            EXPECT_TRUE(has(caller, "}\n}  // namespace\n// main.dol 0x80001000-")) << c.what;
            EXPECT_TRUE(has(caller, "    inline_f_80001100(c);\n")) << c.what;
            // The callee's own definition is marked as well, for calls within its file.
            EXPECT_TRUE(has(callee, "\nZPRX_INLINE void f_80001100(Ctx& c) {\n")) << c.what;
        } else if (c.kind == kInPlace) {
            // The real call only when an entry flag is set; the callee's returns go on after
            // the call.
            EXPECT_FALSE(has(caller, "inline_")) << c.what;
            // lr is set before the flag is looked at, so both paths see the same return address.
            // The slow path jumps over the inlined body, and the callee's blr becomes a jump to
            // the same label.
            EXPECT_TRUE(has(caller, "    c.lr = 0x80001004u;\n"
                                    "    if (g_fnEntry[1]) [[unlikely]] { f_80001100(c); goto L_80001004; }\n"
                                    "    goto L_80001004;\n"))
                << c.what << "\n" << caller;
            EXPECT_TRUE(has(caller, "    goto L_80001004;\nL_80001004:;\n    return;\n")) << c.what;
            EXPECT_TRUE(has(callee, "\nvoid f_80001100(Ctx& c) {\n")) << c.what;
        } else {
            EXPECT_FALSE(has(caller, "inline_")) << c.what;
            EXPECT_TRUE(has(caller, "    f_80001100(c);\n")) << c.what;
            EXPECT_TRUE(has(callee, "\nvoid f_80001100(Ctx& c) {\n")) << c.what;
        }
        // The caller's size counts the callee's words where it inlines it; the table points at
        // the functions' own definitions either way.
        const u32 callerSize = c.calleeWords + 8 + (c.kind != kCalled ? c.calleeWords : 0);
        // A 3-word callee that is inlined makes the caller 11 + 3 = 14 words, still small. A
        // 32-word one makes it 40 + 32 = 72, and a 33-word one leaves it at 41 without being
        // added; neither caller is marked.
        EXPECT_EQ(has(caller, "\nZPRX_INLINE void f_80001000(Ctx& c) {\n"), callerSize <= 32) << c.what;
        EXPECT_TRUE(has(file(set, "dol_table.cpp"), "    {0x80001100u, &f_80001100, ")) << c.what;
    }
}

// A copy brings the small functions it calls; a function whose inlined calls make it too long
// is not small; a hooked copy's hook path hands on the body's own definition.
TEST(EmitSources, CopiesBringTheirCalleesAndHookedBodies) {
    InliningCase s;
    // The sizes put a at 4 + 10 = 14 words, which is small, and d at 4 + 30 = 34, which is over
    // 32. The weights 72, 12, 18, 38 and 12 put main alone in dol_00.cpp, a and b in dol_01.cpp,
    // and c and d in dol_02.cpp.
    s.t.analyse();
    // main (64 words) calls a (4 words), which calls b (10, hooked), and d (4), which calls c (30).
    // b and c call through ctr, so that none of them is a leaf translated into its callers.
    s.call(0x80001000, 0x80001100);
    s.call(0x80001004, 0x80001400);
    s.call(0x80001100, 0x80001200);
    s.call(0x80001400, 0x80001300);
    s.at(0x80001200) = s.at(0x80001300) = bcctr(20, 0, true);
    s.t.fn(0, 0x80001000, 0x80001100);
    s.t.fn(0, 0x80001100, 0x80001110);
    s.t.fn(0, 0x80001200, 0x80001228, "OSHooked");
    s.t.fn(0, 0x80001300, 0x80001378);
    s.t.fn(0, 0x80001400, 0x80001410);
    const SourceSet set = s.emitWith(3);
    const std::string& main = file(set, "dol_00.cpp");
    // An assertion that stops the test, because the checks below make sense only if main is alone
    // in its file and has to reach the others by copy or by call.
    ASSERT_EQ(definedIn(main), std::vector<u32>{0x80001000});
    EXPECT_TRUE(has(main, "namespace {\nvoid inline_f_80001100(Ctx& c);\nvoid inline_f_80001200(Ctx& c);\n"
                          "void inline_f_80001200_orig(Ctx& c);\n// main.dol 0x80001100-"));
    EXPECT_TRUE(has(main, "    inline_f_80001200(c);\n"));
    // The normal path stays within the file and calls the copied body, while the hook path passes
    // rt::f_80001200_orig, the one definition that kHookTable also points at.
    EXPECT_TRUE(has(main, "    if (g_fnEntry[2]) [[unlikely]] return enterFunction(c, 0x80001200u, 2u, 0, rt::f_80001200_orig);\n"
                          "    inline_f_80001200_orig(c);\n}\nZPRX_INLINE void inline_f_80001200_orig(Ctx& c) {\n"));
    EXPECT_TRUE(has(main, "    inline_f_80001100(c);\n"));
    EXPECT_TRUE(has(main, "    f_80001400(c);\n"));
    // d is called and not copied, so c, which only d calls, must not appear here in any form.
    EXPECT_FALSE(has(main, "f_80001300"));
    const std::string& last = file(set, "dol_02.cpp");
    EXPECT_TRUE(has(last, "\nZPRX_INLINE void f_80001300(Ctx& c) {\n"));
    EXPECT_TRUE(has(last, "\nvoid f_80001400(Ctx& c) {\n"));
    // c and d share this file, so d calls c by its plain name and no copy is made.
    EXPECT_TRUE(has(last, "    f_80001300(c);\n"));

    // Without inlining every file holds its own functions alone.
    InliningCase off;
    off.t.analyse();
    off.words = s.words;
    // Repeats the same functions, ends and names, so that the only difference from the run above
    // is the inlining option.
    for (const auto& [addr, f] : s.t.p.analysis[0].functions) off.t.fn(0, addr, f.end, f.name);
    for (const auto& [name, text] : off.emitWith(3, false)) {
        EXPECT_FALSE(has(text, "ZPRX_INLINE")) << name;
        EXPECT_FALSE(has(text, "inline_")) << name;
    }
}

// A REL file gets copies of the small main.dol functions it calls, and with a copy that
// checks a patch point the declaration of the patch points.
TEST(EmitSources, RelFilesCopyMainDolCallees) {
    InliningCase s;
    s.rel(4, "stage.rel", {b(0, true), kBlr});
    s.t.analyse();
    s.t.p.modules[1].relocs[0x01000000].push_back({10, 0, 0x80001000});
    // The patch point is at the callee's second word. The REL has none of its own, so the
    // declaration expected below can only be there because of the copy.
    s.t.p.patchPoints[0x80001004] = 0;
    s.t.fn(0, 0x80001000, 0x80001008);
    s.t.fn(1, 0x01000000, 0x01000008);
    const SourceSet set = s.emitWith(1);
    const std::string& source = file(set, "rel_stage_00.cpp");
    EXPECT_EQ(source.rfind(kBanner + kPatchDecl + "#include \"rel_stage.h\"\nnamespace rt {\n", 0), 0u);
    EXPECT_TRUE(has(source, "if (PatchFn pp = g_patchPoints[0]; pp && pp(c)) [[unlikely]] goto P_80001004;"));
    EXPECT_TRUE(has(source, "namespace {\nvoid inline_f_80001000(Ctx& c);\n"));
    // Two words of its own plus the callee's two keep the REL function small as well.
    EXPECT_TRUE(has(source, "ZPRX_INLINE void m4_01000000(Ctx& c) {\n"));
    EXPECT_TRUE(has(source, "    inline_f_80001000(c);\n"));
}

// A quote or backslash in a name must be escaped in every table that writes it, or the generated
// source would not compile. The expected texts are escaped twice, once for this file and once for
// the generated one.
TEST(EmitSources, NamesAreWrittenAsStringLiterals) {
    Sources s;
    s.rel(9, "q\"uote\\.rel");
    s.t.analyse();
    s.dolFunctions({1});
    s.t.p.analysis[0].functions.at(0x80001000).name = "odd\"name";
    SourceSet set = s.emit(1);
    EXPECT_TRUE(has(file(set, "dol_table.cpp"), "    {0x80001000u, \"odd\\\"name\"},\n"));
    EXPECT_TRUE(has(file(set, "dol_table.cpp"), "    {\"odd\\\"name\", 0x80001000u, &f_80001000_orig},\n"));
    EXPECT_TRUE(has(set.back().second, "    {9u, \"q\\\"uote\\\\.rel\", "));
}

}  // namespace
