/*
 * Carries a mod's change to one PC instruction over to the PowerPC words that the map pairs with
 * it, by changing those words where they stand. The Translator methods cover a forced jump, a
 * removed instruction, a changed condition and a changed operand; they share oldInsn, newInsn and
 * entry, walk the sites with eachSite, and place a new word or refuse. Conditions of both
 * processors are compared as four-bit sets of compare outcomes: LT 1, GT 2, EQ 4, unordered 8. A
 * word whose condition, immediate or displacement disagrees with the old PC instruction is logged
 * and left alone.
 */
#include "modhost/bridge/translate_inplace.h"

#include <array>
#include <bit>

#include "modhost/bridge/translator.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kNop = 0x60000000;

u32 primary(u32 word) { return word >> 26; }
bool linked(u32 word) { return word & 1; }

struct IntegerCondition {
    // The outcomes on which the jump is taken: jbe has 5, LT or EQ. -1 marks jumps on flags that
    // have no such set.
    s32 outcomes;
    s32 signedness;
};
// By x86 condition code (the low four bits of the jump's opcode).
constexpr std::array<IntegerCondition, 16> kIntegerConditions{{
    {-1, kEitherSign}, {-1, kEitherSign},   // jo, jno
    {1, kUnsigned},    {6, kUnsigned},      // jb, jae
    {4, kEitherSign},  {3, kEitherSign},    // je, jne
    {5, kUnsigned},    {2, kUnsigned},      // jbe, ja
    {-1, kEitherSign}, {-1, kEitherSign},   // js, jns
    {-1, kEitherSign}, {-1, kEitherSign},   // jp, jnp
    {1, kSigned},      {6, kSigned},        // jl, jge
    {5, kSigned},      {2, kSigned},        // jle, jg
}};

// The x87 status bits (C0 0x01, C2 0x04, C3 0x40) a compare leaves, by outcome LT, GT, EQ, unordered.
constexpr std::array<u32, 4> kFpuStatus{0x01, 0x00, 0x40, 0x45};

struct BranchForm {
    s32 outcomes;
    // 12 branches when the CR bit is set, 4 when it is clear. Outcomes 0xE, everything but LT, is
    // therefore BO 4 on bit 0, a bge.
    u32 bo;
    u32 bit;   // LT 0, GT 1, EQ 2, SO 3
};
// In the order they are tried.
constexpr std::array<BranchForm, 8> kBranchForms{{
    {0xE, 4, 0}, {0x1, 12, 0}, {0xD, 4, 1}, {0x2, 12, 1}, {0xB, 4, 2}, {0x4, 12, 2}, {0x7, 4, 3}, {0x8, 12, 3},
}};

// The PowerPC forms whose immediate an operand change rewrites.
bool signedImmediateForm(u32 op) { return op == 7 || op == 8 || op == 11 || op == 12 || op == 13 || op == 14; }
bool unsignedImmediateForm(u32 op) { return op == 10 || op == 24 || op == 26 || op == 28; }
// The update forms are left out: they also write the new address to the base register, an effect
// that a nop would lose.
bool plainStoreForm(u32 op) { return op == 36 || op == 38 || op == 44 || op == 52 || op == 54; }
bool fitsSigned16(s64 v) { return v == static_cast<s16>(v); }

}  // namespace

// These are the forms of cmp and test, which write flags but no register or memory. Opcodes 0x80,
// 0x81, 0x83, 0xF6 and 0xF7 are shared with other operations, so there the reg field decides.
bool x86IsCompare(const X86Insn& i) {
    if (i.twoByte) return false;
    switch (i.opcode) {
    case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x84: case 0x85: case 0xA8: case 0xA9: return true;
    case 0x80: case 0x81: case 0x83: return i.hasModrm && i.reg == 7;
    case 0xF6: case 0xF7: return i.hasModrm && i.reg == 0;
    default: return false;
    }
}

bool x86IsPlainStore(const X86Insn& i) {
    if (!i.hasMemory) return false;
    if (i.twoByte) return i.opcode == 0x11;
    switch (i.opcode) {
    case 0x88: case 0x89: case 0xC6: case 0xC7: return true;
    // These x87 opcodes cover loads too; with a memory operand, reg 2 stores and reg 3 stores and
    // pops.
    case 0xD9: case 0xDB: case 0xDD: return i.reg == 2 || i.reg == 3;
    default: return false;
    }
}

