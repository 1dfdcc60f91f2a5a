/*
 * Tracks, from each instruction word and the statements emitted for it, which frame slots still
 * hold the same bits as a register. The constructor gathers the join addresses once; after that
 * each word goes through enter, then load if it is a load, then after, in address order. load only
 * reads the slot list, while enter and after change it, so a word not passed to after could leave
 * stale slots behind. An empty string from load means the memory read has to be emitted.
 */
#include "recompiler/emit/stack_slots.h"

#include <algorithm>
#include <set>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

constexpr u32 kLwz = 32, kStw = 36, kLfd = 50, kStfd = 54, kBc = 16, kB = 18, kOp19 = 19;

// The names through which translated text writes guest memory, or may (mtspr starts the
// locked cache's DMA).
bool writesMemory(const std::string& text) {
    static const std::set<std::string> kWriters = {"wr8", "wr16", "wr32", "wrf32", "wrf64", "psqStore", "dcbz", "mtspr"};
    // Compares whole identifiers, so wr32 counts but a longer name containing it does not; the max
    // steps past a character that belongs to no identifier, where j stays at i.
    for (std::size_t i = 0, j = 0; i < text.size(); i = std::max(i + 1, j)) {
        for (j = i; j < text.size() && identChar(text[j]);) ++j;
        if (j > i && kWriters.count(text.substr(i, j - i))) return true;
    }
    return false;
}

}  // namespace

StackSlots::StackSlots(const Emitter& e) : module_(e.module) {
    const Function& f = e.function;
    const u32 start = codeStart(f);
    if (start != f.addr) joins_.insert(f.addr);
    // The 64-bit counter cannot wrap when a function ends near the top of the 32-bit address
    // space.
    for (u64 a = start; a < f.end; a += 4) {
        const u32 pc = static_cast<u32>(a), word = e.module.read32(pc);
        const u32 op = ppc::opcode(word);
        if (op != kB && op != kBc) continue;
        const BranchTarget t = op == kB ? branchTarget(e.module, pc, word) : condBranchTarget(e.module, pc, word);
        if (t.module == e.module.id) joins_.insert(t.addr);
    }
    for (const auto& [at, targets] : e.discovered.jumpTables)
        if (at >= start && at < f.end) joins_.insert(targets.begin(), targets.end());
}

const StackSlots::Slot* StackSlots::find(std::int64_t offset, u32 size) const {
    for (const Slot& s : slots_)
        if (s.offset == offset && s.size == size) return &s;
    return nullptr;
}

std::optional<std::int64_t> StackSlots::stackOffset(u32 pc, u32 word) const {
    const u32 op = ppc::opcode(word);
    if ((op != kLwz && op != kStw && op != kLfd && op != kStfd) || ppc::rA(word) != kStackPointer) return {};
    // A relocated displacement is no constant here.
    try {
        if (module_.simmText(pc, word) != hexImm(ppc::simm(word))) return {};
    } catch (const Unsupported&) {
        return {};
    }
    // The signed cast comes before the widening, so 0xFFFFFFF8 gives -8, not 4294967288.
    return static_cast<std::int32_t>(ppc::simm(word));
}

std::string StackSlots::load(u32 pc, u32 word) const {
    if (slots_.empty()) return {};
    const std::optional<std::int64_t> at = stackOffset(pc, word);
    if (!at) return {};
    const u32 op = ppc::opcode(word), d = ppc::rD(word);
    const std::int64_t offset = *at;
    if (op == kLwz) {
        if (const Slot* s = find(offset, 4)) return format("c.r[%u] = c.r[%u];", d, s->reg);
        if (const Slot* s = find(offset, 8)) return format("c.r[%u] = u32(bits64(c.f[%u]) >> 32);", d, s->reg);
        // Guest doubles are big-endian: after an stfd at 8, a lwz at 12 finds the slot through 12
        // - 4 and takes the low half.
        if (const Slot* s = find(offset - 4, 8)) return format("c.r[%u] = u32(bits64(c.f[%u]));", d, s->reg);
    } else if (op == kLfd) {
        if (const Slot* s = find(offset, 8)) return format("c.f[%u] = c.f[%u];", d, s->reg);
        const Slot* high = find(offset, 4);
        const Slot* low = find(offset + 4, 4);
        if (high && low) return format("c.f[%u] = dbl(u64(c.r[%u]) << 32 | c.r[%u]);", d, high->reg, low->reg);
    }
    return {};
}

void StackSlots::enter(u32 pc) {
    if (joins_.count(pc)) slots_.clear();
}

void StackSlots::after(u32 pc, u32 word, const std::vector<std::string>& lines, std::size_t first) {
    const u32 op = ppc::opcode(word);
    const std::optional<std::int64_t> at = op == kStw || op == kStfd ? stackOffset(pc, word) : std::nullopt;
    if (slots_.empty() && !at) return;  // nothing kept and nothing to keep
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) text += lines[i] + "\n";
    // A branch that always goes elsewhere, or a call (whose callee may write the frame
    // through a pointer to it), ends the run.
    if (op == kB || op == kOp19 || callsAnything(text)) {
        slots_.clear();
        return;
    }
    if (writesMemory(text)) {
        // The address has no known offset from r1, so the store may hit any slot.
        if (!at) {
            slots_.clear();
            return;
        }
        const std::int64_t offset = *at;
        const u32 size = op == kStw ? 4 : 8;
        // Ranges are half-open: a stw at 12 covers 12 up to 16, so it drops a double at 8 and
        // keeps a word at 16. Tracked slots therefore never overlap, and find has at most one
        // match.
        std::erase_if(slots_, [&](const Slot& s) { return s.offset < offset + size && offset < s.offset + s.size; });
        slots_.push_back({offset, size, ppc::rS(word)});
        return;
    }
    const RegisterUse written = registersWritten(text);
    if (written.gprs & (1u << kStackPointer)) {
        slots_.clear();
        return;
    }
    // The slot's size picks the register file: writing r5 drops a word stored from r5 but keeps a
    // double stored from f5.
    std::erase_if(slots_, [&](const Slot& s) { return ((s.size == 4 ? written.gprs : written.fprs) >> s.reg) & 1; });
}

}  // namespace zprrc
