// Small leaf functions translated straight into their callers. A direct call of a function
// that calls nothing, has no loop and no patch point and is small (InlineCopies::kMaxWords)
// becomes, in the caller's text, the test of the callee's entry flags with the real call on
// the unlikely way (trace, hook and override run there, as for any call), and otherwise the
// callee's own translated words on the caller's `c`: its labels named for the call site, its
// returns jumps to the word after the call (a tail branch keeps them returns). lr is set as
// the call sets it. The register-locals stage then sees one function: on the common way no
// register goes through the context for the call.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/emit/emitter.h"
#include "recompiler/program.h"

namespace zprrc {

// A function of the source set and its entry-flag slot.
struct SlottedFunction {
    const ModuleAnalysis* analysis;
    const Function* function;
    u32 slot;
};

class LeafCalls {
  public:
    struct Leaf {
        std::string name;  // functionName
        u32 slot = 0;
        std::string body;  // emitBlocks' text, before the register-locals stage
    };

    // Finds the leaves among the functions, each translated once, with the stack-slot loads
    // of the register-locals stage when forwardStackSlots is set.
    LeafCalls(const Program& program, const std::vector<SlottedFunction>& functions, bool forwardStackSlots);

    // The leaf entered at the address of the module, or null.
    const Leaf* find(u32 moduleId, u32 addr) const;

  private:
    std::map<std::pair<u32, u32>, Leaf> leaves_;
};

// The leaf's text for a call at e.pc: the test of its entry flags with the call of its Part
// entry on the unlikely way, then its words on the caller's `c`, each return `leave`.
void placeLeafCall(Emitter& e, const LeafCalls::Leaf& leaf, const std::string& leave);

}  // namespace zprrc
