// Small translated functions made visible to their callers, so the module's compiler inlines
// them: their definitions are marked for inlining, and every file that calls one defined in
// another file gets a copy of it. A call is the guest's call all the same: the copy keeps the
// entry-flag test (trace, hook, override) and everything else of the function's text, and
// leaves the context as the function does. Inlined, the call and the callee's frame go, and
// the compiler hands the registers the caller writes back straight to the callee's loads and
// the callee's results to the caller's reloads.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recompiler/program.h"

namespace zprrc {

// One function as emitted.
struct GeneratedFunction {
    std::string name;  // functionName
    std::string text;  // emitFunction's text
    u64 words = 0;     // words of its code range
    bool loops = false;   // branches back into its own code
    bool hooked = false;  // has an "_orig" body
    bool inCallers = false;  // translated into its callers (leaf_calls.h): what calls it is cold
    std::string internalHead = {};  // its internal entry's head (call_summaries.h), if it has one
};

// Whether the function's code branches back into itself.
bool branchesBack(const Module& module, const Function& function);

class InlineCopies {
  public:
    // Guest words a small function may have, its inlined calls counted in.
    static constexpr u64 kMaxWords = 32;

    // Decides which functions are small: no loop (its call costs little beside the loop, and a
    // profile should show the loop under its own name), not recursive, and at most kMaxWords
    // with the small functions it calls counted at each call. A function translated into its
    // callers counts in their sizes but is neither copied nor marked: the calls of it that are
    // left stay calls. The functions outlive this.
    explicit InlineCopies(const std::vector<const GeneratedFunction*>& functions);

    bool small(const std::string& name) const;
    // The text of a file's functions: copies of the small functions of other files that they
    // call (under names of the file's own, by which the calls then name them), then their own
    // texts, small ones marked for inlining.
    std::string fileBody(const std::vector<const GeneratedFunction*>& own) const;

  private:
    std::map<std::string, const GeneratedFunction*> byName_;
    std::map<std::string, std::vector<std::string>> calls_;  // each function's calls, in its text's order
    std::set<std::string> small_;
};

}  // namespace zprrc
