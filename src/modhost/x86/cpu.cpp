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

// Instructions are decoded once into blocks: runs of instructions one after the other from
// an address, within one page, ending after a jump, call or return. A block is run while each
// instruction falls through to the next and its page keeps the code version the block was
// decoded under; after a write to the page it is reused when its bytes are the same (code
// that changes is decoded again). One table per host thread: guest threads each run on
// their own.
struct Decoded {
    u8 length = 0;          // bytes of the instruction, at most 15
    bool fs = false;        // 0x64 seen
    bool memory = false;    // the ModRM operand is memory
    Address address;
    Handler run = nullptr;  // the row's handler for the operand size
    Insn insn{};            // as decoded; seg and ea are set at each run
};
constexpr u32 kBlockInsns = 16, kBlockSpan = 128;   // most instructions and bytes in a block
struct Block {
    u32 start = kModReturn;   // address of the first instruction
    u32 count = 0;            // instructions
    u32 span = 0;             // their bytes
    u64 version = 1;          // no page's version: an empty slot matches nothing
    Decoded insns[kBlockInsns];
};
// The bytes a block was decoded from, apart from the records the loop reads every time.
struct BlockBytes {
    u8 bytes[kBlockSpan];
};
constexpr u32 kBlocks = 1024;

}  // namespace

struct BlockTable {
    Block blocks[kBlocks];
    BlockBytes bytes[kBlocks];
};

