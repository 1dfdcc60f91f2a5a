/*
 * Prints each analysed module as a header line, then its functions, then its jump tables.
 */
#include "listing.h"

#include <algorithm>
#include <vector>

namespace zprrctool {

void printListing(const zprrc::Program& program, std::FILE* out) {
    for (const zprrc::ModuleAnalysis& a : program.analysis) {
        std::fprintf(out, "module %u %s\n", a.module->id, a.module->name.c_str());
        // A nameless function gets "-", so splitting a line at blanks still finds a name column.
        for (const auto& [addr, f] : a.functions)
            std::fprintf(out, "function %08X %08X %d %08X %s\n", f.addr, f.end, f.alias ? 1 : 0, f.body,
                         f.name.empty() ? "-" : f.name.c_str());
        // The table addresses are collected and sorted first, so the listing doesn't depend on the
        // iteration order of jumpTables.
        std::vector<zprrc::u32> at;
        for (const auto& [bcctr, targets] : a.jumpTables) at.push_back(bcctr);
        std::sort(at.begin(), at.end());
        for (zprrc::u32 bcctr : at) {
            std::fprintf(out, "table %08X:", bcctr);
            for (zprrc::u32 t : a.jumpTables.at(bcctr)) std::fprintf(out, " %08X", t);
            std::fprintf(out, "\n");
        }
    }
}

}  // namespace zprrctool
