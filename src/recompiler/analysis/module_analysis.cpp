// Second pass of discovery: functions from the entry set, grown to a fixed point by branch
// targets that leave their function, by code no function reaches and by code references;
// then the alias entries.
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

struct Repetition {
    const Module& m;
    const std::set<u32>& entries;
    ModuleAnalysis& out;
    std::set<u32> fresh;

    void walkFunctions() {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            u32 e = *it;
            u32 limit = m.sectionEnd(e);
            if (auto next = std::next(it); next != entries.end() && *next < limit) limit = *next;
            FunctionBody body = buildFunction(m, e, limit);
            out.functions[e] = Function{e, body.end, false, 0, {}};
            for (u32 t : body.outTargets)
                if (m.isCode(t) && !entries.count(t)) fresh.insert(t);
            for (JumpTable& t : body.tables) out.jumpTables[t.at] = std::move(t.targets);
            out.tableWords.insert(body.tableWords.begin(), body.tableWords.end());
        }
    }

    // The first nonzero word of each gap between the recorded functions.
    void scanGaps() {
        for (const Section& s : m.sections) {
            if (!s.exec || s.fileOffset == 0) continue;
            u64 end = u64(s.addr) + s.size;
            auto next = out.functions.lower_bound(s.addr);
            for (u64 a = s.addr; a < end;) {
                while (next != out.functions.end() && next->second.end <= a) ++next;
                if (next != out.functions.end() && next->first <= a) {
                    a = std::max<u64>(next->second.end, a + 4);
                    continue;
                }
                if (m.read32(u32(a)) == 0) {
                    a += 4;
                    continue;
                }
                fresh.insert(u32(a));
                u64 resume = next != out.functions.end() ? std::min<u64>(next->first, end) : end;
                a = std::max(resume, a + 4);
            }
        }
    }

    void takeReferences(const Seeds& seeds) {
        for (const auto& [v, refs] : seeds.refs)
            if (m.isCode(v) && !entries.count(v) && hasOtherRef(m.id, refs, out.tableWords) &&
                !functionAround(out.functions, v))
                fresh.insert(v);
    }
};

}  // namespace

bool hasOtherRef(u32 id, const std::vector<CodeRef>& refs, const std::set<u32>& tableWords) {
    for (const CodeRef& r : refs)
        if (r.fromModule != id || r.from == 0 || !tableWords.count(r.from)) return true;
    return false;
}

void ModuleAnalysis::build(const Seeds& seeds) {
    const Module& m = *module;
    std::set<u32> entries;
    for (u32 e : seeds.entries)
        if (m.isCode(e)) entries.insert(e);
    for (;;) {
        functions.clear();
        jumpTables.clear();
        tableWords.clear();
        Repetition rep{m, entries, *this, {}};
        rep.walkFunctions();
        if (rep.fresh.empty()) rep.scanGaps();
        if (rep.fresh.empty()) rep.takeReferences(seeds);
        if (rep.fresh.empty()) break;
        entries.insert(rep.fresh.begin(), rep.fresh.end());
    }

    std::vector<Function> aliases;
    for (const auto& [v, refs] : seeds.refs) {
        if (!m.isCode(v) || functions.count(v) || !hasOtherRef(m.id, refs, tableWords)) continue;
        if (const Function* f = functionAround(functions, v)) aliases.push_back(Function{v, f->end, true, f->addr, {}});
    }
    for (Function& a : aliases) functions.emplace(a.addr, std::move(a));
}

}  // namespace zprrc
