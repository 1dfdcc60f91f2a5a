// Jump tables in front of a bcctr: mtctr, the table load, the table's base built in a
// register, the bound of a cmplwi, then the entries from data or relocations.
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

std::vector<u32> findJumpTable(const Module& m, u32 at, u32 entry, u32 limit, std::vector<u32>& tableWords) {
    u32 mtctrAt = 0, source = 0;
    bool found = false;
    for (u32 k = 1; k <= kMtctrWindow && !found; ++k) {
        if (!wordBack(at, k, entry, mtctrAt)) break;
        u32 w = m.read32(mtctrAt);
        if (isMtctr(w)) {
            source = ppc::rS(w);
            found = true;
        }
    }
    if (!found) return {};

    TableLoad load;
    if (!findLoad(m, mtctrAt, entry, source, load)) return {};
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
