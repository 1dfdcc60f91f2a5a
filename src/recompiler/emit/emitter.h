// Emission of the generated C++: the per-function emitter state every instruction
// translator receives, the shared texts, and the entry points of the translator families.
#pragma once
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/program.h"

namespace zprrc {

struct EmitStats {
    u64 functions = 0;
    u64 instructions = 0;
};

// What the source set is made with. registerLocals: the register-locals stage (guest registers
// a function uses as locals written back where anything else can see them); off, translated
// code reads and writes the context for every register. inlineSmallFunctions: small functions
// are marked for inlining and copied into the files that call them (inline_copies.h), and small
// leaves are translated into their callers (leaf_calls.h); off, every function is defined in
// its own file alone and every call is a call.
// fastCalls (with registerLocals): direct calls between the functions of one module go by the
// callees' internal entries, registers passed as arguments and results (call_summaries.h).
struct EmitOptions {
    bool registerLocals = true;
    bool inlineSmallFunctions = true;
    bool fastCalls = true;
};

// Why a word is not translated ("op%u", "op31 xo%u with OE", "reloc type %u on simm", ...).
struct Unsupported {
    std::string reason;
};

class LeafCalls;
class FastCalls;

struct Emitter {
    const Program& program;
    const ModuleAnalysis& discovered;
    const Module& module;
    const Function& function;
    EmitStats& stats;
    u32 pc = 0;
    std::vector<std::string> lines;  // body lines, each starting with four blanks
    std::set<u32> labels;            // addresses a goto of this function names
    const LeafCalls* leaves = nullptr;  // the leaves translated into their callers; none when null
    bool forwardStackSlots = false;     // loads of stack slots read the registers stored there
                                        // (StackSlots): part of the register-locals stage
    bool likelyTargetCalls = false;     // an indirect call compares its target with the functions
                                        // whose address the program takes (branch.cpp): part of
                                        // the calls by internal entries

