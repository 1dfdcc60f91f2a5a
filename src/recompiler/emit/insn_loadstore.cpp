// Loads and stores with a displacement (opcodes 32 to 55), and the access statements they
// share with the indexed forms of opcode 31.
#include "ppc/fields.h"
#include "recompiler/emit/insn_forms.h"

namespace zprrc {

namespace {

struct AccessForm {
    bool store;
    const char* statement;  // $R the register text, $P the slot-1 text, $E the address text
};

// Indexed by Access.
constexpr AccessForm kAccess[] = {
    {false, "$R = rd32($E);"},                         // Lwz
    {false, "$R = rd8($E);"},                          // Lbz
    {false, "$R = rd16($E);"},                         // Lhz
    {false, "$R = u32(s32(s16(u16(rd16($E)))));"},     // Lha
    {false, "$R = bswap32(rd32($E));"},                // Lwbr
    {false, "$R = bswap16(u16(rd16($E)));"},           // Lhbr
    {false, "$R = $P = rdf32($E);"},                   // Lfs: both slots
    {false, "$R = rdf64($E);"},                        // Lfd: slot 0 only
    {false, "$R = rdf64OfWords($E);"},                 // LfdOfWords
    {true, "wr32($E, $R);"},                           // Stw
    {true, "wr8($E, $R);"},                            // Stb
    {true, "wr16($E, $R);"},                           // Sth
    {true, "wr32($E, bswap32($R));"},                  // Stwbr
    {true, "wr16($E, bswap16(u16($R)));"},             // Sthbr
    {true, "wrf32($E, $R);"},                          // Stfs
    {true, "wrf64($E, $R);"},                          // Stfd
    {true, "wr32($E, u32(bits64($R)));"},              // Stfiw
};

bool isFloat(Access a) {
    return a == Access::Lfs || a == Access::Lfd || a == Access::LfdOfWords || a == Access::Stfs ||
           a == Access::Stfd || a == Access::Stfiw;
}

// Displacement forms by opcode - 32, the odd ones (but stmw) being the update forms.
constexpr Access kByOpcode[] = {
    Access::Lwz, Access::Lwz, Access::Lbz, Access::Lbz, Access::Stw, Access::Stw, Access::Stb, Access::Stb,
    Access::Lhz, Access::Lhz, Access::Lha, Access::Lha, Access::Sth, Access::Sth, Access::Lwz, Access::Stw,
    Access::Lfs, Access::Lfs, Access::Lfd, Access::Lfd, Access::Stfs, Access::Stfs, Access::Stfd, Access::Stfd,
};

constexpr u32 kLmw = 46, kStmw = 47;

}  // namespace

std::string accessText(Access access, u32 reg, const std::string& ea) {
    const AccessForm& f = kAccess[static_cast<int>(access)];
    const bool fp = isFloat(access);
    return fill(f.statement, {{'R', fp ? fpr(reg) : gpr(reg)}, {'P', format("c.ps1[%u]", reg)}, {'E', ea}});
}

std::string updateText(Access access, u32 reg, u32 base, const std::string& offset) {
    const std::string a = gpr(base);
    const std::string head = "{ const u32 ea = " + a + " + " + offset + "; ";
    if (kAccess[static_cast<int>(access)].store) return head + accessText(access, reg, "ea") + " " + a + " = ea; }";
    return head + a + " = ea; " + accessText(access, reg, "ea") + " }";
}

std::string dispEa(const Emitter& e, u32 word) {
    const std::string d = e.module.simmText(e.pc, word);
    return ppc::rA(word) ? "(" + gpr(ppc::rA(word)) + " + " + d + ")" : d;
}

void emitLoadStore(Emitter& e, u32 word) {
    const u32 op = ppc::opcode(word), reg = ppc::rD(word);
    if (op < 32 || op > 55) throw Unsupported{format("op%u", op)};
    if (op == kLmw || op == kStmw) {
        // The address is taken once, so a base register among the loaded ones moves no later address.
        const std::string ea = dispEa(e, word);
        const std::string loop = format(op == kLmw ? " for (u32 i = %u; i < 32; i++) c.r[i] = rd32(ea + (i - %u) * 4); }"
                                                   : " for (u32 i = %u; i < 32; i++) wr32(ea + (i - %u) * 4, c.r[i]); }",
                                        reg, reg);
        return e.addLine("{ const u32 ea = " + ea + ";" + loop);
    }
    Access access = kByOpcode[op - 32];
    if (access == Access::Lfd && ppc::rA(word) == kStackPointer) access = Access::LfdOfWords;
    if (op & 1) return e.addLine(updateText(access, reg, ppc::rA(word), e.module.simmText(e.pc, word)));
    e.addLine(accessText(access, reg, dispEa(e, word)));
}

}  // namespace zprrc
