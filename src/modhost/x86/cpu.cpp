#include "modhost/x86/cpu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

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

// A memory operand by its parts: base and index register (kNoRegister for none), the index's
// shift and the displacement. The segment base is the instruction's.
constexpr u8 kNoRegister = 8;
struct Address {
    u8 base = kNoRegister, index = kNoRegister, scale = 0;
    u32 disp = 0;
};

u32 effectiveAddress(const Cpu& c, const Address& a, u32 seg) {
    u32 ea = a.disp + seg;
    if (a.base != kNoRegister) ea += c.r[a.base];
    if (a.index != kNoRegister) ea += c.r[a.index] << a.scale;
    return ea;
}

// ModRM and SIB with 32-bit addressing.
const u8* decodeModrm(Insn& i, Address& a, const u8* p) {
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
    if (i.rm == 4) {
        const u32 sib = *p++;
        const u8 base = sib & 7, index = (sib >> 3) & 7;
        if (base == 5 && i.mod == 0) a.disp = disp32();
        else a.base = base;
        if (index != 4) a.index = index, a.scale = static_cast<u8>(sib >> 6);
    } else if (i.rm == 5 && i.mod == 0) {
        a.disp = disp32();
    } else {
        a.base = i.rm;
    }
    if (i.mod == 1) a.disp += static_cast<u32>(static_cast<s8>(*p++));
    else if (i.mod == 2) a.disp += disp32();
    return p;
}

// Instructions decoded before, by address. One is reused while its page keeps the code
// version it was decoded under, or, after a write to the page, while its bytes are the same
// (code that changes is decoded again). One table per host thread: guest threads each run on
// their own.
struct alignas(64) Decoded {   // one cache line
    u32 eip = kModReturn;
    u8 length = 0;          // bytes the step decoded, at most 16
    bool fs = false;        // 0x64 seen
    bool memory = false;    // the ModRM operand is memory
    Address address;
    u64 version = 1;        // no page's version: an empty slot matches nothing
    Handler run = nullptr;  // the row's handler for the operand size
    Insn insn{};            // as decoded; seg and ea are set at each run
};
// The bytes a decoded instruction was decoded from (masked to its length), apart from the
// records the step reads every time.
struct DecodedBytes {
    u64 bytes[2] = {}, mask[2] = {};
};
constexpr u32 kDecodedSlots = 4096;
struct DecodedTable {
    Decoded slots[kDecodedSlots];
    DecodedBytes bytes[kDecodedSlots];
};
thread_local std::unique_ptr<DecodedTable> t_decoded;

DecodedTable& decodedTable() {
    if (!t_decoded) [[unlikely]] t_decoded = std::make_unique<DecodedTable>();
    return *t_decoded;
}

bool sameBytes(const DecodedBytes& d, const u8* code) {
    u64 b[2];
    std::memcpy(b, code, sizeof b);
    return (((b[0] ^ d.bytes[0]) & d.mask[0]) | ((b[1] ^ d.bytes[1]) & d.mask[1])) == 0;
}

