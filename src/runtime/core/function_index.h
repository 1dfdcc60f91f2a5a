// The game module's functions by the code they span: the slots whose code holds an address are
// found without a walk over every slot (a game has thousands, and code patches are placed and
// removed by the thousand). REL functions are held by their section offsets, so a link or an
// unlink changes nothing here.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

#include "ctx.h"
#include "runtime/core/dispatch.h"

namespace rt {

// Code ranges ordered by their start, each with the farthest end of the ranges up to it: the
// ranges that hold an address are found by walking back from the last start at or below it for
// as long as that farthest end lies past the address.
class RangeIndex {
public:
    struct Range {
        u32 start, end, slot;
    };
    RangeIndex() = default;
    explicit RangeIndex(std::vector<Range> ranges);
    template <typename Fn>
    void eachHolding(u32 a, Fn fn) const {
        const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), a, [](u32 v, const Range& r) { return v < r.start; });
        for (auto i = static_cast<std::size_t>(after - ranges_.begin()); i-- > 0 && reach_[i] > a;)
            if (ranges_[i].end > a) fn(ranges_[i].slot);
    }

private:
    std::vector<Range> ranges_;
    std::vector<u32> reach_;   // the farthest end of ranges_[0..i]
};

struct FunctionIndex {
    RangeIndex dol;
    struct Rel {
        u32 id;
        std::vector<std::pair<u32, RangeIndex>> sections;   // by the section its functions' code lies in
    };
    std::vector<Rel> rels;
};

// Built from g_game's tables when a module is accepted; not changed while the module runs.
extern FunctionIndex g_functionIndex;
void indexGameFunctions();

// Calls fn(slot) for every function whose code holds the address: main.dol's, and those of the
// linked REL modules.
template <typename Fn>
void forEachFunctionHolding(u32 a, Fn fn) {
    g_functionIndex.dol.eachHolding(a, fn);
    for (const FunctionIndex::Rel& rel : g_functionIndex.rels) {
        if (!g_relLinked[rel.id & 0xFF].load()) continue;
        const u32* base = g_relBasePtr[rel.id & 0xFF];
        for (const auto& [section, index] : rel.sections)
            if (base[section] && a >= base[section]) index.eachHolding(a - base[section], fn);
    }
}

}  // namespace rt
