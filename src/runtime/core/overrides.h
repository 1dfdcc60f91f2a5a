// Run-time changes of guest code: code patches, patch hooks, host overrides of whole
// functions, new guest code in the host arena, and the override slots and flags that send
// a function to a host override or to the interpreter.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ctx.h"

namespace rt {

// A host function replacing a guest function: (context, real address of the function).
using OverrideFn = std::function<void(Ctx&, u32)>;
// A host function reached through a patch-hook word: (context, pc) -> next pc.
using PatchHook = std::function<u32(Ctx&, u32)>;

inline constexpr u32 kHleArenaStart = 0x81804000;
inline constexpr u32 kHleArenaEnd = 0x82000000;   // exclusive
inline constexpr u32 kPatchHookWord = 0x04000000; // primary opcode 1, which the processor does not use
inline constexpr u32 kMaxPatchHooks = 1u << 26;
// A hook's result that runs the word standing in guest memory; 0xFFFFFFFF leaves the function
// (the interpreter's kInterpLeave), any other value is the next pc.
inline constexpr u32 kHookRunOriginal = 0xFFFFFFFE;

// One [start, end) range of guest code memory.
struct GuestCodeRange {
    u32 start;
    u32 end;
};

// The code patches: each word by its guest address, and the addresses in order for the
// questions about a function's range that every removal and every interpreted call ask.
struct CodePatches {
    std::unordered_map<u32, u32> words;
    std::set<u32> addresses;

    void set(u32 addr, u32 word) {
        words[addr] = word;
        addresses.insert(addr);
    }
    bool erase(u32 addr) {
        addresses.erase(addr);
        return words.erase(addr) != 0;
    }
    bool anyIn(u32 start, u32 end) const {
        const auto it = addresses.lower_bound(start);
        return it != addresses.end() && *it < end;
    }
    void clear() {
        words.clear();
        addresses.clear();
    }
};

// Guards the code patches, the patch hooks, the host overrides, the ZPR_INTERP slots and the
// guest code ranges. Never held while a hook, an override or guest code runs.
extern std::mutex g_interpMutex;
extern CodePatches g_codePatches;
extern std::deque<PatchHook> g_patchHooks;                  // never shrinks
extern std::unordered_map<u32, std::shared_ptr<const OverrideFn>> g_overrides;  // by slot
extern std::unordered_set<u32> g_interpSlots;               // selected by ZPR_INTERP
extern std::atomic<bool> g_interpAll;                       // ZPR_INTERP was "all"
extern std::vector<GuestCodeRange> g_guestCodeRanges;       // handed out by allocGuestCode
extern std::atomic<u32> g_hleNext;                          // the host arena's next free address
extern std::atomic<u32> g_codePatchCount;                   // lets the fetch skip the look-up
extern std::atomic<u32> g_codePatchGen;                     // moves on with every change of the patches

// ---- code patches, patch hooks, guest code ----

// Sets the word the interpreter sees at an address (replacing an earlier one); flags untouched.
void addCodePatch(u32 addr, u32 word);
// Removes the patch; when there was one, clears the flag of every function containing the
// address that nothing else needs in the interpreter.
void removeCodePatch(u32 addr);
// Registers a hook; its word is kPatchHookWord | index.
u32 addPatchHook(PatchHook hook);
// Places the words in guest code memory; the address of the first.
u32 allocGuestCode(const std::vector<u32>& words);
bool isGuestCode(u32 addr);

// For the interpreter: the patch word at an address (false when none); the hook of an index (null when none; hooks are never removed, so
// the pointer stays valid); the guest code range holding an address.
bool codePatchAt(u32 addr, u32& word);
// Whether some patch lies in [start, end).
bool anyCodePatchIn(u32 start, u32 end);
const PatchHook* patchHook(u32 index);
bool guestCodeRange(u32 addr, u32& start, u32& end);

// ---- the host arena ----

// A zeroed block of the host arena (alignment a power of two); fatal when the arena is full.
u32 hleAlloc(u32 length, u32 alignment);

// ---- override slots and flags ----

// The real address and code range of the function with the override slot; false when the
// slot belongs to no main.dol function and to no linked REL module.
bool slotFunction(u32 slot, u32& addr, u32& body, u32& end);
// The slot of the function whose table address is addr (section-relative for a REL module),
// first match; -1 when none.
s64 slotOf(u32 moduleId, u32 addr);
// The address lies in the code range of a main.dol function or of a linked REL module's.
bool isInFunction(u32 addr);
// Sets the flag of every function whose range contains the address; how many.
u32 interpretAt(u32 addr);
// Registers a host override for the function starting at the address (replacing an earlier
// one) and sets its flag; false when no function starts there.
bool setOverride(u32 moduleId, u32 addr, OverrideFn fn);
// Removes the host override; the flag is cleared unless the slot still needs the interpreter.
void removeOverride(u32 moduleId, u32 addr);
// Whether the slot's flag must stay set.
bool slotNeedsInterp(u32 slot);
// Runs the guest code of the function at the address in the interpreter, bypassing its flag:
// an override can run the original code of the very function it replaces.
void interpOriginal(Ctx& c, u32 addr);
// Applies ZPR_INTERP at boot.
void interpSelectFromEnv();

// One item of a ZPR_INTERP list: a range [a, b), or a single address a.
struct InterpSelection {
    u32 a;
    u32 b;
    bool range;
};
// Reads a ZPR_INTERP list (not "all"); stops at the end or where no number can be read.
std::vector<InterpSelection> parseInterpList(const char* text);

// Sets or clears a slot's override flag (kEntryOverride of its entry flags), atomically.
void writeOverrideFlag(u32 slot, bool on);
// With g_interpMutex held: clears the flag of every function containing the address unless
// the slot still needs the interpreter.
void releaseFlagsAtLocked(u32 addr);

}  // namespace rt
