/* The SDK's module link, reduced to what the test modules use, as the programs carry it. */
#include "os_link.h"

typedef unsigned u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define RD32(p) (*(volatile u32*)(p))

/* Applies one relocation of the REL format at p with symbol value s. */
static void relocate(u8* p, u8 type, u32 s) {
    u32 at = (u32)p;
    switch (type) {
    case 1: *(u32*)p = s; break;
    case 3: case 4: *(u16*)p = (u16)s; break;
    case 5: *(u16*)p = (u16)(s >> 16); break;
    case 6: *(u16*)p = (u16)((s + 0x8000) >> 16); break;
    case 10: *(u32*)p = (*(u32*)p & 0xFC000003) | ((s - at) & 0x03FFFFFC); break;
    case 11: *(u32*)p = (*(u32*)p & 0xFFFF0003) | ((s - at) & 0xFFFC); break;
    }
}

/* The SDK's module link, reduced to what the test module uses: the header's table offsets
   become addresses, sections get their addresses (bss from the caller's area), and the
   relocation lists of the module itself and of main.dol are applied. Returns 1 when linked. */
__attribute__((noinline)) int OSLink(u8* module, u8* bss) {
    u32 base = (u32)module;
    u32 count = RD32(module + 12);
    *(u32*)(module + 16) += base;  /* section table */
    *(u32*)(module + 36) += base;  /* relocations */
    *(u32*)(module + 40) += base;  /* imports */
    u8* sections = (u8*)RD32(module + 16);
    u32 bssAt = (u32)bss;
    for (u32 i = 0; i < count; ++i) {
        u32 offset = RD32(sections + 8 * i), size = RD32(sections + 8 * i + 4);
        if (offset) *(u32*)(sections + 8 * i) = offset + base;
        else if (size) { *(u32*)(sections + 8 * i) = bssAt; bssAt += (size + 31) & ~31u; }
    }
    u8* imports = (u8*)RD32(module + 40);
    u32 importCount = RD32(module + 44) / 8;
    for (u32 k = 0; k < importCount; ++k) {
        u32 from = RD32(imports + 8 * k);
        *(u32*)(imports + 8 * k + 4) += base;
        u8* at = 0;
        for (u8* r = (u8*)RD32(imports + 8 * k + 4);; r += 8) {
            u16 delta = (u16)(r[0] << 8 | r[1]);
            u8 type = r[2], section = r[3];
            u32 addend = RD32(r + 4);
            if (type == 203) break;
            at += delta;
            if (type == 202) { at = (u8*)(RD32(sections + 8 * section) & ~1u); continue; }
            if (type == 201) continue;
            relocate(at, type, from == 0 ? addend : (RD32(sections + 8 * section) & ~1u) + addend);
        }
    }
    return 1;
}

RelEntry relProlog(const u8* module) {
    const u32 section = module[48], offset = RD32(module + 52);
    const u8* sections = (const u8*)RD32(module + 16);
    return (RelEntry)((RD32(sections + 8 * section) & ~1u) + offset);
}
