// One guest function as C++ text: listing comment, head, entry-flag test, hook split, and the
// body of translated words with their labels, patch points and fall-through.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"
#include "recompiler/emit/call_summaries.h"
#include "recompiler/emit/emitter.h"
#include "recompiler/emit/frame_runs.h"
#include "recompiler/emit/gqr_versions.h"
#include "recompiler/emit/inline_copies.h"
#include "recompiler/emit/leaf_calls.h"
#include "recompiler/emit/stack_slots.h"

namespace zprrc {

namespace {

// Comments hold file and SDK names; a line break inside one would end the comment.
std::string commentText(std::string s) {
    for (char& ch : s)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    return s;
}

// The function's code ends with this word instead of running into the code that follows.
bool endsFunction(u32 w) {
    if (ppc::opcode(w) == 18) return !ppc::lk(w);
    if (ppc::opcode(w) != 19 || ppc::lk(w)) return false;
    if (ppc::xo10(w) == 16) return branchAlways(ppc::bo(w));
    // bcctr never counts down ctr, whatever BO's 0x04 bit says.
    if (ppc::xo10(w) == 528) return branchAlways(ppc::bo(w) | 0x04);
    return false;
}

// The function a generated name ("f_80001000", "m3_00000120") stands for, and its module's
// analysis; null for any other name.
const Function* namedFunction(const Program& program, const std::string& name, const ModuleAnalysis*& in) {
    const std::size_t sep = name.find('_');
    if (sep == std::string::npos || name.size() != sep + 9) return nullptr;
    const std::string id = name.substr(1, sep - 1), addr = name.substr(sep + 1);
    const bool dol = name[0] == 'f' && id.empty();
    const bool rel = name[0] == 'm' && !id.empty() && id.size() <= 3 &&
                     std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isdigit(ch); });
    if ((!dol && !rel) || !std::all_of(addr.begin(), addr.end(), [](unsigned char ch) { return std::isxdigit(ch); }))
        return nullptr;
    const u32 moduleId = dol ? 0 : static_cast<u32>(std::stoul(id));
    for (const ModuleAnalysis& a : program.analysis) {
        if (!a.module || a.module->id != moduleId) continue;
        const auto f = a.functions.find(static_cast<u32>(std::stoul(addr, nullptr, 16)));
        if (f == a.functions.end()) return nullptr;
        in = &a;
        return &f->second;
    }
    return nullptr;
}

// What a call of each named function keeps (keptAcrossCall), for the small functions, whose
// words are translated again for it, once per caller; a larger function counts as keeping
// nothing, so the stage stays linear in the size of the program.
KeptByCall keptBySmallCallees(const Program& program) {
    return [&program, known = std::map<std::string, RegisterUse>{}](const std::string& name) mutable {
        if (const auto k = known.find(name); k != known.end()) return k->second;
        RegisterUse kept;
        const ModuleAnalysis* a = nullptr;
        const Function* f = namedFunction(program, name, a);
        if (f && f->end > codeStart(*f) && (f->end - codeStart(*f)) / 4 <= InlineCopies::kMaxWords) {
            EmitStats unused;
            Emitter e{program, *a, *a->module, *f, unused, 0, {}, {}, nullptr, true};
            kept = keptAcrossCall(emitBlocks(e));
        }
        return known[name] = kept;
    };
}

// Whether the function may be small enough for a copy in its callers' files (inline_copies.h),
// which copies its text alone: not when it loops, calls itself or has more words than a small
// function may.
bool mayBeCopied(const Module& module, const Function& function, const std::string& body, const std::string& name) {
    return function.end - codeStart(function) <= 4 * InlineCopies::kMaxWords && !branchesBack(module, function) &&
           body.find(name + "(c)") == std::string::npos;
}

// The function's text with the copy on the context it goes on in declared after the listing
// comment, and the copy's definition after the text when it is the function's own; the text
// alone when it has none.
std::string withContextCopy(const std::string& text, const std::string& copyName, const std::string& copy) {
    if (copyName.empty()) return text;
    const std::size_t head = text.find('\n') + 1;
    return text.substr(0, head) + "ZPRX_CONTEXT_COPY void " + copyName + "(Ctx& c, u32 at);\n" + text.substr(head) + copy;
}

// The name of the function whose copy on the context an alias entry goes on in
// (sharesContextCopy); empty for a function that keeps a copy of its own. Neither may be copied
// into callers' files, where a copy's text and its copy on the context take names of that file.
std::string contextCopyOwner(const ModuleAnalysis& discovered, const Function& function, const std::string& name,
                             const std::string& body, const FastCalls& fast) {
    const Module& module = *discovered.module;
    const auto of = discovered.functions.find(function.body);
    if (!function.alias || function.body == function.addr || of == discovered.functions.end()) return {};
    const std::string owner = functionName(module.id, function.body);
    const std::string* ownerBody = fast.bodyOf(module.id, owner);
    if (!ownerBody || mayBeCopied(module, function, body, name) || mayBeCopied(module, of->second, *ownerBody, owner))
        return {};
    return sharesContextCopy(body, function.addr, *ownerBody) ? owner : std::string();
}

