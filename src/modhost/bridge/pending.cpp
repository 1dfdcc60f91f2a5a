#include "modhost/bridge/pending.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "modhost/bridge/entries.h"
#include "modhost/bridge/filters.h"
#include "modhost/bridge/owned_patches.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kWindow = 24;
constexpr s32 kMostLoggedUnplacedRuns = 2000, kMostLoggedTranslations = 100;
s32 g_unplacedRuns = 0, g_translations = 0;   // under the guest lock

void logUnplacedRuns(const std::string& mod, const std::set<u32>& unplaced) {
    for (auto it = unplaced.begin(); it != unplaced.end();) {
        const u32 first = *it;
        u32 last = first;
        while (++it != unplaced.end() && *it == last + 1) ++last;
        if (g_unplacedRuns++ < kMostLoggedUnplacedRuns)
            rt::logPrintf("[modhost] %s patched PC %08X-%08X: no GameCube place known (pcmap.txt)\n", mod.c_str(), first, last);
    }
}

// Whether a byte is written at an entry's own address, remembered for the last entries asked
// about: the bytes of one write ask about the same few entries, at most 16 for one byte.
class StartWritten {
public:
    explicit StartWritten(const std::map<u32, u8>& written) : written_(written) {}
    bool operator()(std::size_t position, u32 pc) {
        auto& [asked, answer] = recent_[position % recent_.size()];
        if (asked != position + 1) {
            asked = position + 1;
            answer = written_.contains(pc);
        }
        return answer;
    }

private:
    const std::map<u32, u8>& written_;
    std::array<std::pair<std::size_t, bool>, 16> recent_{};   // index position + 1, answer
};

// Whether a mod redirected the described function's entry into mod code.
bool replaced(const FuncMap* f) {
    if (!f) return false;
    const u32 t = host().writtenJumpTarget(f->pc);
    return t && !inPcImage(t);
}

// An instruction under the jump over a replaced function's entry (whatever the function's
// length) or in its body: the game's copy of the function no longer runs, so the instruction's
// changed bytes need no translation.
bool insnInReplacedFunction(u32 pc) {
    const PcIndex<FuncMap>& funcs = g_pcMap.funcIndex;
    if (pc > 0)
        for (auto [k, end] = funcs.between(pc >= 4 ? pc - 4 : 0, pc - 1); k < end; ++k)
            if (replaced(funcs.entries[k])) return true;
    return insideReplacedFunction(pc);
}

}  // namespace

bool insideReplacedFunction(u32 pc) {
    const FuncMap* f = g_pcMap.funcContaining(pc);
    return u64{pc} >= u64{f ? f->pc : 0} + 5 && replaced(f);
}

void Host::translatePending() {
    if (pendingWrites.empty()) return;
    const PcIndex<FuncMap>& funcs = g_pcMap.funcIndex;
    const PcIndex<InsnMap>& insns = g_pcMap.insnIndex;
    std::vector<std::size_t> toTranslate;   // positions in the index, sorted and made unique below
    std::set<u32> unplacedNow;
    StartWritten startWritten(writtenBytes);
    ModChanges& mine = modChanges[modName];
    for (const u32 a : pendingWrites) {
        bool handled = g_pcMap.padAt(a);
        // Each byte of a jump written over a function's first five bytes hands the function on.
        for (auto [k, end] = funcs.between(a >= 4 ? a - 4 : 0, a); k < end; ++k) {
            watchEntry(*funcs.entries[k]);
            handled = true;
        }
        for (auto [k, end] = insns.between(a >= 15 ? a - 15 : 0, a); k < end; ++k)
            if (a < insns.ends[k] || startWritten(k, insns.keys[k])) {
                toTranslate.push_back(k);
                handled = true;
            }
        if (handled || insideReplacedFunction(a)) {
            mine.unplaced.erase(a);
        } else {
            mine.unplaced.insert(a);
            unplacedNow.insert(a);
        }
    }
    pendingWrites.clear();
    std::sort(toTranslate.begin(), toTranslate.end());
    toTranslate.erase(std::unique(toTranslate.begin(), toTranslate.end()), toTranslate.end());
    for (const std::size_t k : toTranslate)
        if (!insnInReplacedFunction(insns.keys[k])) translateInsn(*insns.entries[k]);
    for (auto& [name, changes] : modChanges) {
        std::erase_if(changes.unplaced, insideReplacedFunction);
        std::erase_if(changes.refused, insnInReplacedFunction);
    }
    logUnplacedRuns(modName, unplacedNow);
}

void translateInsn(const InsnMap& entry) {
    Host& h = host();
    h.modChanges[h.modName].refused.erase(entry.pc);
    std::vector<u8> state(2 * kWindow);
    auto w = h.writtenBytes.lower_bound(entry.pc);   // the written bytes, walked in step
    for (u32 i = 0; i < kWindow; ++i) {
        const u32 p = entry.pc + i;
        if (w != h.writtenBytes.end() && w->first == p) {
            state[i] = w->second;
            state[kWindow + i] = 1;
            ++w;
        } else if (i < entry.bytes.size()) {
            state[i] = entry.bytes[i];
        } else {
            const s32 b = h.pcImageByte(p);
            state[i] = b < 0 ? 0xCC : static_cast<u8>(b);
        }
    }
    X86Insn decoded;
    const u32 newLength = x86Decode(state.data(), kWindow, entry.pc, decoded) ? decoded.length : 0;
    const std::size_t oldLength = entry.bytes.size();
    // Only the window's bytes count, whatever the entry's length.
    const std::size_t span = std::min<std::size_t>(std::max<std::size_t>(oldLength, newLength), kWindow);
    bool changed = false;
    for (std::size_t i = 0; i < span && !changed; ++i)
        changed = state[kWindow + i] && (i >= oldLength || state[i] != entry.bytes[i]);
    TranslatedInsn& done = g_translatedInsns[entry.pc];
    if (done.state == state) return;
    for (const GameCubeEdit& e : done.patches) removeOwnedPatch(e);
    done.state = std::move(state);
    done.patches.clear();
    if (!changed || bridgeSkip("insn", entry.pc)) return;
    // The window alone, so that nothing reads the flags behind it.
    const std::vector<u8> window(done.state.begin(), done.state.begin() + kWindow);
    Translator t(entry, window.data(), static_cast<s32>(kWindow));
    t.translate();
    done.patches = t.edits;
    if (t.unresolved) done.state.clear();
    if (!t.edits.empty() && g_translations++ < kMostLoggedTranslations)
        rt::logPrintf("[modhost] %s: PC %08X%s -> %zu GameCube instruction(s) from %08X\n", h.modName.c_str(), entry.pc,
                      entry.note.c_str(), t.edits.size(), t.edits.front().address);
}

}  // namespace mh
