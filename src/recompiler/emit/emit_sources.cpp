// The generated source set of a game module: main.dol's prototypes, its functions spread over
// a fixed number of files of about equal weight, its tables, and per REL module a header,
// source files of bounded weight and a table; the index of the REL modules comes last.
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "recompiler/emit/call_summaries.h"
#include "recompiler/emit/emitter.h"
#include "recompiler/emit/inline_copies.h"
#include "recompiler/emit/leaf_calls.h"

namespace zprrc {

namespace {

using SourceSet = std::vector<std::pair<std::string, std::string>>;

const char kBanner[] =
    "// Generated from the user's own disc by the ZPRX recompiler. Never commit.\n"
    "#include \"runtime/ctx.h\"\n";

// g_patchPoints is declared without a size because its length depends on the program; dolTable
// writes the definition. Repeating these declarations in one translation unit is legal C++, so a
// file may get them whatever its headers bring.
const char kPatchDecl[] =
    "namespace rt {\n"
    "using PatchFn = bool (*)(Ctx&);\n"
    "extern PatchFn g_patchPoints[];\n"
    "}\n";

// The patch-point declaration for a file body that checks patch points: main.dol's functions,
// also where a REL file holds a copy of one.
std::string patchDeclFor(const std::string& body) {
    // The test goes by the text that emitBlocks writes for a patch point, so it must run on the
    // finished body, with the copies in it, and not on the file's own functions alone.
    return body.find("g_patchPoints") != std::string::npos ? kPatchDecl : "";
}

// C++ has no arrays of size 0: an empty table gets one zero row (its count stays 0), and an
// array sized by a count gets at least one element.
const char kNoFuncRow[] = "    {0, nullptr, 0, 0},\n";
const char kNoRelRow[] = "    {0, nullptr, nullptr, 0, 0},\n";
std::size_t atLeastOne(std::size_t n) { return n ? n : 1; }

// The text of a string literal: quotes, backslashes and bytes outside printable ASCII are
// escaped, so any SDK or file name compiles; ordinary names come out unchanged.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up positive, so that %03o prints three digits and
    // not a sign-extended number.
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            // An octal escape ends after three digits, so a digit that follows in the name stays a
            // character of its own: byte 0x0A and then "1" becomes \0121. A hex escape would
            // swallow it.
            out += format("\\%03o", ch);
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// functionsOf returns a reference, so its empty answer needs an object that outlives the call.
const std::map<u32, Function> kNoFunctions;

// i is a position in program.analysis, not a module id; position 0 is main.dol. A program without
// any analysis reads as one without functions, and the source set still comes out complete.
const std::map<u32, Function>& functionsOf(const Program& program, std::size_t i) {
    return i < program.analysis.size() ? program.analysis[i].functions : kNoFunctions;
}

u64 weight(const Function& f, bool mainDol) { return (u64(f.end - f.addr) / 4) + (mainDol ? 8 : 0); }

// One FuncEntry row: entry address, Part entry, start of the body, end. An alias with a known body
// names that body's address instead of its own. The callers go through the functions in address
// order, which is also the order of the override slots, so row n of a module's table belongs to
// the module's n-th slot.
std::string tableRow(u32 moduleId, const Function& f) {
    u32 body = f.alias && f.body != 0 ? f.body : f.addr;
    return format("    {0x%08Xu, &", f.addr) + functionName(moduleId, f.addr) +
           format(", 0x%08Xu, 0x%08Xu},\n", body, f.end);
}

// ---- main.dol ----

struct DolFunction {
    // Points into the program's function map, so the program must outlive the list.
    const Function* function;
    // The row in kHookTable and the index in g_hooks, or -1 for a function without a name, which
    // gets no hook.
    int hookIndex;
};

std::vector<DolFunction> dolFunctions(const Program& program) {
    std::vector<DolFunction> out;
    int nextHook = 0;
    // Only named functions use up a number: named, unnamed, named gives 0, -1, 1. dolTable writes
    // its hook rows from the same list in the same order, so the numbers compiled into the
    // functions match the rows.
    for (const auto& [addr, f] : functionsOf(program, 0)) out.push_back({&f, f.name.empty() ? -1 : nextHook++});
    return out;
}

// The declaration of a function's internal entry, when it has one.
std::string internalDecl(const FastCalls* fast, u32 moduleId, u32 addr) {
    // Null both when internal entries are turned off and when this function has none; the caller
    // then adds nothing to the header.
    const CallSummary* s = fast ? fast->find(moduleId, functionName(moduleId, addr)) : nullptr;
    return s ? internalPrototype(*s) + ";\n" : "";
}

// Every REL header includes this one, so REL code can call any function of main.dol without a
// declaration of its own. The _orig declaration is for a hooked function's body, which the hook
// table in dol_table.cpp takes the address of.
std::string dolHeader(const std::vector<DolFunction>& funcs, const FastCalls* fast) {
    std::string t = std::string("#pragma once\n") + kBanner + "namespace rt {\n";
    for (const DolFunction& d : funcs) {
        t += prototype(0, d.function->addr) + ";\n";
        if (d.hookIndex >= 0) t += "void " + functionName(0, d.function->addr) + "_orig(Ctx& c);\n";
        t += internalDecl(fast, 0, d.function->addr);
    }
    return t + "}\n";
}

// funcs and generated run in parallel: the same index is the same function in both.
void addDolSources(const std::vector<DolFunction>& funcs, const std::vector<GeneratedFunction>& generated,
                   int dolFiles, const InlineCopies& inliner, SourceSet& out) {
    const u32 files = static_cast<u32>(std::max(dolFiles, 1));
    u64 total = 0;
    for (const DolFunction& d : funcs) total += weight(*d.function, true);
    u64 placed = 0;
    std::size_t next = 0;
    for (u32 k = 0; k < files; ++k) {
        // The threshold is for all files up to this one, so what one file takes too much the next
        // takes less. A total of 100 over 3 files gives 33, 66 and 100. If the first function
        // weighs 70, file 0 holds it alone, file 1 stays without functions as 70 is past 66, and
        // file 2 takes the rest. The empty file is still written, so the number of files does not
        // depend on the program.
        const u64 threshold = total * (k + 1) / files;
        std::vector<const GeneratedFunction*> own;
        // The last file takes whatever is left, so no function is dropped.
        while (next < funcs.size() && (k == files - 1 || placed < threshold)) {
            own.push_back(&generated[next]);
            placed += weight(*funcs[next].function, true);
            ++next;
        }
        const std::string body = inliner.fileBody(own);
        const std::string text = kBanner + patchDeclFor(body) + "#include \"dol_funcs.h\"\nnamespace rt {\n" + body + "}\n";
        out.emplace_back(format("dol_%02u.cpp", k), std::move(text));
    }
}

// Defines what the other generated files only declare or refer to. The tables are written as
// "extern const" because a const at namespace scope is otherwise local to its file.
std::string dolTable(const Program& program, const std::vector<DolFunction>& funcs) {
    std::string t = std::string(kBanner) + kPatchDecl +
                    "#include \"dol_funcs.h\"\n#include \"runtime/modules.h\"\nnamespace rt {\n";

    t += "extern const FuncEntry kDolFuncs[] = {\n";
    for (const DolFunction& d : funcs) t += tableRow(0, *d.function);
    if (funcs.empty()) t += kNoFuncRow;
    // The count comes from the list and not from the rows written, so the placeholder row is not
    // counted.
    t += format("};\nextern const u32 kDolFuncCount = %zuu;\n", funcs.size());

    std::size_t hooks = 0;
    std::string names, hookRows;
    for (const DolFunction& d : funcs) {
        if (d.hookIndex < 0) continue;
        const Function& f = *d.function;
        names += format("    {0x%08Xu, ", f.addr) + quoted(f.name) + "},\n";
        // The row points to _orig, the body behind the hook test, and not to the Part entry, which
        // would test for the hook again.
        hookRows += "    {" + quoted(f.name) + format(", 0x%08Xu, &", f.addr) + functionName(0, f.addr) + "_orig},\n";
        ++hooks;
    }
    t += "extern const NameEntry kDolNames[] = {\n" + (hooks ? names : "    {0, nullptr},\n") + "};\n";
    t += format("extern const u32 kDolNameCount = %zuu;\n", hooks);
    t += "extern const HookEntry kHookTable[] = {\n" + (hooks ? hookRows : "    {nullptr, 0, nullptr},\n") + "};\n";
    // One g_hooks element per row of kHookTable, under the same index. As a static array it starts
    // zeroed.
    t += format("extern const u32 kHookCount = %zuu;\nHleFn g_hooks[%zu];\n", hooks, atLeastOne(hooks));

    // Turns the map from address to index around. The translated code tests g_patchPoints[index],
    // so the addresses must stand in index order, not in the map's: 0x80001000 with index 1 and
    // 0x80002000 with index 0 give {0x80002000, 0x80001000}.
    std::vector<u32> byIndex(program.patchPoints.size());
    for (const auto& [addr, index] : program.patchPoints)
        if (index < byIndex.size()) byIndex[index] = addr;
    t += "extern const u32 kPatchPointAddrs[] = {";
    for (u32 addr : byIndex) t += format("0x%08Xu, ", addr);
    if (byIndex.empty()) t += "0";
    t += "};\n";
    t += format("extern const u32 kPatchPointCount = %zuu;\nPatchFn g_patchPoints[%zu];\n}\n", byIndex.size(),
                atLeastOne(byIndex.size()));
    return t;
}

// ---- REL modules ----

std::string stemOf(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

// Also true for an empty string. A leading digit does no harm, as the stem only appears behind
// "rel_".
bool identifierSafe(const std::string& s) { return std::all_of(s.begin(), s.end(), identChar); }

std::string lowered(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Base names "rel_%s" of the stems. A stem that is no identifier, or that equals another
// stem but for case (file names must not collide on a case-insensitive file system), is
// made safe and unique with the module id instead.
std::vector<std::string> relBaseNames(const Program& program) {
    // Element i belongs to program.analysis[i + 1], since main.dol at position 0 gets no base
    // name.
    std::vector<std::string> stems;
    std::map<std::string, int> uses;
    for (std::size_t i = 1; i < program.analysis.size(); ++i) {
        stems.push_back(stemOf(program.analysis[i].module->name));
        ++uses[lowered(stems.back())];
    }
    std::vector<std::string> bases(stems.size());
    std::set<std::string> taken;
    // The stems that can stay as they are go first, so that the made-up names of the next loop
    // give way to them and not the other way round.
    for (std::size_t i = 0; i < stems.size(); ++i)
        if (identifierSafe(stems[i]) && uses[lowered(stems[i])] == 1) {
            bases[i] = "rel_" + stems[i];
            taken.insert(lowered(bases[i]));
        }
    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (!bases[i].empty()) continue;
        std::string safe = stems[i];
        for (char& ch : safe)
            if (!identChar(ch)) ch = '_';
        // "a-b" of module 3 becomes rel_a_b_m3; "Foo" of module 4 and "foo" of module 5 become
        // rel_Foo_m4 and rel_foo_m5.
        std::string base = format("rel_%s_m%u", safe.c_str(), program.analysis[i + 1].module->id);
        // A made-up name can still meet a plain one: with a stem "a_b_m3" present, the "a-b" of
        // module 3 becomes rel_a_b_m3_2.
        for (unsigned n = 2; taken.count(lowered(base)); ++n)
            base = format("rel_%s_m%u_%u", safe.c_str(), program.analysis[i + 1].module->id, n);
        bases[i] = base;
        taken.insert(lowered(base));
    }
    return bases;
}

// Names "m<id>_<8 hex digits>" called in the text, other than those of module `ownId`.
void collectForeignCalls(const std::string& text, u32 ownId, std::set<std::string>& out) {
    const std::string own = format("m%u_", ownId);
    for (std::size_t i = text.find('m'); i != std::string::npos; i = text.find('m', i + 1)) {
        // An m in the middle of a longer identifier starts no name.
        if (i > 0 && identChar(text[i - 1])) continue;
        std::size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        const std::size_t hexEnd = j + 9;  // "_", eight digits, then "("
        // For "m3_00000120(" at i, j is at the underscore and hexEnd at the parenthesis. A name
        // that goes on after its eight digits, such as one with a suffix, has no parenthesis there
        // and is passed over.
        if (j == i + 1 || hexEnd >= text.size() || text[j] != '_' || text[hexEnd] != '(') continue;
        if (!std::all_of(text.begin() + j + 1, text.begin() + hexEnd,
                         [](unsigned char ch) { return std::isxdigit(ch); }))
            continue;
        std::string ident = text.substr(i, hexEnd - i);
        // The prefix includes the underscore, so module 1 does not take a name of module 12 for
        // its own.
        if (ident.compare(0, own.size(), own) != 0) out.insert(std::move(ident));
    }
}

// Gathered over the calls of addRelModule, which must therefore come in program order, and written
// out by relIndexText.
struct RelIndex {
    std::string decls;
    std::string rows;
    // The first override slot of the next module. It starts at the number of main.dol's functions
    // and has to follow the numbering in generateFunctions: with 100 of those and 40 in the first
    // REL, the first two modules start at 100 and 140.
    u32 slotBase = 0;
};

void addRelModule(const Program& program, std::size_t i, const std::string& base, u64 relWeight,
                  const std::vector<GeneratedFunction>& generated, const InlineCopies& inliner, const FastCalls* fast,
                  RelIndex& index, SourceSet& out) {
    const ModuleAnalysis& a = program.analysis[i];
    const Module& m = *a.module;
    const std::string include = "#include \"" + base + ".h\"\n";

    std::vector<std::string> bodies;
    std::vector<const GeneratedFunction*> own;
    u64 w = 0;
    std::size_t position = 0;
    for (const auto& [addr, f] : a.functions) {
        // Tested before a function is added, so a file ends with the function that reaches the
        // bound: weights 60, 50 and 30 with a bound of 100 give one file of 110 and one of 30. The
        // test for 0 keeps a bound of 0 from writing an empty file first.
        if (w >= relWeight && w != 0) {
            bodies.push_back(inliner.fileBody(own));
            own.clear();
            w = 0;
        }
        // generateFunctions filled the list from the same map, so position and the map's order go
        // together.
        own.push_back(&generated[position++]);
        w += weight(f, false);
    }
    // The last file, whose weight may be under the bound. A module without functions gets no
    // source file, just its header and table.
    if (!a.functions.empty()) bodies.push_back(inliner.fileBody(own));

    std::set<std::string> foreign;
    // Searched in the finished bodies, since a copy of another module's function can bring in
    // calls that this module does not make itself.
    for (const std::string& b : bodies) collectForeignCalls(b, m.id, foreign);

    std::string header = std::string("#pragma once\n") + kBanner + "#include \"dol_funcs.h\"\nnamespace rt {\n";
    for (const auto& [addr, f] : a.functions) header += prototype(m.id, addr) + ";\n" + internalDecl(fast, m.id, addr);
    for (const std::string& ident : foreign) header += "void " + ident + "(Ctx& c);\n";
    out.emplace_back(base + ".h", header + "}\n");

    for (std::size_t n = 0; n < bodies.size(); ++n)
        out.emplace_back(format("%s_%02zu.cpp", base.c_str(), n),
                         kBanner + patchDeclFor(bodies[n]) + include + "namespace rt {\n" + bodies[n] + "}\n");

    std::string table = std::string(kBanner) + include + "#include \"runtime/modules.h\"\nnamespace rt {\n";
    // The base name becomes part of a C++ identifier here, which is why relBaseNames allows no
    // other characters in it.
    table += format("extern const FuncEntry k%sFuncs[] = {\n", base.c_str());
    for (const auto& [addr, f] : a.functions) table += tableRow(m.id, f);
    if (a.functions.empty()) table += kNoFuncRow;
    out.emplace_back(base + "_table.cpp", table + "};\n}\n");

    index.decls += format("extern const FuncEntry k%sFuncs[];\n", base.c_str());
    index.rows += format("    {%uu, ", m.id) + quoted(m.name) +
                  format(", k%sFuncs, %zuu, %uu},\n", base.c_str(), a.functions.size(), index.slotBase);
    // Moved on only after this module's row has taken the old value.
    index.slotBase += static_cast<u32>(a.functions.size());
}

// Must come after the last addRelModule: slotBase is then the number of all functions. 150
// functions give an array of 157 bytes, and a read of eight from slot 149 ends at byte 156. The
// extra bytes also keep the array from having size 0 in a program without functions.
std::string relIndexText(const RelIndex& index, std::size_t relCount) {
    std::string t = std::string(kBanner) + "#include \"runtime/modules.h\"\nnamespace rt {\n" + index.decls;
    t += "extern const RelModuleCode kRelModules[] = {\n" + (relCount ? index.rows : kNoRelRow) + "};\n";
    t += format("extern const u32 kRelModuleCount = %zuu;\n", relCount);
    // Seven bytes past the last slot: leafEntriesFlagged reads eight from any slot.
    t += format("extern const u32 kFnSlotCount = %uu;\nu8 g_fnEntry[%zu];\n}\n", index.slotBase,
                std::size_t{index.slotBase} + 7);
    return t;
}

// Every function's text, module by module in program order: a file may hold copies of
// functions of any module. Override slots count main.dol's functions, then each REL's.
std::vector<std::vector<GeneratedFunction>> generateFunctions(const Program& program,
                                                              const std::vector<DolFunction>& funcs,
                                                              EmitStats& stats, const EmitOptions& options,
                                                              std::optional<FastCalls>& fast) {
    std::vector<SlottedFunction> slotted;
    // main.dol's functions come first, so a place in slotted is the override slot and, below
    // funcs.size(), also the index in funcs. The hook lookup below depends on this.
    for (std::size_t n = 0; n < funcs.size(); ++n)
        slotted.push_back({&program.analysis[0], funcs[n].function, static_cast<u32>(n)});
    for (std::size_t i = 1; i < program.analysis.size(); ++i)
        for (const auto& [addr, f] : program.analysis[i].functions)
            slotted.push_back({&program.analysis[i], &f, static_cast<u32>(slotted.size())});
    // Stays empty when small functions are not inlined; emitFunction and the Emitters then get
    // null.
    std::optional<LeafCalls> leaves;
    if (options.inlineSmallFunctions) leaves.emplace(program, slotted, options.registerLocals);
    // The internal entries need every body first: what a call may read and change is summed up
    // over the call graph.
    if (options.registerLocals && options.fastCalls) {
        std::vector<std::string> bodies;
        for (const SlottedFunction& s : slotted) {
            // These Emitters count the instructions into stats. emitFunction later takes the
            // bodies out of fast instead of translating with stats again, so each word is counted
            // once.
            Emitter e{program, *s.analysis, *s.analysis->module, *s.function, stats, 0, {}, {},
                      leaves ? &*leaves : nullptr, true, true};
            bodies.push_back(emitBlocks(e));
        }
        // FastCalls pairs bodies and functions by position, so both must be in the order of
        // slotted.
        fast.emplace(program, slotted, std::move(bodies));
    }

    // At least one list, because emitSources reads the one of main.dol even when the program has
    // no analysis.
    std::vector<std::vector<GeneratedFunction>> out(std::max<std::size_t>(program.analysis.size(), 1));
    for (std::size_t n = 0; n < slotted.size(); ++n) {
        const ModuleAnalysis& a = *slotted[n].analysis;
        const Function& f = *slotted[n].function;
        const int hookIndex = n < funcs.size() ? funcs[n].hookIndex : -1;
        // The size is counted from where the text starts: an alias at 0x80001010 that repeats the
        // body from 0x80001000 to 0x80001040 has 16 words, not 12.
        const u32 start = codeStart(f);
        // The difference of the pointers is the module's position in program.analysis, which holds
        // because slotted points at that vector's own elements.
        out[static_cast<std::size_t>(&a - program.analysis.data())].push_back(GeneratedFunction{
            functionName(a.module->id, f.addr),
            emitFunction(program, a, f, stats, hookIndex, slotted[n].slot, options.registerLocals,
                         leaves ? &*leaves : nullptr, fast ? &*fast : nullptr),
            f.end > start ? (u64(f.end) - start) / 4 : 0, branchesBack(*a.module, f), hookIndex >= 0,
            leaves && leaves->find(a.module->id, f.addr), fast && fast->entry(n) ? internalPrototype(*fast->entry(n)) : std::string()});
    }
    return out;
}

}  // namespace

SourceSet emitSources(const Program& program, int dolFiles, u64 relWeight, EmitStats& stats,
                      const EmitOptions& options) {
    SourceSet out;
    const std::vector<DolFunction> funcs = dolFunctions(program);
    // Kept here because the headers are written after the functions and need its prototypes.
    std::optional<FastCalls> fast;
    const std::vector<std::vector<GeneratedFunction>> generated = generateFunctions(program, funcs, stats, options, fast);
    // Pointers into generated, which is not changed from here on. With inlining off the list stays
    // empty, so the inliner knows no function to copy.
    std::vector<const GeneratedFunction*> all;
    if (options.inlineSmallFunctions)
        for (const auto& module : generated)
            for (const GeneratedFunction& f : module) all.push_back(&f);
    const InlineCopies inliner(all);

    out.emplace_back("dol_funcs.h", dolHeader(funcs, fast ? &*fast : nullptr));
    addDolSources(funcs, generated[0], dolFiles, inliner, out);
    out.emplace_back("dol_table.cpp", dolTable(program, funcs));

    RelIndex index;
    // REL slots go on where main.dol's end.
    index.slotBase = static_cast<u32>(funcs.size());
    const std::vector<std::string> bases = relBaseNames(program);
    for (std::size_t i = 1; i < program.analysis.size(); ++i)
        addRelModule(program, i, bases[i - 1], relWeight, generated[i], inliner, fast ? &*fast : nullptr, index, out);
    // Written last, since its rows and the total number of slots are complete only after the loop.
    out.emplace_back("rel_index.cpp", relIndexText(index, bases.size()));
    return out;
}

}  // namespace zprrc
