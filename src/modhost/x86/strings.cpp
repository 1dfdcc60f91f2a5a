// MOVS, CMPS, STOS, LODS, SCAS and their repeats. esi and edi are plain addresses (no segment
// base). A repeated MOVS or STOS works a page at a time where its pages are ordinary memory
// (mapped, or unmapped outside the windows), with exactly the results of element after
// element, so that a count near 4 G ends in seconds.
#include <algorithm>
#include <cstring>

#include "modhost/x86/ops.h"

namespace mh::x86 {

namespace {

u32 stepOf(const Cpu& c, unsigned size) { return c.df ? 0u - size : size; }
bool repeated(const Insn& i) { return i.rep || i.repne; }

// Whether the page of a is ordinary memory: mapped, or unmapped outside the windows (reads
// give zeros, writes are dropped).
bool ordinary(const Cpu& c, u32 a) {
    return c.memory->mapped(a) || !(inGameCube(a) || (inPcImage(a) && c.memory->foreign));
}

// How many elements from a on lie whole in its page, walking in the direction of DF; 0 when
// the page is not ordinary or the first element crosses its end.
u32 runInPage(const Cpu& c, u32 a, unsigned size) {
    const u32 offset = a & 0xFFF;
    if (!ordinary(c, a) || offset + size > kPageSize) return 0;
    return c.df ? offset / size + 1 : (kPageSize - offset) / size;
}

// The unmapped accesses of n elements from first on, as each element's access would count them.
void noteElements(void (*note)(u32, u64), u32 first, u32 n, u32 step) {
    const u32 logged = std::min<u32>(n, 20);
    for (u32 k = 0; k < logged; ++k) note(first + k * step, 1);
    if (n > logged) note(first + logged * step, n - logged);
}

// The host bytes of the lowest element of a run of n from a, or null for an unmapped page:
// read-only ones for a source, writable ones for a destination.
template <class Bytes>
Bytes* runStart(const Cpu& c, Bytes* page, u32 a, unsigned size, u32 n) {
    if (!page) return nullptr;
    return page + (a & 0xFFF) - (c.df ? (n - 1) * size : 0);
}
const u8* runSource(const Cpu& c, u32 a, unsigned size, u32 n) { return runStart(c, c.memory->pageOf(a), a, size, n); }
u8* runTarget(Cpu& c, u32 a, unsigned size, u32 n) { return runStart(c, c.memory->writablePage(a), a, size, n); }

// Copies n elements within ordinary pages, in the guest's order, then moves the pointers.
void movsRun(Cpu& c, unsigned size, u32 n) {
    const u32 step = stepOf(c, size), bytes = n * size;
    const u8* from = runSource(c, c.esi, size, n);
    u8* to = runTarget(c, c.edi, size, n);
    if (!from) noteElements(Memory::noteUnmappedRead, c.esi, n, step);
    if (!to) noteElements(Memory::noteUnmappedWrite, c.edi, n, step);
    if (to && !from) {
        std::memset(to, 0, bytes);
    } else if (to) {
        const auto f = reinterpret_cast<uintptr_t>(from), t = reinterpret_cast<uintptr_t>(to);
        if (t + bytes <= f || t >= f + bytes || (c.df ? t > f : t < f)) {
            std::memmove(to, from, bytes);   // no element reads what an earlier one wrote
        } else {
            // Overlapping so that later elements read earlier ones' bytes: element by element,
            // each read whole before it is written.
            const ptrdiff_t delta = c.df ? -ptrdiff_t(size) : ptrdiff_t(size);
            const u8* src = c.df ? from + bytes - size : from;
            u8* dst = c.df ? to + bytes - size : to;
            for (u32 k = 0; k < n; ++k, src += delta, dst += delta) {
                u8 element[4];
                std::memcpy(element, src, size);
                std::memcpy(dst, element, size);
            }
        }
    }
    c.esi += n * step;
    c.edi += n * step;
    c.ecx -= n;
}

void movs(Cpu& c, const Insn& i) {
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

void stos(Cpu& c, const Insn& i) {
    const unsigned size = i.size;
    const u32 step = stepOf(c, size), v = getReg(c, 0, size);
    if (!repeated(i)) {
        store(c, c.edi, size, v);
        c.edi += step;
        return;
    }
    while (c.ecx) {
        if (const u32 n = std::min(runInPage(c, c.edi, size), c.ecx)) {
            if (u8* to = runTarget(c, c.edi, size, n)) {
                if (size == 1) std::memset(to, static_cast<int>(v), n);
                else for (u32 k = 0; k < n; ++k) std::memcpy(to + k * size, &v, size);
            } else {
                noteElements(Memory::noteUnmappedWrite, c.edi, n, step);
            }
            c.edi += n * step;
            c.ecx -= n;
            continue;
        }
        --c.ecx;
        store(c, c.edi, size, v);
        c.edi += step;
    }
}

void lods(Cpu& c, const Insn& i) {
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
void compare(Cpu& c, const Insn& i) {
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
