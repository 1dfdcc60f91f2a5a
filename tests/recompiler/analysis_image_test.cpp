// Loading main.dol and REL modules into the program image, from synthetic files.
#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace {

using namespace fx;
using zprrc::Module;

// Each file sits on one side of a size limit. Rejected files are checked for their message only,
// accepted ones also for their id, name, section count and unchanged bytes.
TEST(DolImage, HeaderLimits) {
    Bytes sized = makeDol({{0x80003100, {kBlr, kNop}, true}, {0x80004000, {1, 2, 3}, false}}, 0x80003100);
    Bytes exact = sized;
    exact.resize(u32(exact.size()));
    Bytes pastEnd = sized;
    // Slot 7 is the first data slot and its section is the last in the file, so a size of 13
    // instead of 12 reaches one byte too far.
    put32(pastEnd, 0x90 + 4 * 7, 4 * 3 + 1);  // data slot 0 one byte longer than the file holds
    Bytes empty(256, 0);
    put32(empty, 0xE0, 0x80003100);
    Bytes noData(256, 0);
    put32(noData, 0x48, 0x80003100);
    // A size without an offset still makes a section, so this file counts one where the all-zero
    // sizes count none.
    put32(noData, 0x90, 0x40);  // text slot 0 without a file offset
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
        std::size_t sections;
    } cases[] = {
        {"255 bytes", Bytes(255, 0), "main.dol is too small", 0},
        {"all sizes 0", empty, nullptr, 0},
        {"last section ends at the file's end", exact, nullptr, 2},
        {"one byte past the end", pastEnd, "main.dol section runs past the end of the file", 0},
        {"section without file data", noData, nullptr, 1},
    };
    for (const Case& c : cases) {
        Module m;
        std::string error;
        bool ok = zprrc::loadDol(c.bytes, m, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
            continue;
        }
        EXPECT_EQ(m.id, 0u);
        EXPECT_EQ(m.name, "main.dol");
        EXPECT_EQ(m.sections.size(), c.sections) << c.what;
        EXPECT_EQ(m.bytes, c.bytes);
    }
    // The same module takes three loads in a row, so the later checks hold only if each load
    // replaces the previous image.
    Module m;
    std::string error;
    ASSERT_TRUE(zprrc::loadDol(empty, m, error));
    EXPECT_EQ(m.entry, 0x80003100u);
    ASSERT_TRUE(zprrc::loadDol(sized, m, error));
    EXPECT_TRUE(m.sections[0].exec);
    EXPECT_FALSE(m.sections[1].exec);
    EXPECT_EQ(m.read32(0x80003100), kBlr);
    EXPECT_EQ(m.read32(0x80004008), 3u);
    // One word past the three-word section: the read gives 0 instead of failing.
    EXPECT_EQ(m.read32(0x8000400C), 0u);
    EXPECT_TRUE(m.isCode(0x80003104));
    // Inside the text section but not on a word boundary, so no instruction can start here.
    EXPECT_FALSE(m.isCode(0x80003102));
    EXPECT_FALSE(m.isCode(0x80004000));
    EXPECT_TRUE(m.inData(0x80004000));
    ASSERT_TRUE(zprrc::loadDol(noData, m, error));
    // The section has an address range but no contents: it reads as zero and is not code, although
    // it came from a text slot.
    EXPECT_EQ(m.read32(0x80003100), 0u);
    EXPECT_FALSE(m.isCode(0x80003100));
    EXPECT_EQ(m.sectionEnd(0x80003100), 0x80003140u);
    // An address in no section is returned unchanged, so a range from it to its section end is
    // empty.
    EXPECT_EQ(m.sectionEnd(0x90000000), 0x90000000u);
}

// A module with id 7. Because makeRel puts an empty section in front, the code is section 1, the
// data section 2 and the section without file data section 3.
RelSpec twoSections() {
    RelSpec spec;
    spec.id = 7;
    spec.sections = {{true, {kNop, kNop, kBlr, kNop}}, {false, {0x11111111, 0x22222222}}, {false, {}, 0x100}};
    return spec;
}

