// Paired singles: opcode 4 (arithmetic, moves, merges, compares, the indexed quantized loads
// and stores, dcbz_l) and the quantized displacement forms psq_l, psq_lu, psq_st, psq_stu.
// The quantization itself is the runtime's (Ctx::psqLoad, Ctx::psqStore).
#include "ppc/fields.h"
#include "recompiler/emit/fp_text.h"

namespace zprrc {

namespace {

// Slot texts of the three source registers.
struct Slots {
    std::string a0, a1, b0, b1, c0, c1;
};

Slots slotsOf(u32 word) {
    const u32 a = ppc::rA(word), b = ppc::rB(word), c = ppc::rC(word);
    return {fprText(a), ps1Text(a), fprText(b), ps1Text(b), fprText(c), ps1Text(c)};
}

// One statement writing both slots of D. Both values are computed before either is
// written, so D may be any of the sources.
void emitPair(Emitter& e, u32 word, const std::string& s0, const std::string& s1) {
    const u32 d = ppc::rD(word);
    e.addLine(format("{ const double t0 = %s, t1 = %s; c.f[%u] = t0; c.ps1[%u] = t1; }", s0.c_str(), s1.c_str(), d, d));
    if (ppc::rc(word)) e.addLine("c.rc1();");
}

// X-forms; false for a code outside the list.
bool emitXForm(Emitter& e, u32 word) {
    const Slots s = slotsOf(word);
    const u32 xo = ppc::xo10(word);
    if (const std::string sign0 = signBitText(xo, s.b0); !sign0.empty()) {
        emitPair(e, word, sign0, signBitText(xo, s.b1));
        return true;
    }
    switch (xo) {
        case 0:
        case 32: e.addLine(format("c.fcmp(%u, ", ppc::crfD(word)) + s.a0 + ", " + s.b0 + ");"); return true;
        case 64:
        case 96: e.addLine(format("c.fcmp(%u, ", ppc::crfD(word)) + s.a1 + ", " + s.b1 + ");"); return true;
        case 72: emitPair(e, word, s.b0, s.b1); return true;
        case 528: emitPair(e, word, s.a0, s.b0); return true;
        case 560: emitPair(e, word, s.a0, s.b1); return true;
        case 592: emitPair(e, word, s.a1, s.b0); return true;
        case 624: emitPair(e, word, s.a1, s.b1); return true;
        case 1014: e.addLine("c.dcbz(" + indexedEa(ppc::rA(word), ppc::rB(word)) + ");"); return true;
        default: return false;
    }
}

const char* psqMethod(bool store) { return store ? "psqStore" : "psqLoad"; }
const char* boolText(bool v) { return v ? "true" : "false"; }

// psq_lx, psq_stx, psq_lux, psq_stux (xo6 6, 7, 38, 39); false for any other xo6.
bool emitIndexedQuantized(Emitter& e, u32 word) {
    const u32 xo = ppc::xo6(word);
    if (xo != 6 && xo != 7 && xo != 38 && xo != 39) return false;
    const u32 d = ppc::rD(word), a = ppc::rA(word), b = ppc::rB(word);
    const char* method = psqMethod(word & 2);
    const char* w = boolText(ppc::psqxW(word));
    const u32 i = ppc::psqxI(word);
    if (xo >= 38)  // update forms: the sum reads register A even when it is 0
        e.addLine(format("{ const u32 ea = c.r[%u] + c.r[%u]; c.%s(%u, ea, %s, %u); c.r[%u] = ea; }", a, b,
                         method, d, w, i, a));
    else
        e.addLine(format("c.%s(%u, %s, %s, %u);", method, d, indexedEa(a, b).c_str(), w, i));
    return true;
}

// The sum of ps_sum0 and ps_sum1, rounded to single.
std::string sumText(const std::string& a, const std::string& b) {
    return singleArithText(21, a, b, {}, FusedRounding::Double);
}

// A-forms; false for a code outside the table.
bool emitAForm(Emitter& e, u32 word) {
    const Slots s = slotsOf(word);
    const u32 xo = ppc::xo5(word);
    switch (xo) {
        case 10: emitPair(e, word, sumText(s.a0, s.b1), roundedText(s.c1)); return true;
        case 11: emitPair(e, word, roundedText(s.c0), sumText(s.a0, s.b1)); return true;
        case 12: case 13: case 14: case 15: {
            // ps_muls0/1 and ps_madds0/1: both slots of A times one slot of C (slot 1 for odd codes).
            const std::string& c = (xo & 1) ? s.c1 : s.c0;
            const u32 form = xo < 14 ? 25 : 29;  // the product, or the fused multiply-add with B
            emitPair(e, word, singleArithText(form, s.a0, s.b0, c, FusedRounding::Double),
                     singleArithText(form, s.a1, s.b1, c, FusedRounding::Double));
            return true;
        }
        case 18: case 20: case 21: case 23: case 24: case 25: case 26: case 28: case 29: case 30: case 31: {
            // ps_sel copies values; every other form rounds each slot to single.
            const auto text = xo == 23 ? fpArithText : singleArithText;
            emitPair(e, word, text(xo, s.a0, s.b0, s.c0, FusedRounding::Double),
                     text(xo, s.a1, s.b1, s.c1, FusedRounding::Double));
            return true;
        }
        default: return false;
    }
}

void emitOp4(Emitter& e, u32 word) {
    if (emitXForm(e, word) || emitIndexedQuantized(e, word) || emitAForm(e, word)) return;
    throw Unsupported{format("op4 xo%u", ppc::xo10(word))};
}

// psq_l (56), psq_lu (57), psq_st (60), psq_stu (61). The displacement is a plain number:
// it is never relocated.
void emitQuantized(Emitter& e, u32 word) {
    const u32 d = ppc::rD(word), a = ppc::rA(word), disp = ppc::psqD(word);
    const std::string ea = a ? format("(c.r[%u] + 0x%Xu)", a, disp) : hexImm(disp);
    const u32 op = ppc::opcode(word);
    const char* method = psqMethod(op >= 60);
    const char* w = boolText(ppc::psqW(word));
    const u32 i = ppc::psqI(word);
    if (op == 57 || op == 61)  // update forms write the address after the access, also to r0
        e.addLine(format("{ const u32 ea = %s; c.%s(%u, ea, %s, %u); c.r[%u] = ea; }", ea.c_str(), method, d, w,
                         i, a));
    else
        e.addLine(format("c.%s(%u, %s, %s, %u);", method, d, ea.c_str(), w, i));
}

}  // namespace

void emitPairedSingle(Emitter& e, u32 word) {
    switch (ppc::opcode(word)) {
        case 4: emitOp4(e, word); return;
        case 56: case 57: case 60: case 61: emitQuantized(e, word); return;
        default: throw Unsupported{format("op%u", ppc::opcode(word))};
    }
}

}  // namespace zprrc
