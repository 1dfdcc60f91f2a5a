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
#include <optional>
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

// The word a call of a leaf goes on at, from the line of its unlikely way, "if (g_fnEntry[1])
// [[unlikely]] { f_X(c); goto L_Y; }": Y; none for any other line (a tail branch's returns).
std::optional<u32> leafCallReturn(const std::string& line);

// With register locals, the unlikely way of a leaf call writes the locals back and runs the
// rest of its caller on the context, in a copy of the caller's words there (contextCopy):
// coming back to the locals' code instead would make the compiler keep the locals in memory
// across the call. The copy's name is the caller's name and this; it takes the number of the
// leaf call in the body (from 0, in the text's order), whose unlikely way it enters.
inline constexpr char kContextCopySuffix[] = "_ctx";
// The copy of a function's body text, named for the function, after kContextCopyMark: the body
// on the context, entered at the line of a leaf call's unlikely way (R_<number>), which tests
// the flags again, after a comparedTargetCall, or before a word that makes a frame (makesFrame);
// empty when the body has no leaf call and no compared call.
inline constexpr char kContextCopyMark[] = "// Its words again on the context, where the unlikely ways of its leaf calls go on:\n";
std::string contextCopy(const std::string& name, const std::string& body);
// Whether an alias entry may go on in its function's copy on the context instead of a copy of
// its own: its body is the function's body behind the goto to its entry, with at most the label
// of its entry added (which only that goto names), so that from each of the copy's entries on
// the two run the same words. Such a copy is then named in other files: copies are not static.
bool sharesContextCopy(const std::string& aliasBody, u32 aliasAddr, const std::string& functionBody);

// The word "stwu r1,d(r1)" of a body's text, which makes a frame. In a function with a copy on
// the context, the register-locals stage tests r1 before it (GuestMemory::stackIsPlain, numbered
// with the leaf calls) and goes on in the copy when r1 lies near the rare regions or 0: on the
// other way the compiler knows r1's range, and proves false the rare-region test of every access
// through the frame (or through pointers into it) while r1 holds.
bool makesFrame(const std::string& line);

// The line with an empty asm statement after it when it stores to guest memory (or, with loads,
// reads it), which the compiler must keep in its place: where it knows the addresses plain
// memory, it would otherwise merge adjacent stores into one wider store, which the write watch
// would see as one write. The leaves placed in callers keep their accesses so, and so does a
// function that tests its stack pointer (makesFrame) every store.
std::string keptApart(std::string line, bool loads);

// A call among the compared ways of a call through a pointer (branch.cpp): the dispatch's
// fallback "c.call(c.ctr);" after the compare, or a target's call by name at its placed label
// ("L_X_Y:;"), with the line before it. Such a call may change every register, and the loads
// after it would give the registers its caller keeps a second value where the compare's ways
// meet, which makes the compiler keep them in memory on every way. The register-locals stage
// compares them after the call with what they held before it instead, and goes on in the copy
// on the context, entered after the call (R_<number>, numbered with the leaf calls), when one
// differs.
bool comparedTargetCall(const std::string& before, const std::string& line);
// The dispatch's call alone among those: the call of a target that is none of the compared ones.
bool dispatchFallback(const std::string& before, const std::string& line);
// The start of the compare of a call's targets, and the label of a compared target's way.
inline constexpr char kComparedTargets[] = "    switch (c.ctr) { case ";
bool placedTargetLabel(const std::string& line);

// The leaf's text for a call at e.pc: the test of its entry flags with the call of its Part
// entry on the unlikely way, then its words on the caller's `c`, each return `leave`.
void placeLeafCall(Emitter& e, const LeafCalls::Leaf& leaf, const std::string& leave);

}  // namespace zprrc