// Each bad file starts from the good one and breaks a single field, so the expected message can
// only come from that field.
TEST(RelImage, HeaderAndTableLimits) {
    Bytes good = makeRel(twoSections());
    Bytes tableOut = good;
    // The table needs 32 bytes and only 8 remain.
    put32(tableOut, 0x10, u32(good.size()) - 8);  // 4 sections of 8 bytes from there
    Bytes hugeCount = good;
    // The product is 0x100000000, which would wrap to a table of 0 bytes and pass a check done in
    // 32 bits.
    put32(hugeCount, 0x0C, 0x20000000);           // 8 * count overflows 32 bits
    Bytes importOut = good;
    // Added to the table's offset in 32 bits, this size would wrap to an end 8 bytes before the
    // start.
    put32(importOut, 0x2C, 0xFFFFFFF8);
    Bytes sectionOut = good;
    // The size field of section 2: it equals the whole file, but the section starts behind the
    // header.
    put32(sectionOut, 0x4C + 8 * 2 + 4, u32(good.size()));  // section 2 longer than the file
    RelSpec noEnd = twoSections();
    noEnd.imports = {{7, {{1, 8, 1, 2, 0}}}};
    // The file then ends right after the relocation, with nothing to stop the list.
    noEnd.endLists = false;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"good", good, nullptr},
        {"63 bytes", Bytes(63, 0), "a.rel: too small for a REL"},
        {"section table past the end", tableOut, "a.rel: header points outside the file"},
        {"section count overflowing 32 bits", hugeCount, "a.rel: header points outside the file"},
        {"import table past the end", importOut, "a.rel: header points outside the file"},
        {"section past the end", sectionOut, "a.rel: section runs past the end of the file"},
        {"list without 203", makeRel(noEnd), "a.rel: relocation list runs past the end of the file"},
    };
    for (const Case& c : cases) {
        Module m;
        std::string error;
        EXPECT_EQ(zprrc::loadRel(c.bytes, "a.rel", m, error), c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(RelImage, SectionsAndHeaderFunctions) {
    RelSpec spec = twoSections();
    spec.prologSection = 1;
    spec.prologOffset = 8;
    Module m;
    std::string error;
    ASSERT_TRUE(zprrc::loadRel(makeRel(spec), "a.rel", m, error)) << error;
    EXPECT_EQ(m.id, 7u);
    EXPECT_EQ(m.name, "a.rel");
    ASSERT_EQ(m.sections.size(), 4u);
    EXPECT_EQ(m.sections[0].size, 0u);
    // Sections of a REL get made-up addresses: section n starts at n << 24, so the top byte of an
    // address names its section.
    EXPECT_EQ(m.sections[1].addr, 1u << 24);
    EXPECT_TRUE(m.sections[1].exec);
    EXPECT_FALSE(m.sections[2].exec);
    EXPECT_EQ(m.sections[3].fileOffset, 0u);
    EXPECT_EQ(m.sections[3].size, 0x100u);
    EXPECT_EQ(m.prolog, (1u << 24) + 8);
    // The spec sets no epilog, and its section number 0 gives address 0.
    EXPECT_EQ(m.epilog, 0u);
    EXPECT_EQ(m.read32((1u << 24) + 8), kBlr);
    EXPECT_EQ(m.read32((2u << 24) + 4), 0x22222222u);
    EXPECT_EQ(m.read32(3u << 24), 0u);  // bss
    EXPECT_FALSE(m.isCode(3u << 24));
    EXPECT_TRUE(m.isCode(1u << 24));

    // Section 0 stands for "no function", so the offset beside it must be ignored and not turned
    // into address 0x40.
    spec.prologSection = 0;
    spec.prologOffset = 0x40;
    ASSERT_TRUE(zprrc::loadRel(makeRel(spec), "a.rel", m, error));
    EXPECT_EQ(m.prolog, 0u);
}

// Relocations of a 16-bit half and of a full word are looked up separately. The 16-bit ones are
// filed under the address of the instruction word, so an offset of 0x102 is found at 0x100, while
// a word relocation keeps its exact offset.
TEST(RelImage, RelocationsFiledByKind) {
    RelSpec spec = twoSections();
    spec.imports = {
        {7, {{1, 0x102, 4, 2, 0x10}, {1, 0x102, 1, 2, 0x20}, {1, 0x106, 6, 1, 0x30}, {2, 4, 1, 1, 8}}},
        {0, {{1, 0x10, 10, 5, 0x80003100}}},
    };
    Module m;
    std::string error;
    ASSERT_TRUE(zprrc::loadRel(makeRel(spec), "a.rel", m, error)) << error;
    const u32 s1 = 1u << 24, s2 = 2u << 24;
    struct Case {
        u32 at;
        bool sixteen;
        int type;  // -1: none
        u32 module, target;
    } cases[] = {
        {s1 + 0x100, true, 4, 7, s2 + 0x10},
        {s1 + 0x102, false, 1, 7, s2 + 0x20},
        {s1 + 0x100, false, -1, 0, 0},
        {s1 + 0x102, true, -1, 0, 0},
        {s1 + 0x104, true, 6, 7, s1 + 0x30},
        {s2 + 4, false, 1, 7, s1 + 8},
        {s1 + 0x10, false, 10, 0, 0x80003100},  // into main.dol: the addend whatever the section byte
    };
    for (const Case& c : cases) {
        const zprrc::Reloc* r = m.relocAt(c.at, c.sixteen);
        // The lookup with the other width must find nothing, which shows that the two kinds do not
        // mix.
        if (c.type < 0) {
            EXPECT_EQ(r, nullptr) << std::hex << c.at;
            continue;
        }
        ASSERT_NE(r, nullptr) << std::hex << c.at;
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->targetModule, c.module);
        EXPECT_EQ(r->target, c.target) << std::hex << c.at;
    }
}

TEST(RelImage, ListControlEntries) {
    // 201 moves the offset without recording; 202 starts a section at offset 0; 203 ends.
    RelSpec spec = twoSections();
    Bytes b = makeRel(spec);
    // A hand-written import table goes at the end of the file, and the header is pointed at it in
    // place of the empty one.
    u32 importAt = u32(b.size());
    put32(b, 0x28, importAt);
    put32(b, 0x2C, 12);  // one entry and 4 bytes ignored
    put32(b, importAt, 7);
    // The list starts after the 12 bytes of table, past the ignored word.
    put32(b, importAt + 4, importAt + 12);
    put32(b, importAt + 8, 0xDEADBEEF);
    auto entry = [&](u32 delta, u8 type, u8 section, u32 addend) {
        std::size_t at = b.size();
        put16(b, at, delta);
        b.push_back(type);
        b.push_back(section);
        put32(b, at + 4, addend);
    };
    entry(0, 202, 1, 0);
    // Moves the position to 0x10, so the next delta of 4 lands at 0x14.
    entry(0x10, 201, 0, 0);
    entry(4, 1, 2, 0);      // at 0x14 of section 1
    // The delta of 9 has no effect, since the section change resets the position; otherwise the
    // next relocation would sit at 13 instead of 4.
    entry(9, 202, 2, 0);
    entry(4, 1, 1, 4);      // at 4 of section 2
    entry(0, 203, 0, 0);
    entry(0, 1, 1, 0);      // after the end: not read
    Module m;
    std::string error;
    ASSERT_TRUE(zprrc::loadRel(b, "a.rel", m, error)) << error;
    // Four would mean that the 201 entry was recorded and the list read past 203; exactly the two
    // type 1 entries before the end may count.
    EXPECT_EQ(m.relocs.size(), 2u);
    ASSERT_NE(m.relocAt((1u << 24) + 0x14, false), nullptr);
    EXPECT_EQ(m.relocAt((1u << 24) + 0x14, false)->target, 2u << 24);
    ASSERT_NE(m.relocAt((2u << 24) + 4, false), nullptr);
    EXPECT_EQ(m.relocAt((2u << 24) + 4, false)->target, (1u << 24) + 4);
}

// Modules are taken in order of file name, not in the order given, and that order decides which of
// two files with the same id is kept.
TEST(ProgramImage, ModulesOrderedAndDuplicatesSkipped) {
    auto rel = [](u32 id, std::size_t sections = 1) {
        RelSpec spec;
        spec.id = id;
        spec.sections.assign(sections, RelSection{true, {kBlr}});  // plus the empty section 0
        return makeRel(spec);
    };
    zprrc::ProgramInput input;
    input.dol = makeDol({{0x80003100, {kBlr}, true}}, 0x80003100);
    // a.rel comes before c.rel and so gets id 2. Id 0 belongs to main.dol. The empty section 0
    // counts towards the limit: 32 sections make 33 and are skipped, while 31 make exactly 32 and
    // load.
    input.rels = {{"c.rel", rel(2)}, {"b.rel", rel(1)}, {"a.rel", rel(2)}, {"zero.rel", rel(0)},
                  {"big.rel", rel(256)}, {"wide.rel", rel(3, 32)}, {"ok32.rel", rel(4, 31)}};
    zprrc::Program program;
    std::string error, log;
    std::vector<float> reports;
    ASSERT_TRUE(zprrc::loadProgram(input, program, error, &log, [&](float f) { reports.push_back(f); })) << error;
    std::vector<std::string> names;
    for (const Module& m : program.modules) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"main.dol", "a.rel", "b.rel", "ok32.rel"}));
    EXPECT_EQ(log,
              "skipping big.rel (module id 256 above 255)\n"
              "skipping c.rel (module id 2 already used)\n"
              "skipping wide.rel (33 sections, more than 32)\n"
              "skipping zero.rel (module id 0 already used)\n");
    ASSERT_EQ(program.analysis.size(), program.modules.size());
    // Each analysis holds a pointer into the module list, so the list must not move its elements
    // once the analyses are set up.
    for (std::size_t i = 0; i < program.modules.size(); ++i) EXPECT_EQ(program.analysis[i].module, &program.modules[i]);
    ASSERT_FALSE(reports.empty());
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);

    // A skipped file only leaves a log line, but a malformed one ends the whole load. By name
    // d.rel follows c.rel and precedes ok32.rel, so ok32.rel is no longer reached.
    input.rels.push_back({"d.rel", Bytes(10, 0)});
    ASSERT_FALSE(zprrc::loadProgram(input, program, error, nullptr, {}));
    EXPECT_EQ(error, "d.rel: too small for a REL");
    // The program still held four modules from the first load; three shows that they were dropped
    // before the second.
    EXPECT_EQ(program.modules.size(), 3u);  // what came before d.rel: main.dol, a.rel, b.rel

    // The broken d.rel is still in the list, so this message also shows that main.dol is read
    // before the RELs.
    input.dol.resize(100);
    ASSERT_FALSE(zprrc::loadProgram(input, program, error, nullptr, {}));
    EXPECT_EQ(error, "main.dol is too small");
}

}  // namespace

