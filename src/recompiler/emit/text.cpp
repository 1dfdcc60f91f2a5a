// Texts shared by every translator: formatting, constants, addresses, names and calls.
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "ppc/fields.h"
#include "recompiler/emit/emitter.h"

namespace zprrc {

// Formats into the stack buffer first and runs again only for long results: 511 characters still
// fit beside the terminator, 512 take the second pass. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken beforehand.
    va_copy(again, args);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        out.clear();
    } else if (n < static_cast<int>(sizeof buf)) {
        out.assign(buf, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string hexImm(u32 value) { return format("0x%Xu", value); }

// The cast keeps a negative char out of isalnum, where it would be undefined behaviour.
bool identChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Module 0 addresses are plain constants. For other modules the top byte selects a base and the
// low 24 bits are added at run time: 0x02000010 in module 3 becomes (g_relBase[3][2] + 0x10u).
std::string addrText(u32 moduleId, u32 t) {
    if (moduleId == 0) return hexImm(t);
    return format("(g_relBase[%u][%u] + 0x%Xu)", moduleId, t >> 24, t & 0xFFFFFF);
}

std::string returnAddrText(u32 moduleId, u32 pc) { return addrText(moduleId, pc + 4); }

std::string functionName(u32 moduleId, u32 addr) {
    return moduleId == 0 ? format("f_%08X", addr) : format("m%u_%08X", moduleId, addr);
}

std::string prototype(u32 moduleId, u32 addr, const char* param) {
    return "void " + functionName(moduleId, addr) + "(Ctx& " + param + ")";
}

// Names the function directly only if the analysis of the target's module has one starting exactly
// there; otherwise the address is passed to c.call.
std::string callExpr(const Program& program, u32 targetModule, u32 target) {
    for (const ModuleAnalysis& a : program.analysis) {
        if (!a.module || a.module->id != targetModule) continue;
        if (a.functions.count(target)) return functionName(targetModule, target) + "(c)";
        break;
    }
    return "c.call(" + addrText(targetModule, target) + ")";
}

// A relocation replaces the word's own immediate: a target in module 0 folds to a constant,
// another module's stays an expression. StackSlots::stackOffset compares this text and catches the
// throw.
std::string Module::simmText(u32 pc, u32 word) const {
    const Reloc* r = id == 0 ? nullptr : relocAt(pc, true);
    if (!r) return hexImm(ppc::simm(word));
    if (r->type != 3 && r->type != 4) throw Unsupported{format("reloc type %u on simm", r->type)};
    if (r->targetModule == 0) return hexImm(ppc::simm(r->target));
    return "lo16s(" + addrText(r->targetModule, r->target) + ")";
}

std::string Module::uimmText(u32 pc, u32 word) const {
    const Reloc* r = id == 0 ? nullptr : relocAt(pc, true);
    if (!r) return hexImm(ppc::uimm(word));
    if (r->type != 3 && r->type != 4) throw Unsupported{format("reloc type %u on uimm", r->type)};
    if (r->targetModule == 0) return hexImm(r->target & 0xFFFF);
    return "(" + addrText(r->targetModule, r->target) + " & 0xFFFFu)";
}

std::string Module::hiImmText(u32 pc, u32 word) const {
    const Reloc* r = id == 0 ? nullptr : relocAt(pc, true);
    if (!r) return hexImm(ppc::uimm(word) << 16);
    if (r->type == 5) {
        if (r->targetModule == 0) return hexImm(r->target & 0xFFFF0000u);
        return "(" + addrText(r->targetModule, r->target) + " & 0xFFFF0000u)";
    }
    if (r->type == 6) {
        // Adding 0x8000 makes up for a low half that is later sign-extended: 0x80128000 gives
        // 0x80130000, and adding the low half, -0x8000, leads back to the target.
        if (r->targetModule == 0) return hexImm((r->target + 0x8000) & 0xFFFF0000u);
        return "ha16(" + addrText(r->targetModule, r->target) + ")";
    }
    throw Unsupported{format("reloc type %u on hi imm", r->type)};
}

}  // namespace zprrc
