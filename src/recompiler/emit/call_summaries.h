// Calls between the translated functions of one module by internal entries. Every function
// gets, beside its Part entry `void NAME(Ctx&)`, an internal entry `OUT NAME_in(Ctx& ctx, ...)`:
// the registers its body reads before it writes them come in as arguments (as many as the
// host passes in registers), and those of r3, r4 and f1 it changes go out as its result. A
// caller passes and takes those in host registers, writes back before the call only what the
// callee may read or change, and loads after it only what the callee may have changed.
// What a call may read and change comes from summaries, computed bottom-up over the call graph,
// each strongly connected part to a fixed point, so linear in the size of the program:
// - reads: what the body reads, what it calls reads, the argument registers (kSlowWayReads)
//   that a trace, a hook or an override in a callee's place reads, the interrupt service's
//   registers at a poll; everything for an indirect call, a call into the runtime, a patch
//   point or a call into another module;
// - changes: what the body writes and what it calls changes, the registers a function need not
//   keep for a call that may go a slow way; everything for the calls above; but the saved
//   registers the function is proved to keep (keptRegisters below).
// A caller tests the callee's entry flags at the call: when one is set it writes everything
// back and calls the Part entry, which takes the trace, the hook or the override.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "recompiler/emit/emitter.h"
#include "recompiler/emit/leaf_calls.h"

namespace zprrc {

// What a frame proof needs of a callee: the registers a call of it may change, and whether it
// writes memory only in its own frame (below its entry r1) and lr's word of its caller's.
struct CalleeFrame {
    RegisterUse changes;
    bool ownFrameOnly = false;
};
using CalleeFrameAt = std::function<const CalleeFrame*(u32 moduleId, u32 addr)>;

// The proof of which registers a function keeps: a general or floating-point register is
// kept when, on every way to a return, it holds its value from the entry; r1 when every return
// has it at its entry value; lr when every return has it at its entry value, set by mtlr from
// a register holding the entry lr (copied by mflr, or loaded from a slot it was stored to).
// A register keeps its value across words that do not write it,
// across calls that do not change it, and when it is loaded from a slot of the function's own
// frame that holds the value it had on entry, stored there while it still had it (the
// prologue's save) and written by nothing since. A store through another base than r1 and a
// call of a function that is not known to write only its own frame may hit any slot: no slot
// holds a value after them. An indirect call or a call into the runtime makes nothing kept.
struct FrameProof {
    RegisterUse kept;
    bool ownFrameOnly = false;
};
FrameProof keptRegisters(const Program& program, const ModuleAnalysis& analysis, const Function& function,
                         const CalleeFrameAt& callees);

class FastCalls {
  public:
    // The bodies (emitBlocks' texts) of the functions, in the same order.
    FastCalls(const Program& program, const std::vector<SlottedFunction>& functions,
              std::vector<std::string> bodies);

    // The summary of a function of the module by name when it has an internal entry, or null.
    // Only a function that a body of its module calls by name has one: the others are reached
    // by their Part entries alone (the dispatch table, indirect calls, other modules).
    const CallSummary* find(u32 moduleId, const std::string& name) const;
    // The same for the functions in the constructor's order.
    const CallSummary* entry(std::size_t i) const { return hasEntry_[i] ? &summaries_[i] : nullptr; }
    const std::string* bodyOf(u32 moduleId, const std::string& name) const;
    // The callees by name of a caller in the module whose calls go by internal entries.
    SummaryOf summaryOf(u32 moduleId) const;

  private:
    std::vector<std::string> bodies_;
    std::vector<CallSummary> summaries_;
    std::vector<u32> moduleOf_;
    std::vector<bool> hasEntry_;
    std::map<std::pair<u32, std::string>, std::size_t> byName_;
};

}  // namespace zprrc