namespace {

BlockTable& blockTable(Cpu& c) {
    if (!c.blocks) [[unlikely]] c.blocks = std::make_shared<BlockTable>();
    return *c.blocks;
}

u32 blockSlot(u32 at) { return (at ^ (at >> 10)) % kBlocks; }

// Takes the prefixes at p into i (at most kCodeBytes / 2 of them); gives how many there were.
u32 takePrefixes(const u8* p, Insn& i, bool& fs) {
    u32 n = 0;
    for (; n < kCodeBytes / 2; ++n) {
        const u8 kind = kPrefixes[p[n]];
        if (kind == kNotPrefix) break;
        if (kind == kFs) fs = true;
        else if (kind == kOperand16) i.o16 = true;
        else if (kind == kRepne) i.repne = true;
        else if (kind == kRep) i.rep = true;
    }
    return n;
}

// Decodes the opcode and its operands at p (kCodeBytes / 2 bytes or more there) into d, the
// prefixes already in d.insn; gives the bytes read and whether the row ends a block.
u32 takeOperation(const u8* p, Decoded& d, bool& ends) {
    Insn& i = d.insn;
    const u8* const first = p;
    const u32 op = *p++;
    i.op = static_cast<u8>(op);
    const OpRow* row = &g_opMaps.one[op];
    if (op == 0x0F) {
        i.op2 = *p++;
        row = &g_opMaps.two[i.op2];
    }
    i.size = row->size[i.o16];
    if (row->modrm) p = decodeModrm(i, d.address, p);
    d.memory = row->modrm && i.mod != 3;
    const u32 immBytes = row->immBytes[i.o16];
    u32 imm;
    std::memcpy(&imm, p, 4);
    p += immBytes;
    i.imm = row->immSigned ? static_cast<u32>(static_cast<s8>(imm)) : imm & kImmMask[immBytes];
    const bool reg = row->modrm && i.mod == 3;
    const GroupHandlers* group = reg && row->groupRegister[i.o16] ? row->groupRegister[i.o16] : row->group[i.o16];
    const Handler run = reg && row->runRegister[i.o16] ? row->runRegister[i.o16] : row->run[i.o16];
    d.run = group ? (*group)[i.reg] : run;
    ends = row->endsBlock;
    return static_cast<u32>(p - first);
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

// Runs one decoded instruction at `at`, eip already past it.
[[gnu::always_inline]] inline void runInsn(Cpu& c, Decoded& d) {
    Insn& i = d.insn;
    if (d.fs) [[unlikely]] i.seg = c.fsBase;
    if (d.memory) i.ea = effectiveAddress(c, d.address, i.seg);
    execute(c, d.run, i);
}

// Decodes and runs the one instruction at eip without keeping it: one that lies near its
// page's end or in the native ranges, or whose prefixes run on.
void stepUncached(Cpu& c) {
    const u32 at = c.eip;
    u8 buffer[kCodeBytes];
    u32 unmappedFrom = 0, from = at, n;
    const u8* base = codeBytes(*c.memory, at, buffer, unmappedFrom);
    Decoded d;
    Insn& i = d.insn;
    i.start = at;
    while ((n = takePrefixes(base, i, d.fs)) == kCodeBytes / 2) {   // prefixes run on
        from += n;
        base = codeBytes(*c.memory, from, buffer, unmappedFrom);
    }
    bool ends;
    const u32 length = from - at + n + takeOperation(base + n, d, ends);
    c.eip = at + length;
    if (unmappedFrom && length > unmappedFrom - at) [[unlikely]] Memory::noteUnmappedRead(unmappedFrom);
    runInsn(c, d);
}

// Decodes the block at `at` (on the mapped page given, whose offset leaves kCodeBytes in it):
// instructions while they lie whole in the page, away from its last kCodeBytes, up to one
// whose row ends blocks.
void decodeBlock(Block& b, BlockBytes& bytes, const u8* page, u32 at) {
    b.start = at;
    b.count = 0;
    b.version = 1;   // until the caller keeps it
    u32 offset = at & 0xFFF, span = 0;
    while (b.count < kBlockInsns && offset <= kPageSize - kCodeBytes) {
        const u8* p = page + offset;
        Decoded& d = b.insns[b.count];
        d = Decoded{};
        d.insn.start = at + span;
        const u32 n = takePrefixes(p, d.insn, d.fs);
        if (n == kCodeBytes / 2) break;
        bool ends;
        const u32 length = n + takeOperation(p + n, d, ends);
        if (length > 15 || span + length > kBlockSpan) break;
        d.length = static_cast<u8>(length);
        ++b.count;
        span += length;
        offset += length;
        if (ends) break;
    }
    b.span = span;
    std::memcpy(bytes.bytes, page + (at & 0xFFF), span);
}

// Runs the block's instructions from the first while each falls through to the next and the
// page keeps the block's version; only the first for a single step. eip is the block's start.
[[gnu::always_inline]] inline void runBlock(Cpu& c, Block& b, bool single) {
    const u64& version = c.memory->codeVersion(b.start);
    const u64 kept = b.version;
    Decoded* d = b.insns;
    Decoded* const end = d + (single ? 1 : b.count);
    u32 at = b.start;
    noteBranch(c, at);
    for (;;) {
        const u32 next = at + d->length;
        c.eip = next;
        runInsn(c, *d);
        if (++d == end || c.eip != next || version != kept) return;
        ++c.steps;
        c.lastEip = at = next;
    }
}

// A step whose block is not kept under its page's version: native code, an unmapped page, a
// block whose page was written to since (reused when its bytes are the same), one to decode
// or an instruction not kept.
[[gnu::noinline]] void enterSlow(Cpu& c, BlockTable& table, u32 at, bool single) {
    if (inNativeRange(at)) [[unlikely]] {
        if (c.memory->foreign && handOver(c, *c.memory->foreign, at)) return;
    }
    const u8* page = c.memory->pageOf(at);
    if (!page) [[unlikely]] nothingAt(at);
    const u32 offset = at & 0xFFF, slot = blockSlot(at);
    Block& b = table.blocks[slot];
    if (offset > kPageSize - kCodeBytes || inNativeRange(at)) {
        noteBranch(c, at);
        return stepUncached(c);
    }
    if (b.start != at || std::memcmp(table.bytes[slot].bytes, page + offset, b.span) != 0)
        decodeBlock(b, table.bytes[slot], page, at);
    if (b.count == 0) {
        noteBranch(c, at);
        return stepUncached(c);
    }
    b.version = c.memory->keepCode(at);
    runBlock(c, b, single);
}

// Runs from eip: the kept block there, else the slow way; one instruction for a single step.
[[gnu::always_inline]] inline void enter(Cpu& c, BlockTable& table, bool single) {
    ++c.steps;
    const u32 at = c.eip;
    Block& b = table.blocks[blockSlot(at)];
    if (b.start == at && b.version == c.memory->codeVersion(at)) [[likely]] runBlock(c, b, single);
    else enterSlow(c, table, at, single);
}

}  // namespace

void Cpu::step() { enter(*this, blockTable(*this), true); }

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
    BlockTable& table = blockTable(*this);
    try {
        while (eip != kModReturn) {
            const u64 before = steps;
            enter(*this, table, false);
            if ((before ^ steps) >> 20) [[unlikely]] {   // once every 0x100000 steps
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
