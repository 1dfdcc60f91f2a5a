// Discovery on real compiler output (gcc DOL, hand-written main.dol jump tables, clang REL),
// and the REL fixture tool checked against GNU ld linking the same object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <fstream>

#include "common/elf32.h"
#include "common/run_command.h"
#include "mknames/names_writer.h"
#include "mkrel/rel_writer.h"
#include "recompiler/analysis/discovery.h"

namespace {

using zprrc::u32;
using zprrc::u8;
using Bytes = std::vector<u8>;

Bytes readBytes(const char* path) {
    Bytes b;
    // A file that can't be read fails the test but doesn't stop it, as a function returning a
    // value can't use ASSERT; callers then work on what was read.
    EXPECT_TRUE(fixture::readFileBytes(path, b)) << path;
    return b;
}

std::string readText(const char* path) {
    Bytes b = readBytes(path);
    return std::string(b.begin(), b.end());
}

fixture::Elf32 readElf(const char* path) {
    fixture::Elf32 elf;
    std::string error;
    EXPECT_TRUE(fixture::readElf32(readBytes(path), elf, error)) << path << ": " << error;
    return elf;
}

// Function symbols by address: absolute in an executable, (section << 24) + value in an object.
std::map<u32, std::string> functionSymbols(const fixture::Elf32& elf) {
    // Undefined symbols have section 0, and the reserved indexes for absolute or common symbols
    // lie past the section count; both are left out. Where several functions share an address,
    // emplace keeps the first name. In an object, value 0x40 in section 2 becomes 0x02000040.
    std::map<u32, std::string> out;
    for (const fixture::ElfSymbol& s : elf.symbols)
        if (s.type == fixture::kSttFunc && s.shndx != 0 && s.shndx < elf.sections.size())
            out.emplace(elf.type == 1 ? (u32(s.shndx) << 24) + s.value : s.value, s.name);
    return out;
}

// Symbols of any type match, since the tests look up tables as well as functions. The first match
// wins.
u32 symbol(const fixture::Elf32& elf, const std::string& name) {
    for (const fixture::ElfSymbol& s : elf.symbols)
        if (s.name == name) return elf.type == 1 ? (u32(s.shndx) << 24) + s.value : s.value;
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

zprrc::Program load(const char* dol, std::vector<const char*> rels = {}, const char* names = nullptr) {
    zprrc::ProgramInput input;
    input.dol = readBytes(dol);
    // The REL is given by its file name alone. For a path without a slash, rfind returns npos and
    // adding 1 wraps it to 0, so the whole string is kept.
    for (const char* r : rels) input.rels.push_back({std::string(r).substr(std::string(r).rfind('/') + 1), readBytes(r)});
    if (names) input.names = readText(names);
    zprrc::Program p;
    std::string error, log;
    EXPECT_TRUE(zprrc::loadProgram(input, p, error, &log, {})) << error;
    // Anything the loader logs fails the test, even when the load itself succeeds.
    EXPECT_EQ(log, "");
    return p;
}

// Every function symbol is an ordinary entry, and no function runs past the next symbol.
void expectSymbolsCovered(const zprrc::ModuleAnalysis& a, const std::map<u32, std::string>& symbols) {
    // The ASSERT below leaves only this helper, not the test that called it, so a caller can't
    // take every symbol to be an entry afterwards.
    for (const auto& [addr, name] : symbols) {
        auto it = a.functions.find(addr);
        ASSERT_TRUE(it != a.functions.end()) << name << " is no entry";
        EXPECT_FALSE(it->second.alias) << name;
    }
    for (const auto& [addr, f] : a.functions) {
        // upper_bound looks strictly past the address, so a function that starts at a symbol is
        // held against the one after it. The end is exclusive and may equal the next symbol.
        auto next = symbols.upper_bound(addr);
        if (next != symbols.end()) {
            EXPECT_LE(f.end, next->first) << std::hex << addr << " runs into " << next->second;
        }
    }
}

u32 bctrIn(const zprrc::Module& m, u32 from, u32 to) {
    // Looks for the exact word of a plain bctr and returns the first in the range, so a function
    // passed here should hold just one switch.
    for (u32 a = from; a < to; a += 4)
        if (m.read32(a) == 0x4E800420) return a;
    ADD_FAILURE() << "no bctr";
    return 0;
}

TEST(CompiledProgram, GccDolOfManyFunctions) {
    fixture::Elf32 elf = readElf(MANY_ELF);
    std::map<u32, std::string> symbols = functionSymbols(elf);
    // Guards the loops below against passing on an ELF with few or no function symbols.
    EXPECT_GE(symbols.size(), 400u);
    zprrc::Program p = load(MANY_DOL, {}, MANY_NAMES);
    expectSymbolsCovered(p.analysis[0], symbols);
    for (const auto& [addr, name] : symbols) {
        const zprrc::Function& f = p.analysis[0].functions.at(addr);
        EXPECT_EQ(f.name, name);
        // rfind with position 0 is a prefix test: the names that start with f1 or s must be
        // hookable, and all others must not be.
        EXPECT_EQ(f.hookable, name.rfind("f1", 0) == 0 || name[0] == 's') << name;
    }
}

TEST(CompiledProgram, HandWrittenMainDolJumpTables) {
    fixture::Elf32 elf = readElf(JT_ELF);
    std::map<u32, std::string> symbols = functionSymbols(elf);
    zprrc::Program p = load(JT_DOL);
    const zprrc::ModuleAnalysis& a = p.analysis[0];
    const zprrc::Module& m = p.modules[0];
    expectSymbolsCovered(a, symbols);
    std::set<u32> entries, expected;
    for (const auto& [addr, f] : a.functions) entries.insert(addr);
    for (const auto& [addr, name] : symbols) expected.insert(addr);
    // The program's entry point is an entry of its own, whether or not a function symbol names it.
    expected.insert(m.entry);
    EXPECT_EQ(entries, expected);  // nothing at read_pc's bcl target, nor at the cases

    struct Case {
        const char* function;
        const char* table;
        u32 count;
    } cases[] = {{"switch_bounded", "table_bounded", 6}, {"switch_displaced", "table_displaced", 3},
                 {"switch_open", "table_open", 3}};
    std::set<u32> words;
    for (const Case& c : cases) {
        u32 f = symbol(elf, c.function), table = symbol(elf, c.table);
        u32 bctr = bctrIn(m, f, a.functions.at(f).end);
        // Checked before the at() below, which would throw on a missing table and hide which
        // switch it was.
        ASSERT_TRUE(a.jumpTables.count(bctr)) << c.function;
        std::vector<u32> targets;
        for (u32 j = 0; j < c.count; ++j) {
            // Tables in main.dol hold absolute addresses, so the expected targets are read
            // straight from the image.
            targets.push_back(m.read32(table + 4 * j));
            words.insert(table + 4 * j);
        }
        EXPECT_EQ(a.jumpTables.at(bctr), targets) << c.function;
    }
    // Compared as a whole set, so a word wrongly taken for part of a table fails as surely as one
    // missed.
    EXPECT_EQ(a.tableWords, words);
}

TEST(CompiledProgram, ClangRelWithAbsoluteJumpTable) {
    fixture::Elf32 object = readElf(REL_OBJ);
    zprrc::Program p = load(HOST_DOL, {REL_FILE});
    ASSERT_EQ(p.modules.size(), 2u);
    const zprrc::ModuleAnalysis& a = p.analysis[1];
    expectSymbolsCovered(a, functionSymbols(object));
    expectSymbolsCovered(p.analysis[0], functionSymbols(readElf(HOST_ELF)));

    u32 pick = symbol(object, "pick");
    u32 end = a.functions.at(pick).end;
    u32 bctr = bctrIn(p.modules[1], pick, end);
    ASSERT_TRUE(a.jumpTables.count(bctr));
    const std::vector<u32>& targets = a.jumpTables.at(bctr);
    EXPECT_EQ(targets.size(), 7u);  // cases 0 to 6
    // The addresses of the object's sections don't appear in the table as stored, so targets
    // inside the function show that the relocations were followed.
    for (u32 t : targets) {
        EXPECT_GE(t, pick);
        EXPECT_LT(t, end);
    }
    EXPECT_EQ(p.modules[1].prolog, symbol(object, "_prolog"));
    EXPECT_EQ(p.modules[1].epilog, symbol(object, "_epilog"));
    EXPECT_EQ(p.modules[1].unresolved, symbol(object, "_unresolved"));
}

// ---- the REL fixture tool against GNU ld ----

u32 get32(const Bytes& b, std::size_t at) { return fixture::be32(&b[at]); }

// Applies a REL's relocation lists with the module's sections at the given addresses.
std::map<u32, Bytes> relocatedSections(const Bytes& rel, const std::map<u32, u32>& base) {
    // Header fields of the REL: its module id at 0, the section count at 0x0C and the file offset
    // of the section table at 0x10.
    u32 id = get32(rel, 0), count = get32(rel, 0x0C), table = get32(rel, 0x10);
    std::map<u32, Bytes> sections;
    for (u32 i = 0; i < count; ++i) {
        // Each row is a file offset and a size. The low bit of the offset is a flag, not part of
        // the position, so it is masked off. A section with no offset has no bytes in the file and
        // gets no entry in the map.
        u32 offset = get32(rel, table + 8 * i) & ~1u, size = get32(rel, table + 8 * i + 4);
        if (offset != 0) sections[i].assign(rel.begin() + offset, rel.begin() + offset + size);
    }
    u32 imports = get32(rel, 0x28), importSize = get32(rel, 0x2C);
    // The import table's size is in bytes, and each row of 8 holds a module id and the file offset
    // of that module's relocation list.
    for (u32 k = 0; k < importSize / 8; ++k) {
        u32 module = get32(rel, imports + 8 * k);
        u32 section = 0, offset = 0;
        // The list has no count; it runs in steps of 8 bytes until the end entry, type 203.
        for (u32 at = get32(rel, imports + 8 * k + 4);; at += 8) {
            u32 delta = fixture::be16(&rel[at]), type = rel[at + 2], target = rel[at + 3], addend = get32(rel, at + 4);
            if (type == 203) break;
            if (type == 202) {
                // Type 202 starts on another section: offsets count from its beginning again, and
                // the entry's own delta isn't used.
                section = target, offset = 0;
                continue;
            }
            // The delta is added before the type is looked at, because a 201 entry changes no
            // bytes but still moves the offset on.
            offset += delta;
            if (type == 201 || type == 0) continue;
            // Within the module the addend is an offset into the target section; for an import
            // from main.dol it is already the absolute address.
            u32 value = module == id ? base.at(target) + addend : addend;
            u32 where = base.at(section) + offset;
            Bytes& s = sections.at(section);
            u8* p = &s[offset];
            switch (type) {
            case 1: fixture::putBe32(p, value); break;
            case 3: case 4: fixture::putBe16(p, std::uint16_t(value)); break;
            case 5: fixture::putBe16(p, std::uint16_t(value >> 16)); break;
            // The high half is rounded up when the low half will be added as a negative number:
            // 0x80408000 gives 0x8041, where type 5 gives 0x8040.
            case 6: fixture::putBe16(p, std::uint16_t((value + 0x8000) >> 16)); break;
            // Only the displacement bits are replaced; the opcode and the two low flag bits stay.
            // A branch back wraps as unsigned: 0x80400FF0 - 0x80401000 is 0xFFFFFFF0, which the
            // mask cuts to 0x03FFFFF0.
            case 10: fixture::putBe32(p, (fixture::be32(p) & ~0x03FFFFFCu) | ((value - where) & 0x03FFFFFC)); break;
            case 11: fixture::putBe32(p, (fixture::be32(p) & ~0xFFFCu) | ((value - where) & 0xFFFC)); break;
            default: ADD_FAILURE() << "type " << type;
            }
        }
    }
    return sections;
}

// Links the object with GNU ld at the given section addresses (main.dol symbols from its
// ELF) and compares every loaded section with the REL's, relocated at the same addresses.
void expectSameAsLd(const char* objPath, const char* relPath, const char* tag) {
    fixture::Elf32 object = readElf(objPath);
    Bytes rel = readBytes(relPath);
    std::map<u32, u32> base;
    std::string script = "SECTIONS {\n";
    for (u32 i = 0; i < object.sections.size(); ++i) {
        const fixture::ElfSection& s = object.sections[i];
        if (!(s.flags & fixture::kShfAlloc) || s.size == 0) continue;
        // Close enough for 14-bit branches between sections, each at another alignment; the
        // target of the plain 16-bit relocation below 0x8000.
        base[i] = s.name == ".lowdata" ? 0x4000 : 0x80400000 + 0x1000 * i + 0x20 * (i % 3);
        char line[160];
        // The output section carries the object's section index in its name, which is how the
        // linked sections are matched to the REL's further down.
        std::snprintf(line, sizeof line, "  .sec%u 0x%08X : { *(%s) }\n", i, base[i], s.name.c_str());
        script += line;
    }
    script += "  /DISCARD/ : { *(.comment) *(.note*) }\n}\n";
    std::string dir = WORK_DIR, scriptPath = dir + "/" + tag + "_check.ld", linked = dir + "/" + tag + "_check.elf";
    // The stream is a temporary and closes at the end of this statement, so the script is fully
    // written before the linker starts.
    std::ofstream(scriptPath) << script;
    std::string cmd = std::string(PPC_LD) + " --no-warn-rwx-segments -e 0 -T " + scriptPath + " -R " + HOST_ELF +
                      " -o " + linked + " " + objPath;
    ASSERT_EQ(zprxtest::runCommand(cmd), 0) << cmd;
    fixture::Elf32 reference = readElf(linked.c_str());

    std::map<u32, Bytes> ours = relocatedSections(rel, base);
    int compared = 0;
    for (const fixture::ElfSection& s : reference.sections) {
        // A section without file contents has no bytes to compare, and relocatedSections has no
        // entry for it either.
        if (s.name.rfind(".sec", 0) != 0 || s.type == fixture::kShtNobits) continue;
        u32 i = u32(std::stoul(s.name.substr(4)));
        ASSERT_TRUE(ours.count(i)) << s.name;
        EXPECT_EQ(s.addr, base[i]);
        EXPECT_EQ(ours[i], s.data) << tag << " " << object.sections[i].name;
        ++compared;
    }
    // Without this the comparison could pass by finding hardly anything to compare.
    EXPECT_GE(compared, 3) << tag;

    // The loader files one relocation for each of the object's.
    zprrc::Module m;
    std::string error;
    ASSERT_TRUE(zprrc::loadRel(rel, tag, m, error)) << error;
    // Relocations of sections that aren't loaded, such as debug data, don't go into the REL and
    // aren't counted. The loader keeps a list for each address, so the sizes of the lists are
    // summed rather than the addresses.
    std::size_t relocations = 0, filed = 0;
    for (const auto& rs : object.relocations)
        if (object.sections[rs.target].flags & fixture::kShfAlloc) relocations += rs.relas.size();
    for (const auto& [at, list] : m.relocs) filed += list.size();
    EXPECT_EQ(filed, relocations) << tag;
}

TEST(Mkrel, MatchesGnuLdAtChosenAddresses) {
    expectSameAsLd(REL_OBJ, REL_FILE, "clang");
    expectSameAsLd(FORMS_OBJ, FORMS_REL, "forms");
    std::set<u32> types;
    for (const auto& rs : readElf(FORMS_OBJ).relocations)
        for (const fixture::ElfRela& r : rs.relas) types.insert(r.type);
    // These are the types that relocatedSections applies, so the forms object puts each of them to
    // the test against the linker.
    EXPECT_EQ(types, (std::set<u32>{1, 3, 4, 5, 6, 10, 11}));
}

TEST(Mkrel, LongGapsTakeNopEntries) {
    // A relocation 0x20000 bytes into a section: the 16-bit offset deltas need 201 entries.
    fixture::Elf32 object;
    object.type = 1;
    object.sections.resize(2);
    object.sections[1].name = ".data";
    object.sections[1].type = fixture::kShtProgbits;
    object.sections[1].flags = fixture::kShfAlloc | fixture::kShfWrite;
    // Just room for one word at 0x20004. That offset is more than twice 0xFFFF, the largest delta,
    // so at least two 201 entries have to come before the relocation.
    object.sections[1].size = 0x20008;
    object.sections[1].data.assign(0x20008, 0);
    // Entry 0 of the symbols, like that of the sections, is the empty one ELF reserves; symbol 1
    // stands for the start of section 1.
    object.symbols.resize(2);
    object.symbols[1].type = fixture::kSttSection;
    object.symbols[1].shndx = 1;
    object.relocations.push_back({1, {{0x20004, 1, 1, 0x10}}});
    Bytes rel;
    std::string error;
    ASSERT_TRUE(fixture::objectToRel(object, 9, nullptr, rel, error)) << error;
    zprrc::Module m;
    ASSERT_TRUE(zprrc::loadRel(rel, "gap.rel", m, error)) << error;
    ASSERT_EQ(m.relocs.size(), 1u);
    // Found at its full address, 0x01020004, so the loader has added up the deltas of the 201
    // entries too.
    const zprrc::Reloc* r = m.relocAt((1u << 24) + 0x20004, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->targetModule, 9u);
    EXPECT_EQ(r->target, (1u << 24) + 0x10);
}

TEST(Mkrel, RefusesWhatARelCannotCarry) {
    fixture::Elf32 bad = readElf(BAD_OBJ), object = readElf(REL_OBJ), host = readElf(HOST_ELF);
    Bytes out;
    std::string error;
    EXPECT_FALSE(fixture::objectToRel(bad, 1, nullptr, out, error));
    EXPECT_NE(error.find("relocation type 26 at .data+0x0"), std::string::npos) << error;
    // The same object fails without the host ELF, whose symbols it refers to.
    EXPECT_FALSE(fixture::objectToRel(object, 1, nullptr, out, error));
    EXPECT_EQ(error.rfind("undefined symbol host_", 0), 0u) << error;
    // Module id 0 is main.dol's own, so a REL can't take it.
    EXPECT_FALSE(fixture::objectToRel(object, 0, &host, out, error));
    EXPECT_TRUE(fixture::objectToRel(object, 1, &host, out, error)) << error;
    // The same object with a valid id and the host gives the very bytes of the built REL, so the
    // two refusals before came from the arguments and not from the object.
    EXPECT_EQ(out, readBytes(REL_FILE));
}

TEST(Mknames, FiveColumnRowsWithCrLf) {
    fixture::Elf32 elf = readElf(HOST_ELF);
    fixture::NamesOptions options;
    // host_report matches both prefixes and must come out under dvd, while host_value matches only
    // the first and gets os.
    options.prefixLibraries = {{"host_", "os"}, {"host_re", "dvd"}};
    std::string text = fixture::writeNames(elf, options);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        // Every line, the last one included, must end in CR LF; a bare LF or a missing end fails
        // here.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::map<u32, std::string> symbols = functionSymbols(elf);
    ASSERT_EQ(lines.size(), 2 + symbols.size());
    EXPECT_EQ(lines[0][0], '#');
    EXPECT_EQ(lines[1][0], '#');
    auto it = symbols.begin();
    // The rows are expected in address order, one for each address, because the map they are
    // walked along with is sorted by address.
    for (std::size_t i = 2; i < lines.size(); ++i, ++it) {
        std::istringstream fields(lines[i]);
        std::string addr, name, library, unit, tier, extra;
        ASSERT_TRUE(fields >> addr >> name >> library >> unit >> tier) << lines[i];
        // A sixth field would be read into extra, so this holds each row to five columns.
        EXPECT_FALSE(fields >> extra);
        char expected[9];
        std::snprintf(expected, sizeof expected, "%08X", it->first);
        EXPECT_EQ(addr, expected);
        EXPECT_EQ(name, it->second);
        EXPECT_EQ(library, name == "host_report" ? "dvd" : name == "host_value" ? "os" : "game") << name;
        EXPECT_EQ(tier, "A");
    }
}

}  // namespace
