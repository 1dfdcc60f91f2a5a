// Jump tables in front of a bcctr: mtctr, the table load, the table's base built in a
// register, the bound of a cmplwi, then the entries from data or relocations. Also the slot
// of a call through a table of functions: the displacement of the load that ctr takes.
#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

constexpr u32 kMtctrWindow = 23, kLoadWindow = 15, kBoundWindow = 23, kBaseWindow = 64;
constexpr u32 kOpenTableMax = 1024;
constexpr u8 kRelAddr32 = 1;

// The address `back` words before `from`, when it is not below the entry.
bool wordBack(u32 from, u32 back, u32 entry, u32& a) {
    if (from < entry || from - entry < 4 * back) return false;
    a = from - 4 * back;
    return true;
}

bool isMtctr(u32 w) { return (w & 0xFC0007FE) == 0x7C0003A6 && ppc::spr(w) == 9; }

struct TableLoad {
    u32 at = 0;
    u32 displacement = 0;
    u32 bases[2] = {0, 0};
    int baseCount = 0;
};

bool findLoad(const Module& m, u32 mtctrAt, u32 entry, u32 reg, TableLoad& load) {
    for (u32 k = 1; k <= kLoadWindow; ++k) {
        u32 a;
        if (!wordBack(mtctrAt, k, entry, a)) return false;
        u32 w = m.read32(a);
        if (ppc::opcode(w) == 32 && ppc::rD(w) == reg) {
            load = {a, ppc::simm(w), {ppc::rA(w), 0}, 1};
            return true;
        }
        if (ppc::opcode(w) == 31 && (w & 0x7FE) == 0x2E && ppc::rD(w) == reg) {
            load = {a, 0, {ppc::rA(w), ppc::rB(w)}, 2};
            return true;
        }
    }
    return false;
}

// Entry count from the nearest cmplwi before the load; 0 when the count is open.
u32 findBound(const Module& m, u32 loadAt, u32 entry) {
    for (u32 k = 1; k <= kBoundWindow; ++k) {
        u32 a;
        if (!wordBack(loadAt, k, entry, a)) return 0;
        u32 w = m.read32(a);
        if ((w & 0xFC600000) == 0x28000000) return ppc::uimm(w) + 1;
    }
    return 0;
}

// The entry at word address a: false when the table stops there.
bool readEntry(const Module& m, u32 a, u32& value) {
    if (m.id == 0) {
        if (!m.inData(a) && !m.inCode(a)) return false;
        value = m.read32(a);
        return true;
    }
    auto it = m.relocs.find(a);
    if (it == m.relocs.end()) return false;
    const Reloc* last = nullptr;
    for (const Reloc& r : it->second)
        if (r.type == kRelAddr32) last = &r;
    if (!last || last->targetModule != m.id) return false;
    value = last->target;
    return true;
}

// What the word w does with the general register r, as far as the load of a table's address
// into it goes: reads it at most (the base or the data of a plain load or store, or another
// register's instruction), loads it with lwz, or anything else, which may write it.
enum class GprUse { read, wordLoad, other };
GprUse gprUse(u32 w, u32 r) {
    const u32 op = ppc::opcode(w);
    const bool plain = op == 32 || op == 34 || op == 36 || op == 38 || op == 40 || op == 42 || op == 44;
    const bool plainFp = op == 48 || op == 50 || op == 52 || op == 54;  // the data is a floating-point register
    if (plain && ppc::rD(w) == r) {
        if (op == 32) return GprUse::wordLoad;
        return op == 36 || op == 38 || op == 44 ? GprUse::read : GprUse::other;
    }
    if (plain || plainFp) return GprUse::read;
    return ppc::rD(w) == r || ppc::rA(w) == r ? GprUse::other : GprUse::read;
}

bool isBranch(u32 w) { return ppc::opcode(w) == 16 || ppc::opcode(w) == 18 || ppc::opcode(w) == 19; }

// The load of the word that the mtctr before the bcctr at `at` moves into ctr.
bool findCtrLoad(const Module& m, u32 at, u32 entry, TableLoad& load) {
    for (u32 k = 1; k <= kMtctrWindow; ++k) {
        u32 mtctrAt;
        if (!wordBack(at, k, entry, mtctrAt)) return false;
        if (u32 w = m.read32(mtctrAt); isMtctr(w)) return findLoad(m, mtctrAt, entry, ppc::rS(w), load);
    }
    return false;
}

}  // namespace

bool Module::findBase(u32 start, u32 entry, u32 reg, u32& value) const {
    if (start >= 0xFFFFFF00u || start < entry) return false;
    bool lowSeen = false;
    u32 low = 0;
    for (u32 k = 0; k < kBaseWindow; ++k) {
        u32 a;
        if (!wordBack(start, k, entry, a)) return false;
        u32 w = read32(a);
        u32 op = ppc::opcode(w);
        const Reloc* r = id != 0 ? relocAt(a, true) : nullptr;
        if (op == 15 && ppc::rD(w) == reg) {
            if (r) {
                value = r->target;
                return true;
            }
            if (ppc::rA(w) != 0) return false;
            value = (ppc::uimm(w) << 16) + (lowSeen ? low : 0);
            return true;
        }
        if (lowSeen) continue;
        if (op == 14 && ppc::rD(w) == reg) {
            if (r) {
                value = r->target;
                return true;
            }
            low = ppc::simm(w);
            if (ppc::rA(w) == 0) {
                value = low;
                return true;
            }
            lowSeen = true;
            reg = ppc::rA(w);
        } else if (op == 24 && ppc::rA(w) == reg) {
            if (r) {
                value = r->target;
                return true;
            }
            low = ppc::uimm(w);
            lowSeen = true;
            reg = ppc::rS(w);
        }
    }
    return false;
}

bool findTableSlot(const Module& m, u32 at, u32 entry, TableSlot& slot) {
    TableLoad load;
    if (!findCtrLoad(m, at, entry, load) || load.baseCount != 1 || load.bases[0] == 1 ||
        load.displacement >= 0x8000)
        return false;
    slot = {load.displacement, false};
    for (u32 k = 1; k <= kLoadWindow; ++k) {
        u32 a;
        if (!wordBack(load.at, k, entry, a)) break;
        const u32 w = m.read32(a);
        if (isBranch(w)) break;
        if (const GprUse use = gprUse(w, load.bases[0]); use != GprUse::read) {
            slot.loadedTable = use == GprUse::wordLoad;
            break;
        }
    }
    return true;
}

std::vector<u32> findJumpTable(const Module& m, u32 at, u32 entry, u32 limit, std::vector<u32>& tableWords) {
    TableLoad load;
    if (!findCtrLoad(m, at, entry, load)) return {};
    u32 base = 0;
    bool haveBase = false;
    for (int i = 0; i < load.baseCount && !haveBase; ++i) {
        u32 reg = load.bases[i];
        if (reg != 0 && load.at >= 4) haveBase = m.findBase(load.at - 4, entry, reg, base);
    }
    if (!haveBase) return {};

    u32 table = base + load.displacement;
    u32 count = findBound(m, load.at, entry);
    u32 max = count ? count : kOpenTableMax;
    std::vector<u32> targets;
    for (u32 j = 0; j < max; ++j) {
        u32 a = table + 4 * j, value = 0;
        if (!readEntry(m, a, value)) break;
        if (value < entry || value >= limit || (value & 3) != 0) {
            if (count) return {};
            break;
        }
        targets.push_back(value);
        tableWords.push_back(a);
    }
    return targets;
}

}  // namespace zprrc
