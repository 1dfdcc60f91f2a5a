/*
 * Answers address questions on the map: places become current GameCube addresses, and lookups go
 * through the sorted indexes, except for exact function entries. The indexes point into the
 * tables, so reindex must follow any change to them.
 */
#include "modhost/bridge/pcmap.h"

#include "runtime/core/dispatch.h"

namespace mh {

u32 resolvePlace(const GameCubePlace& place) {
    if (place.module == 0) return place.offset;
    if (place.module >= 256 || place.section >= 32) return 0;
    // The acquire load comes first so that the section base is not read ahead of the linked flag.
    if (!rt::g_relLinked[place.module].load(std::memory_order_acquire)) return 0;
    const u32 base = rt::g_relBasePtr[place.module][place.section];
    return base ? base + place.offset : 0;
}

u32 FuncMap::firstPlaceAddress() const {
    // Unlinked copies are passed over, so the answer can change as REL modules come and go.
    for (const GameCubePlace& p : places)
        if (const u32 a = resolvePlace(p)) return a;
    return 0;
}

void PcMap::reindex() {
    insnIndex.build(insns);
    funcIndex.build(funcs);
    dataIndex.build(data);
    padIndex.build(pads);
}

const InsnMap* PcMap::insnAt(u32 a) const { return Covering<InsnMap>(insnIndex, a).at(a); }
const DataMap* PcMap::dataAt(u32 a) const { return Covering<DataMap>(dataIndex, a).at(a); }
// A function without a given length covers no bytes, so only funcAt finds it, even at its own
// entry address.
const FuncMap* PcMap::funcContaining(u32 a) const { return Covering<FuncMap>(funcIndex, a).at(a); }

const FuncMap* PcMap::funcAt(u32 a) const {
    const auto it = funcs.find(a);
    return it == funcs.end() ? nullptr : &it->second;
}

bool PcMap::padAt(u32 a) const { return Covering<PadMap>(padIndex, a).at(a) != nullptr; }

}  // namespace mh