// The frames' runs tested once (frame_runs.h), but in a function that tests its stack pointer:
// there the compiler proves each access's own test false already, and the runs' barriers
// would only keep it from scheduling the accesses.
std::string framesTested(const std::string& localized) {
    return localized.find("c.stackIsPlain(") == std::string::npos ? testFrameOnce(localized) : localized;
}

}  // namespace

// An alias entry repeats its function's code from that function's entry when its own entry is
// one of those words; otherwise it is emitted from its own entry.
u32 codeStart(const Function& f) {
    return f.alias && f.body != 0 && f.body < f.addr && (f.addr - f.body) % 4 == 0 ? f.body : f.addr;
}

std::string emitBlocks(Emitter& e) {
    const Function& f = e.function;
    const u32 start = codeStart(f);
    if (start != f.addr) {
        e.labels.insert(f.addr);
        e.addLine(format("goto L_%08X;", f.addr));
    }

    // (line index, word address): a word's label goes in front of its first line.
    std::vector<std::pair<std::size_t, u32>> wordLines;
    std::optional<StackSlots> slots;
    if (e.forwardStackSlots) slots.emplace(e);
    for (u64 a = start; a < f.end; a += 4) {
        e.pc = static_cast<u32>(a);
        wordLines.emplace_back(e.lines.size(), e.pc);
        const u32 word = e.module.read32(e.pc);
        if (slots) slots->enter(e.pc);
        const auto patch = e.module.id == 0 ? e.program.patchPoints.find(e.pc) : e.program.patchPoints.end();
        const bool patched = patch != e.program.patchPoints.end();
        if (patched)
            e.addLine(format("if (PatchFn pp = g_patchPoints[%zu]; pp && pp(c)) [[unlikely]] goto P_%08X;",
                             patch->second, e.pc));
        const std::size_t before = e.lines.size();
        if (const std::string fromRegisters = patched || !slots ? std::string() : slots->load(e.pc, word);
            !fromRegisters.empty()) {
            e.addLine(fromRegisters);
        } else {
            try {
                emitInsn(e, word);
            } catch (const Unsupported& refused) {
                e.lines.resize(before);  // a refused word leaves nothing of its own behind
                e.addLine(format("c.unimplemented(0x%Xu, 0x%08Xu);  // ", e.pc, word) + commentText(refused.reason));
            }
        }
        if (patched) e.addLine(format("P_%08X:;", e.pc));
        if (slots) slots->after(e.pc, word, e.lines, wordLines.back().first);
        ++e.stats.instructions;
    }

    std::string out;
    std::size_t next = 0;
    for (std::size_t p = 0; p <= e.lines.size(); ++p) {
        for (; next < wordLines.size() && wordLines[next].first == p; ++next)
            if (e.labels.count(wordLines[next].second)) out += format("L_%08X:;\n", wordLines[next].second);
        if (p < e.lines.size()) out += e.lines[p] + "\n";
    }

    // A call translated in place as the last word goes on at the function's end.
    if (e.labels.count(f.end)) out += format("L_%08X:;\n", f.end);
    if (!endsFunction(e.module.read32(f.end - 4)))
        out += "    " + callExpr(e.program, e.module.id, f.end) + "; return;\n";
    return out;
}

std::string entryPrototype(const CallSummary& s, const std::string& entryName) {
    std::string head = resultType(s.results) + " " + entryName + "(Ctx& ctx";
    for (const EntryParam& p : paramList(s.params)) head += std::string(", ") + p.type + " " + p.name;
    return head + ")";
}

std::string internalPrototype(const CallSummary& s) { return entryPrototype(s, internalName(s.name)); }

// The Part entry's call of the internal entry: "f_X_in(ctx, ctx.r[1], ctx.lr).into(ctx);",
// between the saving and the restoring of the registers the internal entry restores but does
// not write back.
std::string partCallOfInternal(const CallSummary& s) {
    const std::vector<EntryParam> restored = paramList(s.restored);
    std::string out;
    for (const EntryParam& p : restored) out += std::string("    const ") + p.type + " " + p.name + " = ctx." + p.field + ";\n";
    out += "    " + internalName(s.name) + "(ctx";
    for (const EntryParam& p : paramList(s.params)) out += ", ctx." + p.field;
    out += s.results == RegisterUse{} ? ");\n" : ").into(ctx);\n";
    for (const EntryParam& p : restored) out += "    ctx." + p.field + " = " + p.name + ";\n";
    return out;
}

