// The PC map: for PC instructions, functions, variables and byte ranges, where their GameCube
// copies are and how they are treated. Filled at boot from the map files, read-only afterwards
// (without a lock); entries stay at one place in memory for the life of the process.
#pragma once
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modhost/x86/types.h"

namespace mh {

// Where something lives in the GameCube program: module 0 is the main program, whose offset is
// the GameCube address itself; any other module is a REL module, offset inside its section.
struct GameCubePlace {
    u32 module = 0;
    u32 section = 0;
    u32 offset = 0;
    bool operator==(const GameCubePlace&) const = default;
};

// How an instruction site stands for the PC instruction: the GameCube instruction itself, the
// point right after it ("+"), or the point its branch leads to (">").
enum class PlaceKind : s32 { plain = 0, plus = 1, arrow = 2 };

struct InsnSite {
    PlaceKind kind = PlaceKind::plain;
    GameCubePlace place;
    bool operator==(const InsnSite&) const = default;
};

// x86 register number (0-7 eax..edi) to PowerPC register index (0-31 r, 32-63 f).
using RegisterMap = std::map<s32, s32>;

struct InsnMap {
    u32 pc = 0;
    std::vector<u8> bytes;         // as the unpatched PC executable holds them
    std::vector<InsnSite> sites;   // the GameCube copies
    std::vector<InsnSite> imm;     // where the immediate lives, when not at the sites
    RegisterMap regs;
    bool inv = false;              // the GameCube branch is taken when the x86 jump is not
    s32 fpu = -1;                  // x87 status mask a conditional jump tests; negative: integer
    std::string note;
};

// One argument: the PowerPC register that receives it, and the x86 register (0-7) or stack
// slot (100 + N, the word at esp + 4 + 4N on entry) that holds it.
struct FuncArg {
    s32 ppc = 0;
    s32 x86 = 0;
    bool operator==(const FuncArg&) const = default;
};

enum class RetKind : s32 { none = 0, eax = 1, st0 = 2 };

struct FuncMap {
    u32 pc = 0;
    std::vector<GameCubePlace> places;   // entry addresses of the GameCube copies, in written order
    std::vector<FuncArg> args;
    bool argsKnown = true;               // false: eight stack words travel in r3 to r10
    RetKind ret = RetKind::none;
    s32 pop = 0;                         // argument bytes the PC function pops on return
    s32 len = 0;                         // length of its PC code; 0 when not given
    std::string note;

    // The first place that resolves now, or 0.
    u32 firstPlaceAddress() const;
    // The GameCube address under which the function goes to the game, or 0 (pointers).
    u32 gameCubeAddress() const;
};

struct DataMap {
    u32 pc = 0;
    u32 size = 0;
    u32 elem = 4;          // byte order is reversed within each element of this size
    bool pointer = false;  // aligned 4-byte element accesses are translated pointers
    GameCubePlace place;
    std::string note;
};

// PC bytes whose patches need no GameCube counterpart.
struct PadMap {
    u32 length = 0;
};

// How many PC bytes from its address an entry covers (negative lengths cover none).
inline u64 coveredLength(const InsnMap& e) { return e.bytes.size(); }
inline u64 coveredLength(const FuncMap& e) { return e.len > 0 ? static_cast<u32>(e.len) : 0; }
inline u64 coveredLength(const DataMap& e) { return e.size; }
inline u64 coveredLength(const PadMap& e) { return e.length; }

// The addresses of one of the map's tables in a sorted array beside the ends of the bytes their
// entries cover and the entries themselves: every PC access searches it, and a binary search
// over contiguous keys costs far less than a walk down tree nodes.
template <class Entry>
struct PcIndex {
    std::vector<u32> keys;
    std::vector<u64> ends;   // key + covered length, in 64 bits
    std::vector<const Entry*> entries;

    void build(const std::map<u32, Entry>& table) {
        keys.clear();
        ends.clear();
        entries.clear();
        keys.reserve(table.size());
        ends.reserve(table.size());
        entries.reserve(table.size());
        for (const auto& [pc, e] : table) {
            keys.push_back(pc);
            ends.push_back(pc + coveredLength(e));
            entries.push_back(&e);
        }
    }
    // The positions [first, last) of the entries whose addresses lie in [from, to].
    std::pair<std::size_t, std::size_t> between(u32 from, u32 to) const {
        const auto first = std::lower_bound(keys.begin(), keys.end(), from);
        const auto last = std::upper_bound(first, keys.end(), to);
        return {static_cast<std::size_t>(first - keys.begin()), static_cast<std::size_t>(last - keys.begin())};
    }
};

// The entries of one table that cover the bytes of one access, asked for in ascending address
// order with one search for all of them: the entry with the greatest address not above x,
// when x lies before its end (in 64 bits, so an entry reaching past 0xFFFFFFFF still covers
// its last addresses). Asking for a lower address than before searches again.
template <class Entry>
class Covering {
public:
    Covering(const PcIndex<Entry>& index, u32 first) : index_(index) { seek(first); }

    const Entry* at(u32 x) {
        if (x < last_) seek(x);
        last_ = x;
        while (next_ < index_.keys.size() && index_.keys[next_] <= x) ++next_;
        if (next_ == 0) return nullptr;
        const std::size_t k = next_ - 1;
        return x < index_.ends[k] ? index_.entries[k] : nullptr;
    }

private:
    void seek(u32 x) {
        next_ = static_cast<std::size_t>(std::upper_bound(index_.keys.begin(), index_.keys.end(), x) - index_.keys.begin());
    }

    const PcIndex<Entry>& index_;
    std::size_t next_ = 0;
    u32 last_ = 0;
};

// The four tables of entries by PC address, and their search indexes. The map's reader is its
// only writer and rebuilds the indexes after each file; entries stay in place once loaded, so
// the map moves but is never copied.
struct PcMap {
    std::map<u32, InsnMap> insns;
    std::map<u32, FuncMap> funcs;
    std::map<u32, DataMap> data;
    std::map<u32, PadMap> pads;
    PcIndex<InsnMap> insnIndex;
    PcIndex<FuncMap> funcIndex;
    PcIndex<DataMap> dataIndex;
    PcIndex<PadMap> padIndex;

    PcMap() = default;
    PcMap(PcMap&&) = default;
    PcMap& operator=(PcMap&&) = default;

    void reindex();

    // The entry that covers a (the nearest one at or below it only), or null.
    const InsnMap* insnAt(u32 a) const;
    const DataMap* dataAt(u32 a) const;
    const FuncMap* funcContaining(u32 a) const;
    // The entry exactly at a, or null.
    const FuncMap* funcAt(u32 a) const;
    bool padAt(u32 a) const;
};

// The process's one map, made before main (see bridge state).
extern PcMap g_pcMap;

// The place's current GameCube address: 0 when its REL module is not linked, its section has
// no load base, or it names no module or section the runtime has.
u32 resolvePlace(const GameCubePlace& place);

}  // namespace mh
