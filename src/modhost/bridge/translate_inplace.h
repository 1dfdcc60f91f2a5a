// In-place edits: small changes of PC code made by rewriting the GameCube words at the
// instruction's sites, with no mod code run. Outcome sets name, over one condition-register
// field, the compare results for which a jump is taken: LT 1, GT 2, EQ 4, SO (unordered) 8.
#pragma once
#include "modhost/x86/decode.h"
#include "modhost/x86/types.h"

namespace mh {

// Signedness of a jump condition: 0 either, 1 signed, 2 unsigned.
inline constexpr s32 kEitherSign = 0, kSigned = 1, kUnsigned = 2;

// Only compares (cmp, test, and their immediate forms).
bool x86IsCompare(const X86Insn& insn);
// A store of a register or an immediate to memory (mov, the x87 stores, the SSE stores).
bool x86IsPlainStore(const X86Insn& insn);
// The outcomes for which an x86 jump of that condition code is taken after an integer compare
// (fpu negative) or an x87 compare whose status byte it tests under mask fpu; -1 when not
// supported. Sets signedness.
s32 conditionOutcomes(s32 condition, s32 fpu, s32& signedness);
// The outcomes for which a PowerPC conditional branch is taken; -1 when it tests no single
// condition bit or decrements the count register.
s32 branchOutcomes(u32 word);
// The branch rewritten to be taken for the outcomes (on the bits an integer compare sets, or
// all four); -1 when no single condition bit expresses them.
s64 branchForOutcomes(u32 word, s32 outcomes, bool integer);

}  // namespace mh