// Relocations that generated code could not address, and lists that overlap, are refused: the
// section bases live in a table of 256 modules by 32 sections, and overlapping lists would
// multiply a small file's relocations.
TEST(RelImage, UnaddressableRelocationsAndOverlappingListsRefused) {
    struct Case {
        const char* name;
        RelImport import;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"own module, section 31", {7, {{1, 0x100, 1, 31, 0}}}, nullptr},
        {"module id 256", {256, {{1, 0x100, 1, 1, 0}}}, "a.rel: relocations against a module id above 255"},
        {"section 32", {7, {{1, 0x100, 1, 32, 0}}}, "a.rel: relocation against a section above 31"},
        {"main.dol ignores the section byte", {0, {{1, 0x100, 1, 200, 0x80003100}}}, nullptr},
    };
    for (const Case& c : cases) {
        RelSpec spec = twoSections();
        spec.imports = {c.import};
        Module m;
        std::string error;
        EXPECT_EQ(zprrc::loadRel(makeRel(spec), "a.rel", m, error), c.error == nullptr) << c.name;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }

    // Many import entries naming one list.
    RelSpec spec = twoSections();
    spec.imports = {{7, {{1, 0x100, 1, 1, 0}, {1, 0x104, 1, 1, 0}}}};
    Bytes b = makeRel(spec);
    // Reads a big-endian word back, the reverse of put32.
    auto word = [&](u32 at) { return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3]; };
    // Header word 0x28 gives the import table, and the second word of its first entry gives the
    // offset of the list.
    const u32 list = word(word(0x28) + 4);
    // Followed one by one, these entries would turn two relocations into 8192.
    const u32 entries = 4096;
    Bytes table(8 * entries);
    for (u32 i = 0; i < entries; ++i) {
        put32(table, 8 * i, 7);
        put32(table, 8 * i + 4, list);
    }
    // Appending the new table leaves the old list where it was, so the offset stored in each entry
    // stays valid.
    const u32 newImports = u32(b.size());
    b.insert(b.end(), table.begin(), table.end());
    put32(b, 0x28, newImports);
    put32(b, 0x2C, 8 * entries);
    Module m;
    std::string error;
    EXPECT_FALSE(zprrc::loadRel(b, "a.rel", m, error));
    EXPECT_EQ(error, "a.rel: relocation lists overlap");
}
