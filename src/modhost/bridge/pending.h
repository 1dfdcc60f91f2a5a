// Translating what mods wrote into the PC executable's code: after every stretch of mod code,
// each written byte is accepted (a pad), hands a redirected function entry to the entry watch,
// selects the described instructions it lies in for translation, or is recorded as having no
// GameCube place.
#pragma once
#include <map>
#include <vector>

#include "modhost/bridge/pcmap.h"
#include "modhost/bridge/translator.h"

namespace mh {

// What was last done for one instruction: the window it was translated from with its written
// flags (empty: translate again at the next chance), and the code patches now in place for it.
struct TranslatedInsn {
    std::vector<u8> state;   // 24 window bytes, then 24 written flags
    std::vector<GameCubeEdit> patches;
};

// By the instruction's PC address; never erased.
extern std::map<u32, TranslatedInsn> g_translatedInsns;

// Brings the GameCube copies of one PC instruction in line with the bytes written over it now.
// Under the guest lock.
void translateInsn(const InsnMap& entry);
// Whether pc lies in the body of a described function whose entry a mod redirected into mod
// code: bytes written there need no translation.
bool insideReplacedFunction(u32 pc);

}  // namespace mh
