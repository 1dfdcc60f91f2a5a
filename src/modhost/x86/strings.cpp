// MOVS, CMPS, STOS, LODS, SCAS and their repeats. esi and edi are plain addresses (no segment
// base). A repeated MOVS or STOS works a page run at a time where its pages are ordinary
// memory, with exactly the results of element after element.
#include <algorithm>
#include <cstring>

#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

u32 stepOf(const Cpu& c, unsigned size) { return c.df ? 0u - size : size; }
bool repeated(const Insn& i) { return i.rep || i.repne; }

// How many elements from a on lie whole in its mapped page, walking in the direction of DF;
// 0 when the page is unmapped or the first element crosses its end.
u32 runInPage(const Cpu& c, u32 a, unsigned size) {
    if (!c.memory->mapped(a)) return 0;
    const u32 offset = a & 0xFFF;
    if (offset + size > kPageSize) return 0;
    return c.df ? offset / size + 1 : (kPageSize - offset) / size;
}

u8* hostAt(const Cpu& c, u32 a) { return c.memory->pageOf(a) + (a & 0xFFF); }

// Copies n elements within mapped pages, in the guest's order, then moves the pointers.
void movsRun(Cpu& c, unsigned size, u32 n) {
    u8* from = hostAt(c, c.esi);
    u8* to = hostAt(c, c.edi);
    const u32 bytes = n * size;
    const auto f = reinterpret_cast<uintptr_t>(from), t = reinterpret_cast<uintptr_t>(to);
    if (!c.df && (t <= f || t >= f + bytes)) {
        std::memmove(to, from, bytes);   // no element reads what an earlier one wrote
    } else {
        const ptrdiff_t step = c.df ? -ptrdiff_t(size) : ptrdiff_t(size);
        for (u32 k = 0; k < n; ++k, from += step, to += step) {
            u8 element[4];   // each element is read whole before it is written
            std::memcpy(element, from, size);
            std::memcpy(to, element, size);
        }
    }
    const u32 moved = c.df ? 0u - bytes : bytes;
    c.esi += moved;
    c.edi += moved;
    c.ecx -= n;
}

void movs(Cpu& c, Insn& i) {
    const unsigned size = i.size;
    const u32 step = stepOf(c, size);
    if (!repeated(i)) {
        store(c, c.edi, size, load(c, c.esi, size));
        c.esi += step;
        c.edi += step;
        return;
    }
    while (c.ecx) {
        if (const u32 n = std::min({runInPage(c, c.esi, size), runInPage(c, c.edi, size), c.ecx})) {
            movsRun(c, size, n);
            continue;
        }
        --c.ecx;
        store(c, c.edi, size, load(c, c.esi, size));
        c.esi += step;
        c.edi += step;
    }
}

void stos(Cpu& c, Insn& i) {
    const unsigned size = i.size;
    const u32 step = stepOf(c, size), v = getReg(c, 0, size);
    if (!repeated(i)) {
        store(c, c.edi, size, v);
        c.edi += step;
        return;
    }
    while (c.ecx) {
        if (const u32 n = std::min(runInPage(c, c.edi, size), c.ecx)) {
            u8* to = hostAt(c, c.edi);
            if (c.df) to -= (n - 1) * size;
            if (size == 1) std::memset(to, static_cast<int>(v), n);
            else for (u32 k = 0; k < n; ++k) std::memcpy(to + k * size, &v, size);
            c.edi += c.df ? 0u - n * size : n * size;
            c.ecx -= n;
            continue;
        }
        --c.ecx;
        store(c, c.edi, size, v);
        c.edi += step;
    }
}

void lods(Cpu& c, Insn& i) {
    const u32 step = stepOf(c, i.size);
    auto once = [&] {
        setReg(c, 0, i.size, load(c, c.esi, i.size));
        c.esi += step;
    };
    if (!repeated(i)) return once();
    while (c.ecx) {
        --c.ecx;
        once();
    }
}

// CMPS and SCAS: a repeat stops on ZF 0 with 0xF3, on ZF 1 with 0xF2 alone.
template <bool kCmps>
void compare(Cpu& c, Insn& i) {
    const unsigned size = i.size;
    const u32 step = stepOf(c, size);
    auto once = [&] {
        if (kCmps) {
            sub(c, load(c, c.esi, size), load(c, c.edi, size), 0, size);
            c.esi += step;
        } else {
            sub(c, getReg(c, 0, size), load(c, c.edi, size), 0, size);
        }
        c.edi += step;
    };
    if (!repeated(i)) return once();
    while (c.ecx) {
        --c.ecx;
        once();
        if (i.rep ? !c.zf : c.zf) return;
    }
}

}  // namespace

void addStrings(OpMaps& m) {
    setRow(m.one, 0xA4, movs, {kByte});
    setRow(m.one, 0xA5, movs, {kWord});
    setRow(m.one, 0xA6, compare<true>, {kByte});
    setRow(m.one, 0xA7, compare<true>, {kWord});
    setRow(m.one, 0xAA, stos, {kByte});
    setRow(m.one, 0xAB, stos, {kWord});
    setRow(m.one, 0xAC, lods, {kByte});
    setRow(m.one, 0xAD, lods, {kWord});
    setRow(m.one, 0xAE, compare<false>, {kByte});
    setRow(m.one, 0xAF, compare<false>, {kWord});
}

}  // namespace mh::x86
