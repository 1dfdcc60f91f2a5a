// Opcode 31: register arithmetic and logic, shifts, compares, the register trap, indexed
// loads and stores, string forms, condition-register, special-register and machine-state
// moves, and the cache and synchronisation forms.
#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"

namespace zprrc {

namespace {

struct ExprForm {
    u32 xo;
    const char* expr;  // $A, $B, $S operand texts; $N the SH field in decimal
};

// XO-form arithmetic by xo9; the result goes to D.
constexpr ExprForm kArith[] = {
    {266, "$A + $B"},                             // add
    {10, "c.addCarry($A, $B, 0)"},                // addc
    {138, "c.addCarry($A, $B, c.ca)"},            // adde
    {202, "c.addCarry($A, 0u, c.ca)"},            // addze
    {234, "c.addCarry($A, 0xFFFFFFFFu, c.ca)"},   // addme
    {40, "$B - $A"},                              // subf
    {8, "c.addCarry(~$A, $B, 1)"},                // subfc
    {136, "c.addCarry(~$A, $B, c.ca)"},           // subfe
    {200, "c.addCarry(~$A, 0u, c.ca)"},           // subfze
    {232, "c.addCarry(~$A, 0xFFFFFFFFu, c.ca)"},  // subfme
    {104, "0u - $A"},                             // neg
    {235, "$A * $B"},                             // mullw
    {75, "c.mulhw($A, $B)"},                      // mulhw
    {11, "c.mulhwu($A, $B)"},                     // mulhwu
    {491, "c.divw($A, $B)"},                      // divw
    {459, "c.divwu($A, $B)"},                     // divwu
};

// Logic, shifts, extension and count by xo10; the source is S, the result goes to A.
constexpr ExprForm kLogic[] = {
    {28, "$S & $B"},                    // and
    {60, "$S & ~$B"},                   // andc
    {444, "$S | $B"},                   // or (a move when S equals B)
    {412, "$S | ~$B"},                  // orc
    {124, "~($S | $B)"},                // nor
    {476, "~($S & $B)"},                // nand
    {316, "$S ^ $B"},                   // xor
    {284, "~($S ^ $B)"},                // eqv
    {24, "c.slw($S, $B)"},              // slw
    {536, "c.srw($S, $B)"},             // srw
    {792, "c.sraw($S, $B)"},            // sraw
    {824, "c.sraw($S, $Nu)"},           // srawi
    {922, "u32(s32(s16(u16($S))))"},    // extsh
    {954, "u32(s32(s8(u8($S))))"},      // extsb
    {26, "c.cntlzw($S)"},               // cntlzw
};
constexpr u32 kOr = 444;

struct IndexedForm {
    u32 xo;
    Access access;
    bool update;
};

constexpr IndexedForm kIndexed[] = {
    {23, Access::Lwz, false},    {20, Access::Lwz, false},    {87, Access::Lbz, false},
    {279, Access::Lhz, false},   {343, Access::Lha, false},   {534, Access::Lwbr, false},
    {790, Access::Lhbr, false},  {535, Access::Lfs, false},   {599, Access::Lfd, false},
    {151, Access::Stw, false},   {215, Access::Stb, false},   {407, Access::Sth, false},
    {662, Access::Stwbr, false}, {918, Access::Sthbr, false}, {663, Access::Stfs, false},
    {727, Access::Stfd, false},  {983, Access::Stfiw, false},
    {55, Access::Lwz, true},     {119, Access::Lbz, true},    {311, Access::Lhz, true},
    {375, Access::Lha, true},    {567, Access::Lfs, true},    {631, Access::Lfd, true},
    {183, Access::Stw, true},    {247, Access::Stb, true},    {439, Access::Sth, true},
    {695, Access::Stfs, true},   {759, Access::Stfd, true},
};

// Fixed statements by xo10 ($D, $S, $A, $B register texts, $F crfD, $M CRM, $E indexed address).
struct FixedForm {
    u32 xo;
    const char* line;
    const char* second;  // a second line, or nullptr
};

constexpr const char* kNoEffect = "// cache/sync";
constexpr FixedForm kFixed[] = {
    {0, "c.cmps($F, s32($A), s32($B));", nullptr},  // cmp
    {32, "c.cmpu($F, $A, $B);", nullptr},           // cmpl
    // stwcx.: no reservation is kept, so it always stores and reports success.
    {150, "wr32($E, $S);", "c.cr[0] = u8(2 | c.so);"},
    {19, "$D = c.getCr();", nullptr},            // mfcr
    {144, "c.mtcrf($M, $S);", nullptr},          // mtcrf
    {512, "c.cr[$F] = u8(c.so << 3 | c.ov << 2 | c.ca << 1); c.so = c.ov = c.ca = 0;", nullptr},  // mcrxr
    {83, "$D = c.msr;", nullptr},                // mfmsr
    {146, "c.mtmsr($S);", nullptr},              // mtmsr
    {54, kNoEffect, nullptr},                    // dcbst
    {86, kNoEffect, nullptr},                    // dcbf
    {246, kNoEffect, nullptr},                   // dcbtst
    {278, kNoEffect, nullptr},                   // dcbt
    {306, kNoEffect, nullptr},                   // tlbie
    {470, kNoEffect, nullptr},                   // dcbi
    {566, kNoEffect, nullptr},                   // tlbsync
    {598, kNoEffect, nullptr},                   // sync
    {854, kNoEffect, nullptr},                   // eieio
    {982, kNoEffect, nullptr},                   // icbi
    {1014, "c.dcbz($E);", nullptr},              // dcbz
};

constexpr u32 kTw = 4, kLswi = 597, kStswi = 725, kMfspr = 339, kMtspr = 467, kMftb = 371;
constexpr u32 kXer = 1, kLr = 8, kCtr = 9, kGqr0 = 912, kGqr7 = 919, kTbu = 269;

template <typename Form, size_t N>
const Form* find(const Form (&table)[N], u32 xo) {
    for (const Form& f : table)
        if (f.xo == xo) return &f;
    return nullptr;
}

// mfspr: XER, LR, CTR and the GQRs inline, every other number through the runtime.
std::string mfsprText(u32 spr, const std::string& d) {
    if (spr == kXer) return d + " = c.getXer();";
    if (spr == kLr) return d + " = c.lr;";
    if (spr == kCtr) return d + " = c.ctr;";
    if (spr >= kGqr0 && spr <= kGqr7) return d + format(" = c.gqr[%u];", spr - kGqr0);
    return d + format(" = c.mfspr(%u);", spr);
}

std::string mtsprText(u32 spr, const std::string& s) {
    if (spr == kXer) return "c.setXer(" + s + ");";
    if (spr == kLr) return "c.lr = " + s + ";";
    if (spr == kCtr) return "c.ctr = " + s + ";";
    if (spr >= kGqr0 && spr <= kGqr7) return format("c.gqr[%u] = ", spr - kGqr0) + s + ";";
    return format("c.mtspr(%u, ", spr) + s + ");";
}

// lswi and stswi: the address is A or 0, a byte count of 0 means 32.
std::string stringText(const char* op, u32 word) {
    const u32 a = ppc::rA(word), nb = ppc::rB(word);
    return format("c.%s(%u, %s, %u);", op, ppc::rD(word), a ? gpr(a).c_str() : "0u", nb ? nb : 32);
}

}  // namespace

std::string indexedEa(u32 a, u32 b) { return a ? "(" + gpr(a) + " + " + gpr(b) + ")" : gpr(b); }

void emitOp31(Emitter& e, u32 word) {
    const u32 xo9 = ppc::xo9(word), xo = ppc::xo10(word);
    const std::string d = gpr(ppc::rD(word)), a = gpr(ppc::rA(word)), b = gpr(ppc::rB(word));
    const std::string& s = d;

    if (const ExprForm* f = find(kArith, xo9)) {
        if (ppc::oe(word)) throw Unsupported{format("op31 xo%u with OE", xo9)};
        e.addLine(d + " = " + fill(f->expr, {{'A', a}, {'B', b}}) + ";");
        if (ppc::rc(word)) e.addLine("c.rc0(" + d + ");");
        return;
    }
    if (const ExprForm* f = find(kLogic, xo)) {
        const bool move = xo == kOr && ppc::rS(word) == ppc::rB(word);
        e.addLine(a + " = " + (move ? s : fill(f->expr, {{'S', s}, {'B', b}, {'N', format("%u", ppc::sh(word))}})) + ";");
        if (ppc::rc(word)) e.addLine("c.rc0(" + a + ");");
        return;
    }
    // The remaining forms ignore Rc.
    if (const IndexedForm* f = find(kIndexed, xo)) {
        if (f->update) return e.addLine(updateText(f->access, ppc::rD(word), ppc::rA(word), b));
        return e.addLine(accessText(f->access, ppc::rD(word), indexedEa(ppc::rA(word), ppc::rB(word))));
    }
    if (const FixedForm* f = find(kFixed, xo)) {
        const std::initializer_list<Operand> ops = {{'D', d},
                                                    {'S', s},
                                                    {'A', a},
                                                    {'B', b},
                                                    {'F', format("%u", ppc::crfD(word))},
                                                    {'M', hexImm(ppc::crm(word))},
                                                    {'E', indexedEa(ppc::rA(word), ppc::rB(word))}};
        e.addLine(fill(f->line, ops));
        if (f->second) e.addLine(fill(f->second, ops));
        return;
    }
    switch (xo) {
        case kTw: return emitTrap(e, ppc::rD(word), a, b);
        case kLswi: return e.addLine(stringText("lswi", word));
        case kStswi: return e.addLine(stringText("stswi", word));
        case kMfspr: return e.addLine(mfsprText(ppc::spr(word), d));
        case kMtspr: return e.addLine(mtsprText(ppc::spr(word), s));
        case kMftb: return e.addLine(d + (ppc::spr(word) == kTbu ? " = c.timebaseHi();" : " = c.timebaseLo();"));
    }
    throw Unsupported{format("op31 xo%u", xo)};
}

}  // namespace zprrc
