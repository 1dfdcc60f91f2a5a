// Function discovery and the branch decoding it rests on: direct branch targets, jump
// tables in front of bcctr, the seeds of the first pass and one function's walk.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "recompiler/program.h"

namespace zprrc {

struct BranchTarget {
    u32 module = 0;  // id of the module the target lies in
    u32 addr = 0;    // in that module's space
};

// Targets of b/bl and bc at address a with word w; in a REL through a type 10 or 11 relocation.
BranchTarget branchTarget(const Module& m, u32 a, u32 w);
BranchTarget condBranchTarget(const Module& m, u32 a, u32 w);
// The branch tests no condition bit and does not count down ctr.
bool branchAlways(u32 bo);

// Targets of the jump table in front of the bcctr at `at` within the function [entry, limit);
// empty when there is none. The addresses of the words read are appended to tableWords.
std::vector<u32> findJumpTable(const Module& m, u32 at, u32 entry, u32 limit, std::vector<u32>& tableWords);
// The slot of a table of functions that the bcctr at `at` calls through: ctr moved from a
// register loaded with lwz from a displacement off another, the table's register (not the
// stack pointer, whose slots are pointers kept in the frame); false for any other shape.
struct TableSlot {
    u32 displacement = 0;
    // The table's register was loaded from memory just before, as an object's pointer to its
    // class's table is, and nothing else wrote it since (else it may hold an element of an
    // array of functions).
    bool loadedTable = false;
};
bool findTableSlot(const Module& m, u32 at, u32 entry, TableSlot& slot);

// One place that refers to a code address.
struct CodeRef {
    u32 fromModule = 0;
    u32 from = 0;  // address of the data word holding the address; 0 for instructions
};

struct Seeds {
    std::set<u32> entries;
    std::map<u32, std::vector<CodeRef>> refs;
    std::set<u32> dataBuilt;  // main.dol: data addresses its code builds by instruction pairs
};

// Seeds by module id, filled by the first pass of every module.
using SeedTable = std::map<u32, Seeds>;

struct FunctionBody {
    u32 end = 0;
    std::vector<u32> outTargets;   // same-module branch targets outside [entry, limit)
    std::vector<JumpTable> tables;
    std::vector<u32> tableWords;
};

// Fills program.analysis; progress receives the fraction done.
void discover(Program& program, const Progress& progress);
void collectSeeds(const Module& m, SeedTable& seeds);
FunctionBody buildFunction(const Module& m, u32 entry, u32 limit);
// Some reference is not a jump-table word of module `id`.
bool hasOtherRef(u32 id, const std::vector<CodeRef>& refs, const std::set<u32>& tableWords);

}  // namespace zprrc