    void addLine(const std::string& text) { lines.push_back("    " + text); }
    // The condition text of a bc form ("true" when nothing is tested); appends "c.ctr--;"
    // first when BO counts down ctr.
    std::string branchCondition(u32 bo, u32 bi);
};

// First address of a function's code: an alias entry repeats its containing function's
// code from that function's entry on.
u32 codeStart(const Function& f);

// printf-style formatting into a new string; never cuts.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "0x%Xu": every numeric constant of the generated code.
std::string hexImm(u32 value);
// A character of a C++ identifier.
bool identChar(char ch);
// r1, the guest's stack pointer.
inline constexpr u32 kStackPointer = 1;
// The address text of address t in module m: a number for main.dol, a g_relBase sum for a REL.
std::string addrText(u32 moduleId, u32 t);
// The address text of pc + 4 in the module.
std::string returnAddrText(u32 moduleId, u32 pc);
// The address text of an indexed access (A + B, or B alone when A is 0): opcode 31 and the
// indexed paired-single forms.
std::string indexedEa(u32 a, u32 b);
// A direct call by name when the target module has a function entry there, else c.call(...).
std::string callExpr(const Program& program, u32 targetModule, u32 target);

std::string functionName(u32 moduleId, u32 addr);
// "void f_X(Ctx& c)"; param names the context parameter.
std::string prototype(u32 moduleId, u32 addr, const char* param = "c");

// ---- instruction translators: each adds the word's lines or throws Unsupported before any ----
void emitInsn(Emitter& e, u32 word);          // dispatch on the primary opcode; integer immediates,
                                              // compares, rotates, traps, sc, CR forms
void emitBranch(Emitter& e, u32 word);        // opcodes 16, 18 and 19's bclr/bcctr
// A branch with a known target under the condition text cond: a call, a local goto (polling
// when it goes back) or a tail call.
void emitBranch(Emitter& e, u32 targetModule, u32 target, bool link, const std::string& cond);
// The same for a target that is one of e.leaves, translated in place (leaf_calls.h); false,
// with nothing added, for any other target.
bool emitLeafCall(Emitter& e, u32 targetModule, u32 target, bool link, const std::string& cond);
void emitOp31(Emitter& e, u32 word);          // opcode 31
void emitLoadStore(Emitter& e, u32 word);     // opcodes 32 to 55
void emitOp59(Emitter& e, u32 word);          // single precision
void emitOp63(Emitter& e, u32 word);          // double precision, conversions, FPSCR
void emitPairedSingle(Emitter& e, u32 word);  // opcode 4 and psq_l/lu/st/stu (56, 57, 60, 61)

// ---- the register-locals stage ----
// Sets of registers: general, floating-point and paired-single slot masks, condition fields
// (bit n: field n), and lr 1, ctr 2, ca 4, so 8.
struct RegisterUse {
    u32 gprs = 0;
    u32 fprs = 0;
    u32 ps1 = 0;
    u32 crFields = 0;
    u32 specials = 0;
    bool operator==(const RegisterUse&) const = default;
};
inline RegisterUse& operator|=(RegisterUse& a, const RegisterUse& b) {
    a.gprs |= b.gprs, a.fprs |= b.fprs, a.ps1 |= b.ps1, a.crFields |= b.crFields, a.specials |= b.specials;
    return a;
}
inline RegisterUse operator|(RegisterUse a, const RegisterUse& b) { return a |= b; }
inline RegisterUse operator&(RegisterUse a, const RegisterUse& b) {
    a.gprs &= b.gprs, a.fprs &= b.fprs, a.ps1 &= b.ps1, a.crFields &= b.crFields, a.specials &= b.specials;
    return a;
}
inline RegisterUse minus(const RegisterUse& a, const RegisterUse& b) {
    return a & RegisterUse{~b.gprs, ~b.fprs, ~b.ps1, ~b.crFields, ~b.specials};
}
// The registers the calling convention has every function keep: r1, r2 and r13 to r31; f14 to
// f31 and their paired-single slots; cr2 to cr4.
inline constexpr RegisterUse kSavedRegisters{0xFFFFE006u, 0xFFFFC000u, 0xFFFFC000u, 0x1Cu, 0};
// What the interrupt service reads of the interrupted context besides msr, which is no local:
// the small-data bases r2 and r13, which the interrupt context borrows before the game's thread
// set-up. Interrupt handlers run on a context of their own, and a thread that the service
// switches away from waits in it with its locals on its own stack.
inline constexpr RegisterUse kServiceReads{1u << 2 | 1u << 13, 0, 0, 0, 0};
// What a trace, a hook or an override in a callee's place may read: the stack pointer, the
// small-data bases, the argument registers (r3 to r10, f1 to f8, cr1's bit of float arguments)
// and lr. What it may change: every register a function need not keep.
inline constexpr RegisterUse kSlowWayReads{0x27FEu, 0x1FEu, 0x1FEu, 0x2u, 0x1u};
// The registers a body names, which become its locals (lr, ctr, ca and so always).
RegisterUse registerUse(const std::string& body);
// Whether a body calls anything: a guest function, a runtime service that reads or writes
// registers, or a patch point.
bool callsAnything(const std::string& body);
// Whether a body calls a runtime service that reads or writes registers or has a patch point.
bool callsOutside(const std::string& body);
// The registers a body may write (a call's effects aside).
RegisterUse registersWritten(const std::string& body);
// The registers a guest call by name leaves as they were, by the callee's name.
using KeptByCall = std::function<RegisterUse(const std::string& callee)>;
// The registers a call of a function with this body leaves as they were, whatever runs for
// the call: those the calling convention has every function keep (so also a hook or an
// override in its place) which the body never writes; none when the body calls anything.
RegisterUse keptAcrossCall(const std::string& body);
// What a direct call of a function by its internal entry passes and gets back, and what the
// call may do to the rest of the registers (call_summaries.h proves these).
struct CallSummary {
    std::string name;        // the callee's functionName
    u32 slot = 0;            // its entry-flag slot
    RegisterUse params;      // passed as arguments, in paramList's order
    RegisterUse results;     // returned, in the Out type of resultType
    RegisterUse reads;       // may be read in the context, by the callee, what it calls or a slow way
                             // (trace, hook, override): current there on entry but for the params
    RegisterUse changes;     // may differ on return; the rest keep their values
    RegisterUse overwritten; // written whole on every way by the callee itself (writtenOnEveryWay):
                             // what a caller held in those it does not read is dead at the call
    // Not written back on return though they may differ from the context there: the kept
    // registers the callee may write before it restores them, and the params it never
    // writes. The caller's locals hold them, and the Part entry restores the first.
    RegisterUse restored, untouchedParams;
    // What a call by the Part entry keeps whatever runs for it: the saved registers the body
    // never writes (keptAcrossCall) and those it is proved to keep.
    RegisterUse keptByPart;
};
// The summary of a callee by name when calls of it go by its internal entry, else null.
using SummaryOf = std::function<const CallSummary*(const std::string& callee)>;
// The internal entry's parameters: type, name (the guest register's) and context field.
struct EntryParam {
    const char* type;
    std::string name, field;
};
std::vector<EntryParam> paramList(const RegisterUse& params);
// "Out_r3_f1" for a set of results, "void" for none.
std::string resultType(const RegisterUse& results);
// The internal entry of a function: "f_80001000_in".
std::string internalName(const std::string& functionName);
// The whole body of an internal entry that takes an early return itself: "f_80001000_in_rest".
std::string restName(const std::string& entryName);
// The copy of a function's internal entry for its own calls: "f_80001000_in_own".
std::string ownCallsName(const std::string& functionName);
// The registers a body reads before it writes them, a call reading none and changing all or
// (callsChangeAll false) none.
RegisterUse readOnEntry(const std::string& body, bool callsChangeAll);
// The registers a body writes whole on every way from its entry to a return (a call's effects
// aside): what its caller held in them is never seen again once the body runs.
RegisterUse writtenOnEveryWay(const std::string& body);
// The body with `c` a LocalRegs over the function's context parameter `ctx`; after a call,
// the locals the callee keeps are not loaded again. Calls of the callees `fast` has a summary of
// go by their internal entries. With `own`, the body is the internal entry of that function:
// its params come in as arguments and its returns return its results.
// With contextCopy, the name of the function's copy on the context (leaf_calls.h), the unlikely
// ways of its leaf calls write the locals back and go on there.
// With `early` too, when the body starts with words that compute with registers only and then
// return on a condition (at once or by a branch to such words that nothing else reaches),
// `early` gets the internal entry's text for that way alone: it returns there and else hands
// its arguments on to the whole body, the returned text, under restName, whose test of the
// early return then never holds (its branch is `__builtin_unreachable()`). That early return
// then needs none of the host registers the rest of the body saves and restores; otherwise
// `early` is left empty.
// With ownCalls, the function's calls of itself go by the copy of its internal entry for its own
// calls where nothing reads what that copy leaves unwritten (OwnCalls).
// A body of up to kKnownBitsLines lines states the value of a condition bit after a label that
// only branches on that value reach; a longer one does not: the compiler's range analysis weighs
// each such statement at every question about the registers its compare names, which in a
// function of thousands of blocks cost more compile time than the folds save.
inline constexpr std::size_t kKnownBitsLines = 2000;
struct OwnCalls;
std::string localizeRegisters(const std::string& body, const KeptByCall& keptBy = {}, const SummaryOf& fast = {},
                              const CallSummary* own = nullptr, const std::string& contextCopy = {},
                              std::string* early = nullptr, OwnCalls* ownCalls = nullptr);
// A function that calls itself by its internal entry has a copy of that entry for its own
// calls (ownCallsName) whose returns leave `unwritten` out of the context: registers that no
// call of the copy reads there after it before it writes them itself (the function's calls of
// itself go by the copy only where that holds, the others by the internal entry, and so do all
// other callers, the Part entry among them). The context then holds the caller's value of
// them where nothing reads it.
struct OwnCalls {
    RegisterUse unwritten;
    bool copy = false;           // the text is the copy for own calls
    RegisterUse readAfter = {};  // gets what the context may be read for after own calls
    RegisterUse leftAtReturns = {};  // gets what of `unwritten` the copy's returns leave
};
// The registers the copy for own calls leaves unwritten: what the context may be read for after
// no call of the copy in the copy itself, found by rounds that drop what some call reads until
// none does; none when the function does not call itself, the rounds do not settle, or the
// copy's returns would write none of them anyway.
RegisterUse ownCallsUnwritten(const std::string& body, const KeptByCall& keptBy, const SummaryOf& fast,
                              const CallSummary& own, const std::string& contextCopy);

// ---- functions and the source set ----
// With fast (and registerLocals), the function's body comes from fast and is its internal
// entry, which its Part entry calls.
std::string emitFunction(const Program& program, const ModuleAnalysis& discovered, const Function& function,
                         EmitStats& stats, int hookIndex, u32 slot, bool registerLocals = false,
                         const LeafCalls* leaves = nullptr, const FastCalls* fast = nullptr);
// "Out_r3 f_X_in(Ctx& ctx, u32 r1, u32 r3, u32 lr)": the head of an internal entry.
std::string internalPrototype(const CallSummary& summary);
// The same head for another entry of the function with the internal entry's parameters and
// results: "Out_r3 f_X_in_rest(Ctx& ctx, u32 r1, u32 r3, u32 lr)".
std::string entryPrototype(const CallSummary& summary, const std::string& entryName);
std::string emitBlocks(Emitter& e);
std::vector<std::pair<std::string, std::string>> emitSources(const Program& program, int dolFiles,
                                                             u64 relWeight, EmitStats& stats,
                                                             const EmitOptions& options = {});

}  // namespace zprrc
