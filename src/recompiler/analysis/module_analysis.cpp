// Second pass of discovery: functions from the entry set, grown to a fixed point by branch
// targets that leave their function, by code no function reaches and by code references;
// then the alias entries.
//
// Each repetition gives the result of walking every entry afresh, but only the walks whose
// entry or limit is new are done again: a walk depends on nothing but its entry and limit.
// Likewise the gap scan looks only at the gaps beside functions walked since the last scan;
// every other gap is unchanged since then, so it is all zero words (it gave its entry
// otherwise). A run of functions that only the gap scan finds thus costs one short
// repetition each instead of a walk over the whole module.
#include <algorithm>
#include <iterator>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

// The recorded function whose range holds v, if any.
const Function* functionAround(const std::map<u32, Function>& functions, u32 v) {
    auto it = functions.upper_bound(v);
    if (it == functions.begin()) return nullptr;
    --it;
    return v < it->second.end ? &it->second : nullptr;
}

// What a walk left in the analysis, to take back when the function is walked again.
struct Walked {
    u32 limit = 0;
    std::vector<u32> tables;      // bcctr addresses
    std::vector<u32> tableWords;
};

class Builder {
public:
    Builder(ModuleAnalysis& out, const Seeds& seeds) : m_(*out.module), out_(out), seeds_(seeds) {}

    void run() {
        std::set<u32> fresh;
        for (u32 e : seeds_.entries)
            if (m_.isCode(e)) fresh.insert(e);
        addEntries(fresh);
        for (;;) {
            fresh.clear();
            walkChanged(fresh);
            if (fresh.empty()) scanGaps(fresh);
            if (fresh.empty()) takeReferences(fresh);
            if (fresh.empty()) break;
            addEntries(fresh);
        }
        addAliases();
    }

private:
    u32 limitOf(std::set<u32>::const_iterator it) const {
        u32 limit = m_.sectionEnd(*it);
        if (auto next = std::next(it); next != entries_.end() && *next < limit) limit = *next;
        return limit;
    }

    // New entries, and the entries in front of them whose limit they lower.
    void addEntries(const std::set<u32>& fresh) {
        entries_.insert(fresh.begin(), fresh.end());
        for (u32 e : fresh) {
            changed_.insert(e);
            auto it = entries_.find(e);
            if (it != entries_.begin()) changed_.insert(*std::prev(it));
        }
    }

    void walkChanged(std::set<u32>& fresh) {
        for (u32 e : changed_) {
            auto it = entries_.find(e);
            u32 limit = limitOf(it);
            auto done = walked_.find(e);
            if (done != walked_.end() && done->second.limit == limit) continue;
            if (done != walked_.end()) forget(done->second);
            FunctionBody body = buildFunction(m_, e, limit);
            out_.functions[e] = Function{e, body.end, false, 0, {}};
            for (u32 t : body.outTargets)
                if (m_.isCode(t) && !entries_.count(t)) fresh.insert(t);
            Walked& w = walked_[e];
            w = Walked{limit, {}, std::move(body.tableWords)};
            for (JumpTable& t : body.tables) {
                w.tables.push_back(t.at);
                out_.jumpTables[t.at] = std::move(t.targets);
            }
            for (u32 word : w.tableWords)
                if (wordCount_[word]++ == 0) out_.tableWords.insert(word);
            dirty_.push_back(e);
        }
        changed_.clear();
    }

    void forget(const Walked& w) {
        for (u32 at : w.tables) out_.jumpTables.erase(at);
        for (u32 word : w.tableWords)
            if (--wordCount_[word] == 0) {
                wordCount_.erase(word);
                out_.tableWords.erase(word);
            }
    }

    // The first nonzero word of the uncovered range [from, to) of a section.
    void scanGap(u64 from, u64 to, std::set<u32>& fresh) const {
        for (u64 a = from; a < to; a += 4)
            if (m_.read32(u32(a)) != 0) {
                fresh.insert(u32(a));
                return;
            }
    }

    // The uncovered range that starts at `from` within section s.
    void scanGapAt(const Section& s, u64 from, std::set<u32>& fresh) const {
        u64 end = u64(s.addr) + s.size;
        auto next = out_.functions.lower_bound(u32(std::min<u64>(from, 0xFFFFFFFFu)));
        if (from >= end) return;
        if (next != out_.functions.end() && next->first == from) return;
        if (next != out_.functions.begin()) {
            auto prev = std::prev(next);
            if (prev->second.end > from) return;  // covered
        }
        u64 to = next != out_.functions.end() ? std::min<u64>(next->first, end) : end;
        scanGap(from, to, fresh);
    }

    void scanGaps(std::set<u32>& fresh) {
        if (!scanned_) {
            scanned_ = true;
            for (const Section& s : m_.sections)
                if (s.exec && s.fileOffset != 0) scanSection(s, fresh);
        } else {
            for (u32 e : dirty_) {
                const Section* s = m_.sectionAt(e);
                auto it = out_.functions.find(e);
                if (!s || it == out_.functions.end()) continue;
                scanGapAt(*s, it->second.end, fresh);
                u64 before = s->addr;
                if (it != out_.functions.begin()) before = std::max<u64>(before, std::prev(it)->second.end);
                scanGapAt(*s, before, fresh);
            }
        }
        dirty_.clear();
    }