void remember(Decoded& d, DecodedBytes& bytes, u32 at, u64 version, const u8* code, u32 length, const Insn& i, bool fs,
              const Address& a, Handler run, bool memory) {
    d.eip = at;
    d.length = static_cast<u8>(length);
    d.fs = fs;
    d.memory = memory;
    d.address = a;
    d.version = version;
    d.run = run;
    d.insn = i;
    std::memcpy(bytes.bytes, code, sizeof bytes.bytes);
    bytes.mask[0] = length >= 8 ? ~u64{0} : (u64{1} << (8 * length)) - 1;
    bytes.mask[1] = length >= 16 ? ~u64{0} : length <= 8 ? 0 : (u64{1} << (8 * (length - 8))) - 1;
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

bool inNativeRange(u32 at) { return at >= kThunkStart || inPcImage(at) || inGameCube(at); }

// Decodes the instruction at eip (on the mapped page given) into i, sets eip past it and
// gives its handler; remembers it in d when it lies whole in the page and outside the native
// ranges (whose addresses run native code once the Foreign interface is set).
Handler decodeAt(Cpu& c, Insn& i, const u8* page, Decoded& d, DecodedBytes& bytes) {
    const u32 at = c.eip;
    u8 buffer[kCodeBytes];
    u32 unmappedFrom = 0, from = at;
    const bool inPage = (at & 0xFFF) <= kPageSize - kCodeBytes;
    const u8* base = inPage ? page + (at & 0xFFF) : codeBytes(*c.memory, at, buffer, unmappedFrom);
    const u8* p = base;
    i.start = at;
    i.seg = 0;
    i.o16 = i.rep = i.repne = false;
    bool fs = false, runOn = false;
    u32 op = *p++;
    while (const u8 kind = kPrefixes[op]) [[unlikely]] {
        if (kind == kFs) fs = true;
        else if (kind == kOperand16) i.o16 = true;
        else if (kind == kRepne) i.repne = true;
        else if (kind == kRep) i.rep = true;
        if (p - base >= kCodeBytes / 2) {   // prefixes run on
            from += static_cast<u32>(p - base);
            p = base = codeBytes(*c.memory, from, buffer, unmappedFrom);
            runOn = true;
        }
        op = *p++;
    }
    if (fs) i.seg = c.fsBase;
    i.op = static_cast<u8>(op);
    const OpRow* row = &g_opMaps.one[op];
    if (op == 0x0F) {
        i.op2 = *p++;
        row = &g_opMaps.two[i.op2];
    }
    i.size = row->size[i.o16];
    Address address;
    if (row->modrm) {
        p = decodeModrm(i, address, p);
        if (i.mod != 3) i.ea = effectiveAddress(c, address, i.seg);
    }
    const u32 immBytes = row->immBytes[i.o16];
    u32 imm;
    std::memcpy(&imm, p, 4);
    p += immBytes;
    i.imm = row->immSigned ? static_cast<u32>(static_cast<s8>(imm)) : imm & kImmMask[immBytes];
    const u32 length = static_cast<u32>(p - base);
    c.eip = from + length;
    if (unmappedFrom && c.eip - at > unmappedFrom - at) [[unlikely]] Memory::noteUnmappedRead(unmappedFrom);
    const Handler run = row->run[i.o16];
    if (inPage && !runOn && length <= 16 && !inNativeRange(at))
        remember(d, bytes, at, c.memory->keepCode(at), base, length, i, fs, address, run, row->modrm && i.mod != 3);
    return run;
}

[[noreturn]] void nothingAt(u32 at) {
    char text[64];
    std::snprintf(text, sizeof text, "jump to %08X, where nothing is", at);
    throw ModFault(text);
}

[[gnu::always_inline]] inline void execute(Cpu& c, Handler run, const Insn& i) {
    try {
        run(c, i);
    } catch (const Unimplemented& e) {
        rt::logPrintf("[modhost] unimplemented instruction: %s; %s\n", e.what(), c.dump().c_str());
        throw;
    }
}

[[gnu::always_inline]] inline void noteBranch(Cpu& c, u32 at) {
    if (at - c.lastEip > 15) c.branches[c.branchCount++ % 16] = at;   // backward moves wrap to large
    c.lastEip = at;
}

// The instruction remembered for eip, decoded before. Its record is the handler's operand:
// handlers never run guest code, so no other step changes the record while it runs.
[[gnu::always_inline]] inline void runDecoded(Cpu& c, Decoded& d, u32 at) {
    noteBranch(c, at);
    Insn& i = d.insn;
    if (d.fs) [[unlikely]] i.seg = c.fsBase;
    if (d.memory) i.ea = effectiveAddress(c, d.address, i.seg);
    c.eip = at + d.length;
    execute(c, d.run, i);
}

// A step whose instruction is not remembered under its page's version: native code, an
// unmapped page, an instruction whose page was written to since (reused when its bytes are
// the same) or one to decode.
[[gnu::noinline]] void stepSlow(Cpu& c, DecodedTable& table, u32 at) {
    if (inNativeRange(at)) [[unlikely]]
        if (c.memory->foreign && handOver(c, *c.memory->foreign, at)) return;
    const u8* page = c.memory->pageOf(at);
    if (!page) [[unlikely]] nothingAt(at);
    const u32 offset = at & 0xFFF, slot = at % kDecodedSlots;
    Decoded& d = table.slots[slot];
    if (d.eip == at && offset <= kPageSize - kCodeBytes && sameBytes(table.bytes[slot], page + offset)) {
        d.version = c.memory->keepCode(at);
        return runDecoded(c, d, at);
    }
    noteBranch(c, at);
    Insn i;
    const Handler run = decodeAt(c, i, page, d, table.bytes[slot]);
    execute(c, run, i);
}

// One step with the calling thread's table of decoded instructions.
[[gnu::always_inline]] inline void stepWith(Cpu& c, DecodedTable& table) {
    ++c.steps;
    const u32 at = c.eip;
    Decoded& d = table.slots[at % kDecodedSlots];
    if (d.eip == at && d.version == c.memory->codeVersion(at)) [[likely]] runDecoded(c, d, at);
    else stepSlow(c, table, at);
}

}  // namespace

void Cpu::step() { stepWith(*this, decodedTable()); }

// The step is inlined into the loop, which looks up the thread's table of decoded instructions once.
// Calls nest (a handler calling back into the mod, which calls a handler...) at most kMostCalls
// deep on a host thread, so no guest recursion can overflow the host's stack.
u32 Cpu::call(u32 target, std::span<const u32> arguments) {
    constexpr u32 kMostCalls = 256;
    thread_local u32 depth = 0;
    if (depth == kMostCalls) throw ModFault("calls back into the mod nest deeper than 256");
    struct Nesting {
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    } nesting;
    const u32 savedEip = eip, savedEsp = esp;
    for (size_t k = arguments.size(); k-- > 0;) push(*this, arguments[k]);
    push(*this, kModReturn);
    eip = target;
    DecodedTable& table = decodedTable();
    try {
        while (eip != kModReturn) {
            stepWith(*this, table);
            if ((steps & 0xFFFFF) == 0) [[unlikely]] {
                if (g_modYield) g_modYield();
                if (steps >= stepLimit) throw ModFault("runs forever");
            }
        }
        // A return marker below the frame is an outer call's: the code left its own frame.
        if (esp > savedEsp) throw ModFault("returned to a frame that is not its caller's");
    } catch (...) {   // the caller's stack and place stay as they were when the code is stopped
        esp = savedEsp;
        eip = savedEip;
        throw;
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