std::string emitFunction(const Program& program, const ModuleAnalysis& discovered, const Function& function,
                         EmitStats& stats, int hookIndex, u32 slot, bool registerLocals,
                         const LeafCalls* leaves, const FastCalls* fast) {
    const Module& module = *discovered.module;
    const std::string name = functionName(module.id, function.addr);
    // With register locals the body's `c` is the locals, over the parameter `ctx`.
    const char* c = registerLocals ? "ctx" : "c";

    std::string out = "// ";
    if (!function.name.empty()) out += commentText(function.name) + " ";
    out += commentText(format("%s 0x%08X-0x%08X%s", module.name.c_str(), function.addr, function.end,
                              function.alias ? " (alias)" : "")) +
           "\n";
    ++stats.functions;

    // One test of the slot's entry flags; the trace, the hook and the override are behind it.
    // A hooked function's body is a function of its own, the hook's way to the original: named
    // in full, so that a copy of the function in a caller's file (inline_copies.h) hands on the
    // body's own definition.
    out += prototype(module.id, function.addr, c) + " {\n";
    const std::string entry = format("enterFunction(%s, %s, %uu, %d", c, addrText(module.id, function.addr).c_str(),
                                     slot, hookIndex);
    if (hookIndex >= 0) {
        out += format("    if (g_fnEntry[%u]) [[unlikely]] return ", slot) + entry + ", rt::" + name + "_orig);\n";
        out += "    " + name + format("_orig(%s);\n}\n", c);
        out += "void " + name + format("_orig(Ctx& %s) {\n", c);
    } else {
        out += format("    if (g_fnEntry[%u]) [[unlikely]] {\n", slot);
        out += "        if (" + entry + ")) return;\n    }\n";
    }

    if (fast && registerLocals) {
        // The Part entry (or the hooked function's body) is the call of the internal entry, when
        // the function has one; its calls go by their callees' internal entries either way.
        const CallSummary* own = fast->find(module.id, name);
        const std::string& body = *fast->bodyOf(module.id, name);
        const std::string owner = contextCopyOwner(discovered, function, name, body, *fast);
        const std::string copy = contextCopy(name, body);
        const KeptByCall keptBy = keptBySmallCallees(program);
        const std::string copyName = copy.empty() ? "" : (owner.empty() ? name : owner) + kContextCopySuffix;
        const std::string ownCopy = owner.empty() ? copy : "";
        const bool split = !mayBeCopied(module, function, body, name);
        // The entry's text under entryName: the whole body, or the early return and the whole
        // body past it under restName, kept out of the entry so that its frame stays off that way.
        auto entryText = [&](const std::string& entryName, const char* linkage, OwnCalls* calls) {
            std::string early;
            const std::string whole = versionedByGqrs(
                framesTested(localizeRegisters(body, keptBy, fast->summaryOf(module.id), own, copyName,
                                               split ? &early : nullptr, calls)),
                quantizedGqrs(body));
            if (!own) return whole + "}\n";
            std::string text;
            if (!early.empty())
                text += "static ZPRX_NOINLINE " + entryPrototype(*own, restName(entryName)) + " {\n" + whole + "}\n";
            return text + linkage + entryPrototype(*own, entryName) + " {\n" + (early.empty() ? whole : early) + "}\n";
        };
        if (!own) return withContextCopy(out + entryText(name, "", nullptr), copyName, ownCopy);
        out += partCallOfInternal(*own) + "}\n";
        OwnCalls whole{ownCallsUnwritten(body, keptBy, fast->summaryOf(module.id), *own, copyName)};
        if (whole.unwritten == RegisterUse{}) return withContextCopy(out + entryText(internalName(name), "", nullptr), copyName, ownCopy);
        OwnCalls ownCalls{whole.unwritten, true};
        out += "static " + entryPrototype(*own, ownCallsName(name)) + ";\n";
        out += entryText(internalName(name), "", &whole);
        out += entryText(ownCallsName(name), "static ", &ownCalls);
        return withContextCopy(out, copyName, ownCopy);
    }
    Emitter e{program, discovered, module, function, stats, 0, {}, {}, leaves, registerLocals};
    const std::string body = emitBlocks(e);
    if (!registerLocals) return out + body + "}\n";
    const std::string copy = contextCopy(name, body);
    const std::string copyName = copy.empty() ? "" : name + kContextCopySuffix;
    out += versionedByGqrs(framesTested(localizeRegisters(body, keptBySmallCallees(program), {}, nullptr, copyName)),
                           quantizedGqrs(body)) +
           "}\n";
    return withContextCopy(out, copyName, copy);
}

}  // namespace zprrc
