// Instruction dispatch by primary opcode, and the template and register texts the
// translators share.
#include <array>

#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"

namespace zprrc {

std::string gpr(u32 n) { return format("c.r[%u]", n); }
std::string fpr(u32 n) { return format("c.f[%u]", n); }

// One pass over the template, so inserted text is not scanned for '$' again: "$D = $A;" with D
// "c.r[3]" and A "c.r[4]" gives "c.r[3] = c.r[4];".
std::string fill(std::string_view tmpl, std::initializer_list<Operand> operands) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    for (size_t i = 0; i < tmpl.size(); ++i) {
        // A '$' in last place has no letter after it and is copied as it stands.
        if (tmpl[i] != '$' || i + 1 == tmpl.size()) {
            out += tmpl[i];
            continue;
        }
        const char key = tmpl[++i];
        // A letter without an operand adds nothing; operands the template does not name are
        // ignored, so callers can pass one list to many templates.
        for (const Operand& op : operands)
            if (op.first == key) out += op.second;
    }
    return out;
}

namespace {

using Translator = void (*)(Emitter&, u32);

void refuse(Emitter&, u32 word) { throw Unsupported{format("op%u", ppc::opcode(word))}; }
void emitSc(Emitter& e, u32) { e.addLine("c.syscall();"); }

// Primary opcode -> translator; every one of the 64 codes has an entry.
constexpr std::array<Translator, 64> kByOpcode = [] {
    std::array<Translator, 64> t{};
    // Comes first, since the assignments below overwrite it; a slot left null would crash
    // emitInsn.
    t.fill(refuse);  // 0, 1, 2, 5, 6, 9, 22, 30, 58, 62 stay refused
    t[3] = emitTwi;
    t[4] = emitPairedSingle;
    for (u32 op : {7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 24u, 25u, 26u, 27u, 28u, 29u}) t[op] = emitIntegerImm;
    t[16] = emitBranch;
    t[17] = emitSc;
    t[18] = emitBranch;
    t[19] = emitOp19;
    for (u32 op : {20u, 21u, 23u}) t[op] = emitRotate;
    t[31] = emitOp31;
    // Includes 46 and 47, the multiple-word forms, which emitLoadStore handles apart.
    for (u32 op = 32; op <= 55; ++op) t[op] = emitLoadStore;
    for (u32 op : {56u, 57u, 60u, 61u}) t[op] = emitPairedSingle;
    t[59] = emitOp59;
    t[63] = emitOp63;
    return t;
}();

}  // namespace

// The index is not checked: it relies on the opcode being six bits, 0 to 63.
void emitInsn(Emitter& e, u32 word) { kByOpcode[ppc::opcode(word)](e, word); }

}  // namespace zprrc