s32 conditionOutcomes(s32 condition, s32 fpu, s32& signedness) {
    signedness = kEitherSign;
    if (condition < 0 || condition > 15) return -1;
    if (fpu < 0) {
        signedness = kIntegerConditions[condition].signedness;
        return kIntegerConditions[condition].outcomes;
    }
    // After a test of the x87 status byte only je, jne, jp and jnp are understood.
    if (condition != 4 && condition != 5 && condition != 10 && condition != 11) return -1;
    s32 set = 0;
    // Tries the four outcomes against the tested mask fpu. With mask 0x44 and jp, LT and GT leave
    // no bits and unordered leaves two, an even count, so the jump is taken; EQ leaves one and it
    // is not. The set is 0xB, not equal.
    for (u32 k = 0; k < 4; ++k) {
        const u32 bits = kFpuStatus[k] & static_cast<u32>(fpu);
        const bool taken = condition == 4    ? bits == 0
                           : condition == 5  ? bits != 0
                           : condition == 10 ? std::popcount(bits) % 2 == 0
                                             : std::popcount(bits) % 2 == 1;
        if (taken) set |= 1 << k;
    }
    return set;
}

s32 branchOutcomes(u32 word) {
    // Accepts a BO field that tests a CR bit and leaves CTR alone. 0x40820010 is a bne: its bit
    // number 2 gives 4, and as it branches on a clear bit the result is 15 ^ 4 = 0xB.
    if ((word & 0x02800000) != 0x00800000) return -1;
    const s32 bit = 1 << ((word >> 16) & 3);
    return word & 0x01000000 ? bit : 15 ^ bit;
}

// The result is 64 bits wide so that -1 cannot be mistaken for a word. Opcode, offset, low flag
// bits and CR field are kept. An integer compare is never unordered, so that outcome is ignored:
// beq 0x41820010 with outcomes 3 matches the form 0xB and becomes bne 0x40820010.
s64 branchForOutcomes(u32 word, s32 outcomes, bool integer) {
    const s32 care = integer ? 7 : 15;
    for (const BranchForm& f : kBranchForms)
        if (((outcomes ^ f.outcomes) & care) == 0)
            return (word & 0xFC00FFFF) | f.bo << 21 | (word & 0x001C0000) | f.bit << 16;
    return -1;
}

void Translator::jumpForced(bool taken) {
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        // With entry.inv the game's branch is taken when the PC jump is not, so taken equal to inv
        // means that it must not branch, hence a nop. Otherwise BO becomes 20, branch always:
        // 0x41820010 turns into 0x42820010.
        if (primary(word) != 16 || linked(word) || site.kind != PlaceKind::plain)
            refuse("its GameCube place is not a conditional branch");
        else
            placeWord(site, address, taken == entry.inv ? kNop : (word & 0x401FFFFE) | 0x02800000);
    });
}

void Translator::instructionRemoved() {
    // A removed compare ends here, with no word placed and no refusal.
    if (x86IsCompare(oldInsn)) return;
    const bool call = oldInsn.kind == kX86Call;
    if (!call && !x86IsPlainStore(oldInsn)) {
        refuse("an instruction other than a store, call or compare was removed");
        return;
    }
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        // A call must stand at a bl and a store at a store without update, so that the nop drops
        // just that effect.
        const bool accepted = site.kind == PlaceKind::plain &&
                              (call ? primary(word) == 18 && linked(word) : plainStoreForm(primary(word)));
        if (!accepted) refuse(call ? "its GameCube place is not a bl" : "its GameCube place is not a plain store");
        else placeWord(site, address, kNop);
    });
}

void Translator::conditionChanged() {
    s32 oldSign, newSign;
    const s32 before = conditionOutcomes(static_cast<s32>(oldInsn.cond), entry.fpu, oldSign);
    const s32 after = conditionOutcomes(static_cast<s32>(newInsn.cond), entry.fpu, newSign);
    if (before < 0 || after < 0) {
        refuse("a jump condition this does not know");
        return;
    }
    // On PowerPC the signedness lies in the compare instruction, not in the branch, so a new
    // branch word could not express this change.
    if (oldSign && newSign && oldSign != newSign) {
        refuse("a signed compare became unsigned (or back)");
        return;
    }
    const bool integer = entry.fpu < 0;
    const s32 care = integer ? 7 : 15;
    // Turns the PC jump's outcomes into those of the game's branch. With inv, jl changed to jle
    // gives expected 0xE and wanted 0xA; for an integer compare 0xA matches GT, so bge becomes
    // bgt.
    const s32 expected = entry.inv ? ~before & 15 : before;
    const s32 wanted = entry.inv ? ~after & 15 : after;
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        const s32 tested = branchOutcomes(word);
        if (primary(word) != 16 || site.kind != PlaceKind::plain || tested < 0) {
            refuse("its GameCube place is not a conditional branch");
        } else if ((expected ^ tested) & care) {
            // The word does not test what the map claims, so the pairing itself is in doubt and
            // the word stays as it is.
            rt::logPrintf("[modhost] PC %08X: GameCube branch %08X tests %X, pcmap.txt says %X - entry wrong?\n", entry.pc,
                          address, tested, expected);
        } else if (const s64 w = branchForOutcomes(word, wanted, integer); w < 0) {
            // A floating-point LT or EQ, set 5, ends here: no single CR bit gives it.
            refuse("the new condition needs more than one condition bit");
        } else {
            placeWord(site, address, static_cast<u32>(w));
        }
    });
}

