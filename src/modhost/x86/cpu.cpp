#include "modhost/x86/cpu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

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

// Host bytes of the instruction stream are read from a copy that always holds this many:
// the page itself where that many remain in it, else a buffer. Prefixes beyond half of it
// start a new copy.
constexpr u32 kCodeBytes = 32;
constexpr u32 kImmMask[5] = {0, 0xFF, 0xFFFF, 0, 0xFFFFFFFF};

// The instruction bytes from a on. Bytes of an unmapped page read as zeros; unmappedFrom
// becomes its first address.
[[gnu::noinline]] const u8* codeBytes(const Memory& m, u32 a, u8 (&buffer)[kCodeBytes], u32& unmappedFrom) {
    const u32 offset = a & 0xFFF;
    const u8* page = m.pageOf(a);
    if (page && offset <= kPageSize - kCodeBytes) return page + offset;
    const u32 first = std::min(kPageSize - offset, kCodeBytes);
    if (page) std::memcpy(buffer, page + offset, first);
    else std::memset(buffer, 0, first), unmappedFrom = a;
    if (first < kCodeBytes) {
        if (const u8* next = m.pageOf(a + first)) std::memcpy(buffer + first, next, kCodeBytes - first);
        else std::memset(buffer + first, 0, kCodeBytes - first), unmappedFrom = unmappedFrom ? unmappedFrom : a + first;
    }
    return buffer;
}

// ModRM and SIB with 32-bit addressing; the effective address includes the segment base.
const u8* decodeModrm(const Cpu& c, Insn& i, const u8* p) {
    const u32 m = *p++;
    i.mod = static_cast<u8>(m >> 6);
    i.reg = (m >> 3) & 7;
    i.rm = m & 7;
    if (i.mod == 3) return p;
    const auto disp32 = [&p] {
        u32 v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    };
    u32 ea;
    if (i.rm == 4) {
        const u32 sib = *p++;
        const u32 base = sib & 7, index = (sib >> 3) & 7;
        ea = base == 5 && i.mod == 0 ? disp32() : c.r[base];
        if (index != 4) ea += c.r[index] << (sib >> 6);
    } else if (i.rm == 5 && i.mod == 0) {
        ea = disp32();
    } else {
        ea = c.r[i.rm];
    }
    if (i.mod == 1) ea += static_cast<u32>(static_cast<s8>(*p++));
    else if (i.mod == 2) ea += disp32();
    i.ea = ea + i.seg;
    return p;
}

// eip in the thunk area, the PC executable or the GameCube window: the native side runs.
// False for the return marker, which is no thunk.
bool handOver(Cpu& c, Foreign& f, u32 at) {
    if (at >= kThunkStart) {
        if (at >= kModReturn) return false;
        f.callThunk(c, (at - kThunkStart) >> 4);
    } else if (inPcImage(at)) {
        f.callPc(c, at);
    } else {
        f.callGameCube(c, at);
    }
    return true;
}

[[noreturn]] void nothingAt(u32 at) {
    char text[64];
    std::snprintf(text, sizeof text, "jump to %08X, where nothing is", at);
    throw ModFault(text);
}

}  // namespace

void Cpu::step() {
    ++steps;
    const u32 at = eip;
    if (at >= kThunkStart || inPcImage(at) || inGameCube(at)) [[unlikely]]
        if (memory->foreign && handOver(*this, *memory->foreign, at)) return;
    const u8* page = memory->pageOf(at);
    if (!page) [[unlikely]] nothingAt(at);
    if (at - lastEip > 15) branches[branchCount++ % 16] = at;   // backward moves wrap to large
    lastEip = at;

    u8 buffer[kCodeBytes];
    u32 unmappedFrom = 0, from = at;
    const u8* base = (at & 0xFFF) <= kPageSize - kCodeBytes ? page + (at & 0xFFF) : codeBytes(*memory, at, buffer, unmappedFrom);
    const u8* p = base;
    Insn i;
    i.start = at;
    i.seg = 0;
    i.o16 = i.rep = i.repne = false;
    u32 op = *p++;
    while (const u8 kind = kPrefixes[op]) [[unlikely]] {
        if (kind == kFs) i.seg = fsBase;
        else if (kind == kOperand16) i.o16 = true;
        else if (kind == kRepne) i.repne = true;
        else if (kind == kRep) i.rep = true;
        if (p - base >= kCodeBytes / 2) {   // prefixes run on
            from += static_cast<u32>(p - base);
            p = base = codeBytes(*memory, from, buffer, unmappedFrom);
        }
        op = *p++;
    }
    i.op = static_cast<u8>(op);
    const OpRow* row = &g_opMaps.one[op];
    if (op == 0x0F) {
        i.op2 = *p++;
        row = &g_opMaps.two[i.op2];
    }
    i.size = row->size[i.o16];
    if (row->modrm) p = decodeModrm(*this, i, p);
    const u32 immBytes = row->immBytes[i.o16];
    u32 imm;
    std::memcpy(&imm, p, 4);
    p += immBytes;
    i.imm = row->immSigned ? static_cast<u32>(static_cast<s8>(imm)) : imm & kImmMask[immBytes];
    i.next = p;
    eip = from + static_cast<u32>(p - base);
    if (unmappedFrom && eip - at > unmappedFrom - at) [[unlikely]] Memory::noteUnmappedRead(unmappedFrom);
    try {
        row->run[i.o16](*this, i);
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
