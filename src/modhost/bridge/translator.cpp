/*
 * Makes a PC change at the GameCube copies of the instruction by patching the word at each. A
 * method checks its target first, then picks a hook per site by the site's kind and, where it
 * matters, its present word; commit turns the hook into a patch word and placeWord puts it in
 * place. Refusing one site does not stop the loop over the others, so an entry can be both refused
 * and partly patched. The words that stayed are listed in edits.
 */
#include "modhost/bridge/translator.h"

#include "modhost/bridge/owned_patches.h"
#include "modhost/bridge/translate_hooks.h"
#include "modhost/x86/host.h"
#include "modhost/x86/memory.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kMostLoggedRefusals = 2000;
u32 g_refusals = 0;   // under the guest lock

bool isBl(u32 word) { return (word & 0xFC000001) == 0x48000001; }
// b or bc without link (the absolute bit not looked at).
bool isBranch(u32 word) { return (word & 0xF4000001) == 0x40000000; }
// Does not look at the link bit; redirectJump asks only after isBranch has ruled it out.
bool isBc(u32 word) { return (word & 0xFC000000) == 0x40000000; }

}  // namespace

// A b word holds a signed 26-bit displacement, other words are read as a signed 16-bit one; the
// low two bits are flags and are cleared. The word 0x4BFFFFFC at 0x80001000 gives -4, so
// 0x80000FFC. With the flag of value 2 set, the displacement is itself the target.
u32 ppcBranchTarget(u32 address, u32 word) {
    const s32 d = (word & 0xFC000000) == 0x48000000 ? static_cast<s32>(word << 6) >> 6 : static_cast<s16>(word);
    const u32 displacement = static_cast<u32>(d) & ~3u;
    return word & 2 ? displacement : address + displacement;
}

void Translator::refuse(const char* reason) {
    Host& h = host();
    h.modChanges[h.modName].refused.insert(entry.pc);
    if (g_refusals++ < kMostLoggedRefusals)
        rt::logPrintf("[modhost] %s: PC %08X:%s - can't translate: %s\n", h.modName.c_str(), entry.pc,
                      entry.note.c_str(), reason);
}

// A word another change (a cheat, a game fix, another instruction's translation) patched stays
// as it is.
bool Translator::changedBefore(u32 address) {
    u32 word;
    if (!rt::codePatchAt(address, word)) return false;
    refuse("its GameCube place is already changed");
    return true;
}

// A patch in a place that no function holds would never run: it is taken out again.
void Translator::placeWord(const InsnSite& site, u32 address, u32 word) {
    if (changedBefore(address)) return;
    const GameCubeEdit edit{address, site.place.module};
    placeOwnedPatch(edit, word);
    if (rt::interpretAt(address) == 0) {
        removeOwnedPatch(edit);
        refuse("its GameCube place lies in no function");
        return;
    }
    edits.push_back(edit);
}

void Translator::commit(const InsnSite& site, u32 address, rt::PatchHook hook) {
    // Asked before addPatchHook, so that no hook is registered for a place already changed.
    if (!changedBefore(address)) placeWord(site, address, rt::addPatchHook(std::move(hook)));
}

void Translator::insertedCall(u32 target) {
    // The address an x86 call pushes, that of the next instruction: a 5-byte call at 0x401000
    // returns to 0x401005.
    const u32 returnAddress = entry.pc + newInsn.length;
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        switch (site.kind) {
        case PlaceKind::plain: commit(site, address, callBeforeHook{target, returnAddress, entry.regs}); break;
        case PlaceKind::plus: commit(site, address, callAfterHook{word, target, returnAddress, entry.regs}); break;
        case PlaceKind::arrow:
            commit(site, address,
                   callOnBranchHook{word, ppcBranchTarget(address, word), target, returnAddress, entry.regs});
            break;
        }
    });
}

void Translator::redirectCall(u32 target) {
    // The mod's function takes the old callee's place, so its hook gets the old callee's
    // signature, null when the map has none.
    const FuncMap* signature = g_pcMap.funcAt(oldInsn.target);
    const bool toGame = inPcImage(target);
    const FuncMap* callee = toGame ? g_pcMap.funcAt(target) : nullptr;
    if (toGame && !callee) {
        refuse("a call was redirected to a game function the map does not describe");
        return;
    }
    const u32 returnAddress = entry.pc + oldInsn.length;
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        if (site.kind != PlaceKind::plain || !isBl(word)) refuse("its GameCube place is not a bl");
        else if (toGame) commit(site, address, gameCallHook{callee});
        else commit(site, address, modCallHook{target, returnAddress, signature, entry.regs});
    });
}

void Translator::redirectJump(u32 target, bool conditional) {
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        // Tested before isBranch, because a plus site takes any word.
        if (site.kind == PlaceKind::plus) commit(site, address, jumpAfterHook{word, target, entry.regs});
        else if (site.kind == PlaceKind::arrow || !isBranch(word)) refuse("its GameCube place is not a branch");
        else if (conditional && isBc(word)) commit(site, address, conditionalJumpHook{word, entry.inv, target, entry.regs});
        else commit(site, address, jumpHook{target, entry.regs});
    });
}

}  // namespace mh
