// The recompiler's entry point: main.dol and the RELs into one program image, then
// discovery, the patch points and the SDK names.
#include <algorithm>

#include "recompiler/analysis/discovery.h"
#include "recompiler/names/names.h"

namespace zprrc {

namespace {

// Why a loaded REL is left out, or an empty text when it is kept.
std::string skipReason(const Program& program, const Module& m) {
    for (const Module& other : program.modules)
        if (other.id == m.id) return "module id " + std::to_string(m.id) + " already used";
    if (m.id > kMaxRelId) return "module id " + std::to_string(m.id) + " above " + std::to_string(kMaxRelId);
    if (m.sections.size() > kMaxRelSections)
        return std::to_string(m.sections.size()) + " sections, more than " + std::to_string(kMaxRelSections);
    return {};
}

}  // namespace

bool loadProgram(const ProgramInput& input, Program& program, std::string& error, std::string* log,
                 const Progress& progress) {
    program.modules.clear();
    program.analysis.clear();
    program.patchPoints.clear();
    // Analyses point into modules: no reallocation once they are loaded.
    program.modules.reserve(input.rels.size() + 1);
    program.modules.emplace_back();
    if (!loadDol(input.dol, program.modules.back(), error)) return false;

    std::vector<const RelFile*> rels;
    for (const RelFile& r : input.rels) rels.push_back(&r);
    std::stable_sort(rels.begin(), rels.end(), [](const RelFile* a, const RelFile* b) { return a->name < b->name; });
    for (const RelFile* r : rels) {
        Module m;
        if (!loadRel(r->bytes, r->name, m, error)) return false;
        std::string reason = skipReason(program, m);
        if (reason.empty()) {
            program.modules.push_back(std::move(m));
        } else if (log) {
            *log += "skipping " + m.name + " (" + reason + ")\n";
        }
    }

    discover(program, progress);
    readPatchPoints(program, input.patchPoints);
    if (!input.names.empty()) readNames(program, input.names);
    return true;
}

}  // namespace zprrc
