#include "modhost/x86/cpu.h"

#include <array>
#include <cstdio>

#include "modhost/x86/ops.h"
#include "runtime/core/log.h"

namespace mh {

using namespace x86;

void (*g_modYield)() = nullptr;

namespace {

// Prefix bytes: segment overrides and LOCK do nothing; 0x64 takes fs's base.
enum : u8 { kNotPrefix, kNoEffect, kFs, kOperand16, kRepne, kRep };

constexpr auto kPrefixes = [] {
    std::array<u8, 256> t{};
    for (u8 p : {0x26, 0x2E, 0x36, 0x3E, 0x65, 0xF0}) t[p] = kNoEffect;
    t[0x64] = kFs;
    t[0x66] = kOperand16;
    t[0xF2] = kRepne;
    t[0xF3] = kRep;
    return t;
}();

// ModRM and SIB with 32-bit addressing; the effective address includes the segment base.
void decodeModrm(Cpu& c, Insn& i) {
    const u32 m = fetch8(c);
    i.mod = static_cast<u8>(m >> 6);
    i.reg = (m >> 3) & 7;
    i.rm = m & 7;
    if (i.mod == 3) return;
    u32 ea;
    if (i.rm == 4) {
        const u32 sib = fetch8(c);
        const u32 base = sib & 7, index = (sib >> 3) & 7;
        ea = base == 5 && i.mod == 0 ? fetch32(c) : c.r[base];
        if (index != 4) ea += c.r[index] << (sib >> 6);
    } else if (i.rm == 5 && i.mod == 0) {
        ea = fetch32(c);
    } else {
        ea = c.r[i.rm];
    }
    if (i.mod == 1) ea += static_cast<u32>(static_cast<s8>(fetch8(c)));
    else if (i.mod == 2) ea += fetch32(c);
    i.ea = ea + i.seg;
}

u32 fetchImm(Cpu& c, Imm imm, unsigned size) {
    switch (imm) {
    case kIb: return fetch8(c);
    case kIbs: return static_cast<u32>(static_cast<s8>(fetch8(c)));
    case kIw: return fetch16(c);
    case kIz: return size == 2 ? fetch16(c) : fetch32(c);
    case kId: return fetch32(c);
    default: return 0;
    }
}

}  // namespace

void Cpu::step() {
    ++steps;
    const u32 at = eip;
    if (Foreign* f = memory->foreign) {
        if (at >= kThunkStart) {
            if (at < kModReturn) return f->callThunk(*this, (at - kThunkStart) >> 4);
        } else if (inPcImage(at)) {
            return f->callPc(*this, at);
        } else if (inGameCube(at)) {
            return f->callGameCube(*this, at);
        }
    }
    if (!memory->mapped(at)) {
        char text[64];
        std::snprintf(text, sizeof text, "jump to %08X, where nothing is", at);
        throw ModFault(text);
    }
    if (at < lastEip || at - lastEip > 15) branches[branchCount++ % 16] = at;
    lastEip = at;

    Insn i;
    i.start = at;
    i.seg = 0;
    i.o16 = i.rep = i.repne = false;
    u32 op;
    for (;;) {
        op = fetch8(*this);
        const u8 kind = kPrefixes[op];
        if (kind == kNotPrefix) break;
        if (kind == kFs) i.seg = fsBase;
        else if (kind == kOperand16) i.o16 = true;
        else if (kind == kRepne) i.repne = true;
        else if (kind == kRep) i.rep = true;
    }
    i.op = static_cast<u8>(op);
    const OpRow* row = &g_opMaps.one[op];
    if (op == 0x0F) {
        i.op2 = static_cast<u8>(fetch8(*this));
        row = &g_opMaps.two[i.op2];
    }
    const Form form = row->form;
    i.size = form.width == kByte ? 1 : form.width == kDword || !i.o16 ? 4 : 2;
    if (form.modrm) decodeModrm(*this, i);
    i.imm = fetchImm(*this, form.imm, i.size);
    try {
        row->run(*this, i);
    } catch (const Unimplemented& e) {
        rt::logPrintf("[modhost] unimplemented instruction: %s; %s\n", e.what(), dump().c_str());
        throw;
    }
}

u32 Cpu::call(u32 target, std::span<const u32> arguments) {
    const u32 savedEip = eip, savedEsp = esp;
    for (size_t k = arguments.size(); k-- > 0;) push(*this, arguments[k]);
    push(*this, kModReturn);
    eip = target;
    while (eip != kModReturn) {
        step();
        if ((steps & 0xFFFFF) == 0 && g_modYield) g_modYield();
    }
    esp = savedEsp;
    eip = savedEip;
    return eax;
}

u32 Cpu::packFlags() const {
    return 0x202 | cf | pf << 2 | af << 4 | zf << 6 | sf << 7 | df << 10 | of << 11;
}

void Cpu::unpackFlags(u32 v) {
    cf = v & 1;
    pf = (v >> 2) & 1;
    af = (v >> 4) & 1;
    zf = (v >> 6) & 1;
    sf = (v >> 7) & 1;
    df = (v >> 10) & 1;
    of = (v >> 11) & 1;
}

std::string Cpu::dump() const {
    char text[256];
    int n = std::snprintf(text, sizeof text, "eip %08X eax %08X ecx %08X edx %08X ebx %08X esp %08X ebp %08X esi %08X edi %08X; came from",
                          eip, eax, ecx, edx, ebx, esp, ebp, esi, edi);
    for (u32 k = 1; k <= 8; ++k)
        n += std::snprintf(text + n, sizeof text - n, " %08X", branches[(branchCount - k) % 16]);
    return text;
}

void Cpu::unimplemented(u32 eip, u32 opcode, const char* name) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at %08X (op %02X)", name, eip, opcode);
    throw Unimplemented(text);
}

}  // namespace mh