    void scanSection(const Section& s, std::set<u32>& fresh) const {
        u64 end = u64(s.addr) + s.size;
        auto next = out_.functions.lower_bound(s.addr);
        for (u64 a = s.addr; a < end;) {
            while (next != out_.functions.end() && next->second.end <= a) ++next;
            if (next != out_.functions.end() && next->first <= a) {
                a = std::max<u64>(next->second.end, a + 4);
                continue;
            }
            u64 to = next != out_.functions.end() ? std::min<u64>(next->first, end) : end;
            scanGap(a, to, fresh);
            a = std::max(to, a + 4);
        }
    }

    void takeReferences(std::set<u32>& fresh) const {
        for (const auto& [v, refs] : seeds_.refs)
            if (m_.isCode(v) && !entries_.count(v) && hasOtherRef(m_.id, refs, out_.tableWords) &&
                !functionAround(out_.functions, v))
                fresh.insert(v);
    }

    // Found first and added after, so that no alias is looked for inside another.
    void addAliases() {
        std::vector<Function> aliases;
        for (const auto& [v, refs] : seeds_.refs) {
            if (!m_.isCode(v) || out_.functions.count(v) || !hasOtherRef(m_.id, refs, out_.tableWords)) continue;
            if (const Function* f = functionAround(out_.functions, v))
                aliases.push_back(Function{v, f->end, true, f->addr, {}});
        }
        for (Function& a : aliases) out_.functions.emplace(a.addr, std::move(a));
    }

    const Module& m_;
    ModuleAnalysis& out_;
    const Seeds& seeds_;
    std::set<u32> entries_;
    std::set<u32> changed_;                 // entries to walk, new or with a lower limit
    std::unordered_map<u32, Walked> walked_;
    std::unordered_map<u32, int> wordCount_;  // table words by the number of walks that read them
    std::vector<u32> dirty_;                // functions walked since the last gap scan
    bool scanned_ = false;
};

bool isBcctrl(u32 w) { return ppc::opcode(w) == 19 && ppc::xo10(w) == 528 && ppc::lk(w); }

// The likely targets of main.dol's calls through a slot of a table. A table starts at a data
// address that the code builds. Through a table's address just loaded from memory (an
// object's pointer to its class's table of virtual functions, or to one element of an array
// of tables) the slot at displacement K is the word at K of each table and, in an array, the
// word at every further step of the element size; the element size is taken as the least
// that holds the highest such slot that any call reads. Through any other register (an
// element of an array of functions, its index added) the slot is every word from K on. The
// words go on while they hold functions and the next table has not begun. A guess that
// misses costs speed only: any other target takes the dispatch.
void findSlotTargets(const Seeds& seeds, ModuleAnalysis& a) {
    const Module& m = *a.module;
    std::map<std::pair<u32, bool>, std::vector<u32>> calls;  // by slot and loadedTable
    u32 highest = 0;
    for (const auto& [entry, f] : a.functions) {
        if (f.alias) continue;
        for (u32 at = entry; at < f.end; at += 4) {
            TableSlot slot;
            if (!isBcctrl(m.read32(at)) || !findTableSlot(m, at, entry, slot)) continue;
            calls[{slot.displacement, slot.loadedTable}].push_back(at);
            if (slot.loadedTable) highest = std::max(highest, slot.displacement);
        }
    }
    auto functionAt = [&](u32 word, u32& f) {
        f = m.read32(word);
        return a.addressTaken.count(f) && !a.functions.at(f).alias;
    };
    for (const auto& [key, sites] : calls) {
        const auto [slot, loadedTable] = key;
        const u32 step = loadedTable ? highest + 4 : 4;
        std::set<u32> targets;
        for (auto base = seeds.dataBuilt.begin(); base != seeds.dataBuilt.end(); ++base) {
            const auto next = std::next(base);
            const u64 end = std::min<u64>(next != seeds.dataBuilt.end() ? *next : ~0u, m.sectionEnd(*base));
            u32 f;
            for (u64 word = u64{*base} + slot; word + 4 <= end && functionAt(u32(word), f); word += step)
                targets.insert(f);
        }
        for (u32 at : sites) a.slotTargets[at].assign(targets.begin(), targets.end());
    }
}

}  // namespace

bool hasOtherRef(u32 id, const std::vector<CodeRef>& refs, const std::set<u32>& tableWords) {
    for (const CodeRef& r : refs)
        if (r.fromModule != id || r.from == 0 || !tableWords.count(r.from)) return true;
    return false;
}

void ModuleAnalysis::build(const Seeds& seeds) {
    functions.clear();
    jumpTables.clear();
    tableWords.clear();
    addressTaken.clear();
    slotTargets.clear();
    Builder(*this, seeds).run();
    for (const auto& [v, refs] : seeds.refs)
        if (functions.count(v) && hasOtherRef(module->id, refs, tableWords)) addressTaken.insert(v);
    if (module->id == 0) findSlotTargets(seeds, *this);
}

}  // namespace zprrc
