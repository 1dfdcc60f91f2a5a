// The two dispatch maps, filled once by the families' registrations.
#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

void failOpcode(Cpu&, const Insn& i) { fail(i, "opcode"); }
void failTwoByte(Cpu&, const Insn& i) { fail(i, "0F opcode"); }

OpMaps build() {
    OpMaps m;
    addFailures(m);
    addAlu(m);
    addShifts(m);
    addMulDiv(m);
    addBits(m);
    addMoves(m);
    addBranches(m);
    addStrings(m);
    addSystem(m);
    addX87(m);
    addSse(m);
    return m;
}

}  // namespace

// Every opcode fails until a family claims it.
void addFailures(OpMaps& m) {
    for (unsigned op = 0; op < 256; ++op) {
        setRow(m.one, op, failOpcode);
        setRow(m.two, op, failTwoByte);
    }
}

const OpMaps g_opMaps = build();

}  // namespace mh::x86
