// Discovery over the whole program: the first pass of every module gathers seeds for all
// of them, the second builds each module's functions; progress follows the code sizes.
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

double codeWeight(const Module& m) {
    double w = 0;
    for (const Section& s : m.sections)
        if (s.exec) w += s.size;
    return w;
}

}  // namespace

void discover(Program& program, const Progress& progress) {
    program.analysis.assign(program.modules.size(), ModuleAnalysis{});
    double total = 0, done = 0;
    for (const Module& m : program.modules) total += codeWeight(m);
    auto advance = [&](double part) {
        done += part;
        if (progress && total > 0) progress(float(done / total));
    };

    SeedTable seeds;
    for (const Module& m : program.modules) {
        collectSeeds(m, seeds);
        advance(0.2 * codeWeight(m));
    }
    const Seeds none;
    for (std::size_t i = 0; i < program.modules.size(); ++i) {
        const Module& m = program.modules[i];
        ModuleAnalysis& a = program.analysis[i];
        a.module = &m;
        auto it = seeds.find(m.id);
        a.build(it != seeds.end() ? it->second : none);
        advance(0.8 * codeWeight(m));
    }
}

}  // namespace zprrc
