/*
 * Builds the index from code addresses back to function slots: main.dol ranges by guest address,
 * REL ranges by offset within each section.
 */
#include "runtime/core/function_index.h"

#include <map>

#include "runtime/core/game.h"

namespace rt {

FunctionIndex g_functionIndex;

RangeIndex::RangeIndex(std::vector<Range> ranges) : ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    reach_.reserve(ranges_.size());
    // Ranges may nest, so the running maximum tells a lookup when to stop: [0x100, 0x400) and
    // [0x200, 0x240) both store 0x400, and a search for 0x300 still walks back to the first.
    u32 farthest = 0;
    for (const Range& r : ranges_) reach_.push_back(farthest = std::max(farthest, r.end));
}

void indexGameFunctions() {
    std::vector<RangeIndex::Range> dol;
    for (u32 slot = 0; slot < g_game->dolFuncCount; ++slot)
        dol.push_back({g_game->dolFuncs[slot].body, g_game->dolFuncs[slot].end, slot});
    g_functionIndex.dol = RangeIndex(std::move(dol));
    g_functionIndex.rels.clear();
    for (u32 m = 0; m < g_game->relModuleCount; ++m) {
        const RelModuleCode& rel = g_game->relModules[m];
        // A function's code and its end are offsets in the section of its body.
        std::map<u32, std::vector<RangeIndex::Range>> bySection;
        for (u32 i = 0; i < rel.count; ++i) {
            const FuncEntry& f = rel.funcs[i];
            // The top byte is the section and must stay below 32, the number of section bases held
            // per module.
            if (f.body >> 24 < 32) bySection[f.body >> 24].push_back({f.body & 0xFFFFFF, f.end & 0xFFFFFF, rel.slotBase + i});
        }
        FunctionIndex::Rel& indexed = g_functionIndex.rels.emplace_back(FunctionIndex::Rel{rel.id, {}});
        for (auto& [section, ranges] : bySection) indexed.sections.emplace_back(section, RangeIndex(std::move(ranges)));
    }
}

}  // namespace rt
