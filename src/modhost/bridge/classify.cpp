// What a mod's change of one PC instruction means: the instruction decoded as the PC executable
// has it and as the mod left it, compared, and the one kind of translation that makes the same
// change in the GameCube program run, or a refusal with a reason.
#include <algorithm>
#include <cstring>

#include "modhost/bridge/translator.h"
#include "modhost/x86/memory.h"

namespace mh {

void Translator::translate() {
    if (!x86Decode(entry.bytes.data(), static_cast<s32>(entry.bytes.size()), entry.pc, oldInsn)) {
        refuse("the original instruction does not decode");
        return;
    }
    if (!x86Decode(patched, patchedSize, entry.pc, newInsn)) {
        refuse("the patched instruction does not decode");
        return;
    }
    const u32 t = newInsn.target;
    const u32 oldLength = oldInsn.length, newLength = newInsn.length;
    bool newJump = false;
    if (newInsn.kind == kX86Call) {
        if (oldInsn.kind != kX86Call && !newInsn.indirect) {
            // The mod moved the instruction behind a call of its own.
            const bool behind = u64{oldLength} + newLength <= static_cast<u64>(patchedSize) &&
                                oldLength <= entry.bytes.size() &&
                                std::memcmp(patched + newLength, entry.bytes.data(), oldLength) == 0;
            if (!behind) refuse("a call replaces the instruction (the original is not after it)");
            else if (inPcImage(t)) refuse("a call of game code was inserted");
            else insertedCall(t);
            return;
        }
        if (oldInsn.kind == kX86Call && !oldInsn.indirect && !newInsn.indirect) {
            if (t != oldInsn.target) redirectCall(t);
            return;
        }
    } else if (newInsn.kind == kX86Jump) {
        newJump = true;
        if (!newInsn.indirect) {
            if (oldInsn.kind == kX86Other || (oldInsn.kind == kX86Jump && oldInsn.target != t)) {
                if (inPcImage(t)) refuse("a jump was redirected to other game code");
                else redirectJump(t, false);
                return;
            }
            if (oldInsn.kind == kX86Jump) return;   // the same jump
        }
    }
    // A removal: the instruction's bytes all nops (an instruction longer than the window is none).
    const bool removed = oldLength <= static_cast<u32>(patchedSize) &&
                         std::all_of(patched, patched + oldLength, [](u8 b) { return b == 0x90; });
    if (oldInsn.kind == kX86CondJump) {
        if (removed) {
            jumpForced(false);
            return;
        }
        if (newJump && !newInsn.indirect && t == oldInsn.target) {
            jumpForced(true);
            return;
        }
        if (newInsn.kind == kX86CondJump) {
            const bool sameCondition = newInsn.cond == oldInsn.cond;
            if (t == oldInsn.target) {
                if (!sameCondition) conditionChanged();
            } else if (!sameCondition) {
                refuse("both the condition and the target of a jump changed");
            } else if (inPcImage(t)) {
                refuse("a jump was redirected to other game code");
            } else {
                redirectJump(t, true);
            }
            return;
        }
    } else if (removed) {
        instructionRemoved();
        return;
    }
    if (newLength == oldLength && x86Same(newInsn, oldInsn)) operandChanged();
    else refuse("the instruction became a different one");
}

}  // namespace mh