void Translator::operandChanged() {
    const bool immediate = newInsn.immSize != 0 && newInsn.imm != oldInsn.imm;
    const bool memory = newInsn.hasMemory != oldInsn.hasMemory || newInsn.base != oldInsn.base ||
                        newInsn.index != oldInsn.index || newInsn.scale != oldInsn.scale || newInsn.disp != oldInsn.disp;
    if (immediate && memory) {
        refuse("both its immediate and its memory operand changed");
        return;
    }
    if (!immediate && !memory) {
        // Other differences in encoding alone pass without a word being changed.
        if (newInsn.mod != oldInsn.mod || newInsn.rm != oldInsn.rm) refuse("a register operand changed");
        return;
    }
    // A four-byte immediate for which the map has a function is treated as a function pointer, not
    // as a number.
    if (immediate && oldInsn.immSize == 4 && g_pcMap.funcAt(static_cast<u32>(oldInsn.imm))) {
        functionPointer();
        return;
    }
    // Both operands are absolute addresses, with no base register whose displacement could be
    // rewritten below.
    if (memory && oldInsn.hasMemory && newInsn.hasMemory && oldInsn.base < 0 && oldInsn.index < 0 && newInsn.base < 0 &&
        newInsn.index < 0) {
        memoryMoved();
        return;
    }
    // An edge has no instruction to rewrite: refused whether its place resolves or not.
    const auto edgesRefused = [&](const std::vector<InsnSite>& sites) {
        std::vector<InsnSite> plain;
        for (const InsnSite& s : sites) {
            if (s.kind == PlaceKind::plain) plain.push_back(s);
            else refuse("an operand change needs a GameCube instruction, not an edge");
        }
        return plain;
    };
    if (immediate) {
        const s32 was = x86Immediate(oldInsn), v = x86Immediate(newInsn);
        // The entry's imm list, when it is not empty, takes the place of its general sites.
        eachSite(edgesRefused(entry.imm.empty() ? entry.sites : entry.imm), [&](const InsnSite& site, u32 address, u32 word) {
            const u32 op = primary(word);
            const bool isSigned = signedImmediateForm(op);
            if (!isSigned && !unsignedImmediateForm(op)) {
                refuse("its GameCube place has no immediate");
                return;
            }
            // The low half 0xFFFF reads as -1 in the signed forms and as 65535 in the others; the
            // old PC immediate must equal that reading.
            const s32 current = isSigned ? static_cast<s16>(word) : static_cast<s32>(word & 0xFFFF);
            if (current != was) {
                rt::logPrintf("[modhost] PC %08X: GameCube %08X has immediate %d, the PC instruction %d - entry wrong?\n",
                              entry.pc, address, current, was);
                return;
            }
            // 40000 fits an ori but not an addi, whose limit is 32767.
            if (isSigned ? !fitsSigned16(v) : v < 0 || v > 0xFFFF) {
                refuse("the new immediate does not fit the GameCube instruction");
                return;
            }
            placeWord(site, address, (word & 0xFFFF0000) | (static_cast<u32>(v) & 0xFFFF));
        });
        return;
    }
    eachSite(edgesRefused(entry.sites), [&](const InsnSite& site, u32 address, u32 word) {
        const u32 op = primary(word);
        if (op < 32 || op > 55) {
            refuse("its GameCube place is not a load or store");
            return;
        }
        if (newInsn.index >= 0) {
            refuse("the new memory operand has an index register");
            return;
        }
        u32 ra = (word >> 16) & 31;
        // With an unchanged base the word must still hold the old displacement. With a new base
        // that comparison is not made; instead the entry's regs must map the base to one of r0 to
        // r31, since an FPR cannot address memory.
        if (newInsn.base == oldInsn.base) {
            const s32 current = static_cast<s16>(word);
            if (current != oldInsn.disp) {
                rt::logPrintf("[modhost] PC %08X: GameCube %08X has displacement %d, the PC instruction %d - entry wrong?\n",
                              entry.pc, address, current, oldInsn.disp);
                return;
            }
        } else {
            const auto mapped = newInsn.base < 0 ? entry.regs.end() : entry.regs.find(newInsn.base);
            if (mapped == entry.regs.end() || mapped->second < 0 || mapped->second >= 32) {
                refuse("the new memory operand's base register has no GameCube register (regs= in pcmap.txt)");
                return;
            }
            ra = static_cast<u32>(mapped->second);
        }
        if (!fitsSigned16(newInsn.disp)) {
            refuse("the new displacement does not fit the GameCube instruction");
            return;
        }
        // Opcode and data register are kept, base and displacement replaced: lwz r3, 8(r4), the
        // word 0x80640008, becomes 0x8065000C for base r5 and displacement 12.
        placeWord(site, address, (word & 0xFFE00000) | ra << 16 | (static_cast<u32>(newInsn.disp) & 0xFFFF));
    });
}

}  // namespace mh
