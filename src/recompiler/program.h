// The program image the recompiler works on: main.dol and the REL modules with their
// sections and relocations, and what function discovery finds in each.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zprrc {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct RelFile {
    std::string name;
    std::vector<u8> bytes;
};

// What the setup hands over.
struct ProgramInput {
    std::vector<u8> dol;
    std::vector<RelFile> rels;   // any order
    std::string names;           // names.txt, may be empty
    std::string patchPoints;     // patchpoints.txt, may be empty
};

struct Section {
    u32 addr = 0;
    u32 size = 0;
    u32 fileOffset = 0;  // 0: no data in the file (bss)
    bool exec = false;
};

// One relocation; the address it applies to is its key in Module::relocs.
struct Reloc {
    u8 type = 0;            // REL relocation type (PowerPC ELF numbering)
    u32 targetModule = 0;   // 0 = main.dol
    u32 target = 0;         // main.dol: absolute address; REL: (section << 24) + addend
};

// Largest files that can be valid inputs: the console loads main.dol and every REL into its
// 24 MiB of main memory; the name and patch-point lists are text of well under 4 MiB.
inline constexpr u64 kMaxProgramFileSize = 0x01800000;
inline constexpr u64 kMaxListFileSize = 0x00400000;

// Generated code addresses a REL's sections through g_relBase[id][section].
inline constexpr u32 kMaxRelId = 255;
inline constexpr u32 kMaxRelSections = 32;

// True for the 16-bit relocation kinds (types 3 to 6), filed under their instruction word.
bool is16BitReloc(u8 type);

struct Module {
    u32 id = 0;                 // 0 for main.dol
    std::string name;           // "main.dol" or the REL's file name
    std::vector<u8> bytes;      // the whole file
    std::vector<Section> sections;
    u32 prolog = 0, epilog = 0, unresolved = 0;  // REL only, section-relative; 0 when none
    u32 entry = 0;              // main.dol only
    std::unordered_map<u32, std::vector<Reloc>> relocs;

    const Section* sectionAt(u32 a) const;
    bool inCode(u32 a) const;
    bool inData(u32 a) const;
    bool isCode(u32 a) const;
    u32 read32(u32 a) const;
    const Reloc* relocAt(u32 a, bool sixteenBit) const;
    u32 sectionEnd(u32 a) const;

    // Register tracking backwards from start within a function (jump tables).
    bool findBase(u32 start, u32 entry, u32 reg, u32& value) const;

    // Texts of a 16-bit immediate of the instruction at pc, relocated in a REL module.
    // Throw Unsupported for a relocation kind the field cannot take.
    std::string simmText(u32 pc, u32 word) const;
    std::string uimmText(u32 pc, u32 word) const;
    std::string hiImmText(u32 pc, u32 word) const;
};

struct Function {
    u32 addr = 0;
    u32 end = 0;         // one past the highest instruction reached from the entry
    bool alias = false;
    u32 body = 0;        // alias entry: entry of the ordinary function containing it; else 0
    std::string name;    // SDK name, empty when names.txt has none
    bool hookable = false;  // named with one of the SDK libraries (kSdkLibraries); not read later
};

struct JumpTable {
    u32 at = 0;                  // address of the bcctr
    std::vector<u32> targets;    // in table order
};

struct Seeds;

struct ModuleAnalysis {
    const Module* module = nullptr;
    std::map<u32, Function> functions;                     // by entry address, aliases included
    std::unordered_map<u32, std::vector<u32>> jumpTables;  // bcctr address -> targets
    std::set<u32> tableWords;                              // words read as jump-table entries
    // Entries of the module's functions whose address the program takes: held by a data word
    // (a jump table's aside) or built by an instruction pair, so possible targets of its
    // indirect calls.
    std::set<u32> addressTaken;
    // main.dol's calls through a slot of a table (bcctrl address -> the functions at that
    // slot in the tables its code addresses, each one once): likely targets of the call.
    std::unordered_map<u32, std::vector<u32>> slotTargets;

    // Second pass of discovery: functions, jump tables and aliases from the module's seeds.
    void build(const Seeds& seeds);
};

struct Program {
    std::vector<Module> modules;            // main.dol first, then RELs by file name
    std::vector<ModuleAnalysis> analysis;   // one per module, same order
    std::map<u32, std::size_t> patchPoints; // main.dol address -> index
};

using Progress = std::function<void(float)>;

bool loadDol(const std::vector<u8>& bytes, Module& out, std::string& error);
bool loadRel(const std::vector<u8>& bytes, const std::string& name, Module& out, std::string& error);
bool loadProgram(const ProgramInput& input, Program& program, std::string& error, std::string* log,
                 const Progress& progress);

}  // namespace zprrc
