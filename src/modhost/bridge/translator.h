// The Translator: one object per translation of one changed PC instruction. It makes the same
// change at every GameCube copy of the instruction, with instruction words in place or patch
// hooks that run mod code, or refuses it with a reason the modder can act on.
#pragma once
#include <vector>

#include "modhost/bridge/pcmap.h"
#include "modhost/x86/decode.h"
#include "runtime/core/overrides.h"

namespace mh {

// A GameCube word this translation put in place, and the module of the place that gave it.
struct GameCubeEdit {
    u32 address = 0;
    u32 module = 0;
};

struct Translator {
    std::vector<GameCubeEdit> edits;
    bool unresolved = false;   // a site's REL module is not linked: that site was skipped
    const InsnMap& entry;
    const u8* patched;         // the bytes at the entry's PC address as the mod left them
    s32 patchedSize;
    X86Insn oldInsn;           // before the change, from the entry's bytes
    X86Insn newInsn;           // after it, from patched

    Translator(const InsnMap& e, const u8* bytes, s32 size) : entry(e), patched(bytes), patchedSize(size) {}

    // Decodes the instruction before and after the change and runs the one kind that makes the
    // same change at the GameCube copies, nothing when none is needed, or one refusal.
    void translate();
    // Records the entry as refused for the current mod and logs why (the first 2000 of the
    // process). What was placed stays in force.
    void refuse(const char* reason);
    // Puts the hook at the site's address; the game's function there runs in the interpreter.
    // A place that holds a code patch already is refused.
    void commit(const InsnSite& site, u32 address, rt::PatchHook hook);
    // Puts the word in place at the site's address, the same way.
    void placeWord(const InsnSite& site, u32 address, u32 word);

    // A call of mod code inserted in front of the instruction.
    void insertedCall(u32 target);
    // A call pointed at another function, the game's or the mod's.
    void redirectCall(u32 target);
    // A jump pointed into mod code.
    void redirectJump(u32 target, bool conditional);
    // A conditional jump now never (false) or always (true) taken.
    void jumpForced(bool taken);
    // A call or a store overwritten with nops (a removed compare needs nothing).
    void instructionRemoved();
    // A conditional jump that tests another condition.
    void conditionChanged();
    // A changed immediate or memory operand of an instruction of the same form.
    void operandChanged();
    // A constant that was a described function's address and now is another function's.
    void functionPointer();
    // An absolute memory operand that now names another variable.
    void memoryMoved();

private:
    bool changedBefore(u32 address);
    // Calls decide(site, address, word) for each site whose place resolves now; the others
    // leave the instruction unresolved.
    template <class Decide>
    void eachSite(const std::vector<InsnSite>& sites, Decide decide) {
        for (const InsnSite& site : sites) {
            const u32 address = resolvePlace(site.place);
            if (!address) {
                unresolved = true;
                continue;
            }
            decide(site, address, rt::rd32(address));
        }
    }
};

// The target of a PowerPC branch word at an address (any word reads as one).
u32 ppcBranchTarget(u32 address, u32 word);

}  // namespace mh
