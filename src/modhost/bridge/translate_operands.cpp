/*
 * Carries a changed function address or absolute memory operand of a PC instruction over to the
 * GameCube words that do the same work. functionPointer and memoryMoved run at translation time:
 * they look up what the new PC address names, refuse what they cannot map, and commit one hook for
 * each site that fits. The hooks run later in place of the game's instruction and return pc + 4 to
 * go on behind it. movedVariableHook works out the address and leaves the access itself to
 * movedVariableAccess.
 */
#include "modhost/bridge/translate_operands.h"

#include "modhost/bridge/run.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/bridge/translator.h"
#include "modhost/x86/host.h"
#include "modhost/x86/memory.h"
#include "modhost/x86/threads.h"

namespace mh {

namespace {

u32 primary(u32 word) { return word >> 26; }
u32 rD(u32 word) { return (word >> 21) & 31; }
u32 rA(u32 word) { return (word >> 16) & 31; }

// These are D-form loads and stores without update, from 32 (lwz) to 54 (stfd). The update forms,
// such as 33 (lwzu), also write rA, which movedVariableAccess does not do. The list has to match
// that function's switch, where an opcode without a case does nothing.
bool isPlainLoadOrStore(u32 word) {
    switch (primary(word)) {
    case 32: case 34: case 36: case 38: case 40: case 42: case 44: case 48: case 50: case 52: case 54: return true;
    default: return false;
    }
}

// The sites of an operand's GameCube instruction: the immediate's own when the map gives them.
const std::vector<InsnSite>& immediateSites(const InsnMap& e) { return e.imm.empty() ? e.sites : e.imm; }

}  // namespace

// gameCubeAddress may rebuild the GameCube-address map, which belongs to the guest lock.
u32 functionAddressHook::operator()(rt::Ctx& ctx, u32 pc) const {
    if (!function) {
        ctx.r[reg] = trampoline;
        return pc + 4;
    }
    const GameEntry entry(pc);
    if (!entry.held()) return rt::kHookRunOriginal;
    ctx.r[reg] = function->gameCubeAddress();
    return pc + 4;
}

u32 movedVariableHook::operator()(rt::Ctx& ctx, u32 pc) const {
    // As in any D-form access, an rA of 0 means the value zero and not r0, and the low 16 bits are
    // signed: 0xFFF8 is -8.
    const u32 base = rA(word) ? ctx.r[rA(word)] : 0;
    const u32 ea = base + static_cast<u32>(static_cast<s32>(static_cast<s16>(word)));
    // The offset keeps indexed accesses on the right element. With the old variable at PC
    // 0x700000, an operand of 0x700004, its place at 0x80400000 and a game access to 0x80400006,
    // it is 6 - 4 = 2, so the new address is used + 2. It stays 0 when the old variable is not
    // described or its place does not resolve.
    u32 offset = 0;
    if (oldVariable)
        if (const u32 p = resolvePlace(oldVariable->place)) offset = (ea - p) - (oldAddress - oldVariable->pc);
    const GameEntry entry(pc);
    if (!entry.held()) return rt::kHookRunOriginal;
    if (toModMemory) {
        movedVariableAccess(ctx, word, newAddress + offset, true);
    } else if (const u32 q = resolvePlace(newVariable->place)) {
        movedVariableAccess(ctx, word, q + (newAddress - newVariable->pc) + offset, false);
    }
    return pc + 4;
}

void movedVariableAccess(rt::Ctx& ctx, u32 word, u32 a, bool toModMemory) {
    Memory& m = host().memory;
    const auto rd32 = [&](u32 x) { return toModMemory ? m.rd32(x) : rt::rd32(x); };
    const auto wr32 = [&](u32 x, u32 v) { toModMemory ? m.wr32(x, v) : rt::wr32(x, v); };
    const auto rd16 = [&](u32 x) { return toModMemory ? m.rd16(x) : rt::rd16(x); };
    const u32 d = rD(word);
    switch (primary(word)) {
    case 32: ctx.r[d] = rd32(a); break;
    case 34: ctx.r[d] = toModMemory ? m.rd8(a) : rt::rd8(a); break;
    case 36: wr32(a, ctx.r[d]); break;
    case 38: toModMemory ? m.wr8(a, ctx.r[d] & 0xFF) : rt::wr8(a, ctx.r[d] & 0xFF); break;
    case 40: ctx.r[d] = rd16(a) & 0xFFFF; break;
    case 42: ctx.r[d] = static_cast<u32>(static_cast<s32>(static_cast<s16>(rd16(a)))); break;
    case 44: toModMemory ? m.wr16(a, ctx.r[d] & 0xFFFF) : rt::wr16(a, ctx.r[d] & 0xFFFF); break;
    // lfs fills both halves of the paired single; lfd below sets only the first.
    case 48: ctx.f[d] = ctx.ps1[d] = rt::flt(rd32(a)); break;
    case 50: {
        const u64 bits = toModMemory ? m.rd64(a) : u64{rt::rd32(a)} << 32 | rt::rd32(a + 4);
        ctx.f[d] = rt::dbl(bits);
        break;
    }
    case 52: wr32(a, rt::bits32(static_cast<float>(ctx.f[d]))); break;
    case 54: {
        const u64 bits = rt::bits64(ctx.f[d]);
        if (toModMemory) {
            m.wr64(a, bits);
        } else {
            rt::wr32(a, static_cast<u32>(bits >> 32));
            rt::wr32(a + 4, static_cast<u32>(bits));
        }
        break;
    }
    default: break;
    }
}

void Translator::functionPointer() {
    const FuncMap* signature = g_pcMap.funcAt(static_cast<u32>(oldInsn.imm));
    const u32 v = static_cast<u32>(newInsn.imm);
    const FuncMap* function = inPcImage(v) ? g_pcMap.funcAt(v) : nullptr;
    u32 trampoline = 0;
    if (!function) {
        if (!host().inModule(v)) {
            refuse("a function's address became something else than a function");
            return;
        }
        trampoline = trampolineFor(v, signature);
        if (!trampoline) {
            refuse("no trampoline left");
            return;
        }
    }
    // addi names its destination in rD, ori in rA (its rD field is the source), so ori r4, r3, x
    // gives register 4. The hook writes the whole address, so the source register's value no
    // longer matters.
    eachSite(immediateSites(entry), [&](const InsnSite& site, u32 address, u32 word) {
        if (site.kind != PlaceKind::plain || (primary(word) != 14 && primary(word) != 24))
            refuse("its GameCube place does not form the address (addi / ori)");
        else
            commit(site, address, functionAddressHook{primary(word) == 14 ? rD(word) : rA(word), function, trampoline});
    });
}

void Translator::memoryMoved() {
    const u32 oldAddress = static_cast<u32>(oldInsn.disp), newAddress = static_cast<u32>(newInsn.disp);
    // An address outside the PC image counts as mod memory and needs no map entry; one inside must
    // be described, because its GameCube address comes from the variable's place.
    const bool toModMemory = !inPcImage(newAddress);
    const DataMap* newVariable = toModMemory ? nullptr : g_pcMap.dataAt(newAddress);
    if (!toModMemory && !newVariable) {
        refuse("a variable's address became one of a PC variable the map does not describe");
        return;
    }
    const DataMap* oldVariable = g_pcMap.dataAt(oldAddress);
    eachSite(entry.sites, [&](const InsnSite& site, u32 address, u32 word) {
        if (site.kind != PlaceKind::plain || !isPlainLoadOrStore(word))
            refuse("its GameCube place is not a plain load or store");
        else
            commit(site, address, movedVariableHook{word, oldVariable, oldAddress, toModMemory, newAddress, newVariable});
    });
}

}  // namespace mh
