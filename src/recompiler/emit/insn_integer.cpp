// Integer arithmetic, logic and compares with an immediate, the rotates and the traps.
#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"

namespace zprrc {

namespace {

enum class Imm { Simm, Uimm, Hi };

struct ImmForm {
    u32 opcode;
    Imm imm;
    const char* statement;  // $D target, $A source (logic: $S source), $I immediate, $F CR field
    const char* rcLine;     // the record form's CR0 update, or nullptr
};

// addi and addis with A = 0 take their own statement: register 0 reads as zero there only.
constexpr ImmForm kImmForms[] = {
    {7, Imm::Simm, "$D = $A * $I;", nullptr},
    {8, Imm::Simm, "$D = c.addCarry(~$A, $I, 1);", nullptr},
    {10, Imm::Uimm, "c.cmpu($F, $A, $I);", nullptr},
    {11, Imm::Simm, "c.cmps($F, s32($A), s32($I));", nullptr},
    {12, Imm::Simm, "$D = c.addCarry($A, $I, 0);", nullptr},
    {13, Imm::Simm, "$D = c.addCarry($A, $I, 0);", "c.rc0($D);"},
    {14, Imm::Simm, "$D = $A + $I;", nullptr},
    {15, Imm::Hi, "$D = $A + $I;", nullptr},
    {24, Imm::Uimm, "$A = $S | $I;", nullptr},
    {25, Imm::Hi, "$A = $S | $I;", nullptr},
    {26, Imm::Uimm, "$A = $S ^ $I;", nullptr},
    {27, Imm::Hi, "$A = $S ^ $I;", nullptr},
    {28, Imm::Uimm, "$A = $S & $I;", "c.rc0($A);"},
    {29, Imm::Hi, "$A = $S & $I;", "c.rc0($A);"},
};

std::string immText(const Emitter& e, Imm imm, u32 word) {
    switch (imm) {
        case Imm::Simm: return e.module.simmText(e.pc, word);
        case Imm::Uimm: return e.module.uimmText(e.pc, word);
        case Imm::Hi: return e.module.hiImmText(e.pc, word);
    }
    return {};
}

}  // namespace

void emitIntegerImm(Emitter& e, u32 word) {
    const u32 op = ppc::opcode(word);
    const ImmForm* form = nullptr;
    for (const ImmForm& f : kImmForms)
        if (f.opcode == op) form = &f;
    if (!form) throw Unsupported{format("op%u", op)};

    // The immediate text is the one step that can fail; it comes before any line.
    const std::string imm = immText(e, form->imm, word);
    const std::initializer_list<Operand> ops = {{'D', gpr(ppc::rD(word))}, {'S', gpr(ppc::rS(word))},
                                                {'A', gpr(ppc::rA(word))}, {'I', imm},
                                                {'F', format("%u", ppc::crfD(word))}};
    const bool zeroBase = (op == 14 || op == 15) && ppc::rA(word) == 0;
    e.addLine(fill(zeroBase ? "$D = $I;" : form->statement, ops));
    if (form->rcLine) e.addLine(fill(form->rcLine, ops));
}

void emitRotate(Emitter& e, u32 word) {
    const u32 op = ppc::opcode(word);
    const std::string s = gpr(ppc::rS(word)), a = gpr(ppc::rA(word));
    const u32 mask = ppc::rotMask(ppc::mb(word), ppc::me(word));
    std::string rotated;
    if (op == 23)
        rotated = "c.rotl(" + s + ", " + gpr(ppc::rB(word)) + ")";
    else
        rotated = ppc::sh(word) ? format("c.rotl(%s, %u)", s.c_str(), ppc::sh(word)) : s;

    if (op == 20)
        e.addLine(a + " = (" + rotated + " & " + hexImm(mask) + ") | (" + a + " & " + hexImm(~mask) + ");");
    else if (mask == 0xFFFFFFFFu)
        e.addLine(a + " = " + rotated + ";");
    else
        e.addLine(a + " = " + rotated + " & " + hexImm(mask) + ";");
    if (ppc::rc(word)) e.addLine("c.rc0(" + a + ");");
}

void emitTrap(Emitter& e, u32 to, const std::string& aText, const std::string& bText) {
    if (to == 0) return;
    const std::string trap = "c.trap(" + hexImm(e.pc) + ");";
    if (to == 31) {
        e.addLine(trap);
        return;
    }
    // TO bits from the most significant: signed less, signed greater, equal, unsigned less, unsigned greater.
    static constexpr const char* kConditions[] = {"s32($A) < s32($B)", "s32($A) > s32($B)", "$A == $B", "$A < $B",
                                                  "$A > $B"};
    std::string cond;
    for (u32 i = 0; i < 5; ++i) {
        if (!(to & (0x10u >> i))) continue;
        if (!cond.empty()) cond += " || ";
        cond += fill(kConditions[i], {{'A', aText}, {'B', bText}});
    }
    e.addLine("if (" + cond + ") " + trap);
}

void emitTwi(Emitter& e, u32 word) {
    const std::string imm = e.module.simmText(e.pc, word);
    emitTrap(e, ppc::rD(word), gpr(ppc::rA(word)), imm);
}

}  // namespace zprrc
