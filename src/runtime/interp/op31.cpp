// Opcode 31: register arithmetic and logic, shifts, compares, the register trap, indexed
// loads and stores, string forms, condition-register, special-register and machine-state
// moves, and the cache and synchronisation forms.
#include "ppc/fields.h"
#include "runtime/interp/families.h"

namespace rt::interp {

namespace {

constexpr u32 kXer = 1, kLr = 8, kCtr = 9, kGqr0 = 912, kGqr7 = 919, kTbu = 269;

// XO-form arithmetic by xo9; false for any other code. Every OE form is refused by the caller.
bool arith(Ctx& c, u32 xo9, u32 a, u32 b, u32& out) {
    switch (xo9) {
        case 266: out = a + b; return true;                              // add
        case 10: out = c.addCarry(a, b, 0); return true;                 // addc
        case 138: out = c.addCarry(a, b, c.ca); return true;             // adde
        case 202: out = c.addCarry(a, 0, c.ca); return true;             // addze
        case 234: out = c.addCarry(a, 0xFFFFFFFFu, c.ca); return true;   // addme
        case 40: out = b - a; return true;                               // subf
        case 8: out = c.addCarry(~a, b, 1); return true;                 // subfc
        case 136: out = c.addCarry(~a, b, c.ca); return true;            // subfe
        case 200: out = c.addCarry(~a, 0, c.ca); return true;            // subfze
        case 232: out = c.addCarry(~a, 0xFFFFFFFFu, c.ca); return true;  // subfme
        case 104: out = 0u - a; return true;                             // neg
        case 235: out = a * b; return true;                              // mullw
        case 75: out = Ctx::mulhw(a, b); return true;                    // mulhw
        case 11: out = Ctx::mulhwu(a, b); return true;                   // mulhwu
        case 491: out = Ctx::divw(a, b); return true;                    // divw
        case 459: out = Ctx::divwu(a, b); return true;                   // divwu
        default: return false;
    }
}

// Logic, shifts, extension and count by xo10 (source S, result to A); false for any other code.
bool logic(Ctx& c, u32 xo, u32 s, u32 b, u32 sh, u32& out) {
    switch (xo) {
        case 28: out = s & b; return true;                     // and
        case 60: out = s & ~b; return true;                    // andc
        case 444: out = s | b; return true;                    // or
        case 412: out = s | ~b; return true;                   // orc
        case 124: out = ~(s | b); return true;                 // nor
        case 476: out = ~(s & b); return true;                 // nand
        case 316: out = s ^ b; return true;                    // xor
        case 284: out = ~(s ^ b); return true;                 // eqv
        case 24: out = Ctx::slw(s, b); return true;            // slw
        case 536: out = Ctx::srw(s, b); return true;           // srw
        case 792: out = c.sraw(s, b); return true;             // sraw
        case 824: out = c.sraw(s, sh); return true;            // srawi
        case 922: out = static_cast<u32>(static_cast<s32>(static_cast<s16>(s))); return true;  // extsh
        case 954: out = static_cast<u32>(static_cast<s32>(static_cast<s8>(s))); return true;   // extsb
        case 26: out = Ctx::cntlzw(s); return true;            // cntlzw
        default: return false;
    }
}

// Indexed loads and stores by xo10; false for any other code.
bool indexed(u32 xo, Access& kind, bool& update) {
    struct Form {
        u32 xo;
        Access kind;
        bool update;
    };
    // lwarx (20) is a plain lwzx; stwcx. has its own case.
    static constexpr Form kForms[] = {
        {23, Access::Lwz, false},    {20, Access::Lwz, false},    {87, Access::Lbz, false},
        {279, Access::Lhz, false},   {343, Access::Lha, false},   {534, Access::Lwbr, false},
        {790, Access::Lhbr, false},  {535, Access::Lfs, false},   {599, Access::Lfd, false},
        {151, Access::Stw, false},   {215, Access::Stb, false},   {407, Access::Sth, false},
        {662, Access::Stwbr, false}, {918, Access::Sthbr, false}, {663, Access::Stfs, false},
        {727, Access::Stfd, false},  {983, Access::Stfiw, false}, {55, Access::Lwz, true},
        {119, Access::Lbz, true},    {311, Access::Lhz, true},    {375, Access::Lha, true},
        {567, Access::Lfs, true},    {631, Access::Lfd, true},    {183, Access::Stw, true},
        {247, Access::Stb, true},    {439, Access::Sth, true},    {695, Access::Stfs, true},
        {759, Access::Stfd, true},
    };
    for (const Form& f : kForms) {
        if (f.xo != xo) continue;
        kind = f.kind;
        update = f.update;
        return true;
    }
    return false;
}

u32 mfspr(Ctx& c, u32 n) {
    if (n == kXer) return c.getXer();
    if (n == kLr) return c.lr;
    if (n == kCtr) return c.ctr;
    if (n >= kGqr0 && n <= kGqr7) return c.gqr[n - kGqr0];
    return c.mfspr(n);
}

void mtspr(Ctx& c, u32 n, u32 v) {
    if (n == kXer) return c.setXer(v);
    if (n == kLr) return void(c.lr = v);
    if (n == kCtr) return void(c.ctr = v);
    if (n >= kGqr0 && n <= kGqr7) return void(c.gqr[n - kGqr0] = v);
    c.mtspr(n, v);
}

}  // namespace

void execOp31(Ctx& c, u32 pc, u32 word) {
    const u32 d = ppc::rD(word), a = ppc::rA(word), b = ppc::rB(word), xo = ppc::xo10(word);
    u32 out;
    if (arith(c, ppc::xo9(word), c.r[a], c.r[b], out)) {
        // The generated code keeps no overflow state, so the OE forms are refused.
        if (ppc::oe(word)) c.unimplemented(pc, word);
        c.r[d] = out;
        if (ppc::rc(word)) c.rc0(out);
        return;
    }
    if (logic(c, xo, c.r[d], c.r[b], ppc::sh(word), out)) {
        c.r[a] = out;
        if (ppc::rc(word)) c.rc0(out);
        return;
    }
    // The remaining forms ignore Rc.
    Access kind;
    bool update;
    if (indexed(xo, kind, update)) {
        if (update) return accessUpdate(c, kind, d, a, c.r[a] + c.r[b]);
        return access(c, kind, d, baseOr0(c, a) + c.r[b]);
    }
    switch (xo) {
        case 0: return c.cmps(ppc::crfD(word), static_cast<s32>(c.r[a]), static_cast<s32>(c.r[b]));  // cmp
        case 32: return c.cmpu(ppc::crfD(word), c.r[a], c.r[b]);                                     // cmpl
        case 4: return execTrap(c, pc, d, c.r[a], c.r[b]);                                         // tw
        case 150:  // stwcx.: no reservation is kept, so it always stores and reports success
            wr32(baseOr0(c, a) + c.r[b], c.r[d]);
            c.cr[0] = static_cast<u8>(2 | c.so);
            return;
        case 19: c.r[d] = c.getCr(); return;              // mfcr
        case 144: return c.mtcrf(ppc::crm(word), c.r[d]); // mtcrf
        case 512:                                         // mcrxr
            c.cr[ppc::crfD(word)] = static_cast<u8>(c.so << 3 | c.ov << 2 | c.ca << 1);
            c.so = c.ov = c.ca = 0;
            return;
        case 83: c.r[d] = c.msr; return;                  // mfmsr
        case 146: return c.mtmsr(c.r[d]);                 // mtmsr
        case 339: c.r[d] = mfspr(c, ppc::spr(word)); return;
        case 467: return mtspr(c, ppc::spr(word), c.r[d]);
        case 371: c.r[d] = ppc::spr(word) == kTbu ? c.timebaseHi() : c.timebaseLo(); return;  // mftb
        case 597: return c.lswi(d, baseOr0(c, a), b ? b : 32);
        case 725: return c.stswi(d, baseOr0(c, a), b ? b : 32);
        case 1014: return c.dcbz(baseOr0(c, a) + c.r[b]);
        // dcbst, dcbf, dcbtst, dcbt, tlbie, dcbi, tlbsync, sync, eieio, icbi
        case 54: case 86: case 246: case 278: case 306: case 470: case 566: case 598: case 854: case 982: return;
        default: c.unimplemented(pc, word);
    }
}

}  // namespace rt::interp
