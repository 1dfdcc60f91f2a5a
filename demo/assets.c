/* The demo's assets from the disc: a PRS-packed GVR texture, unpacked and read here. */
#include "demo.h"

static u8 s_packed[0x2000] __attribute__((aligned(32)));
static u8 s_gvr[0x2000] __attribute__((aligned(32)));

typedef struct Bits {
    const u8* in;
    u32 size, at, control, left;
} Bits;

/* One control bit, least significant first; -1 past the input. */
static int nextBit(Bits* b) {
    if (!b->left) {
        if (b->at >= b->size) return -1;
        b->control = b->in[b->at++];
        b->left = 8;
    }
    const int bit = (int)(b->control & 1);
    b->control >>= 1, --b->left;
    return bit;
}

static int nextByte(Bits* b) { return b->at < b->size ? b->in[b->at++] : -1; }

/* PRS: a control bit 1 is a literal byte; 0 then 1 a long copy (13-bit distance with a 3-bit
   length or a length byte; a distance word of 0 ends the stream); 0 then 0 a short copy (2
   bits of length, a byte of distance). Returns the unpacked size, or -1. */
static int prsUnpack(const u8* in, u32 size, u8* out, u32 room) {
    Bits b = {in, size, 0, 0, 0};
    u32 n = 0;
    for (;;) {
        int bit = nextBit(&b);
        if (bit < 0) return -1;
        if (bit) {
            const int v = nextByte(&b);
            if (v < 0 || n >= room) return -1;
            out[n++] = (u8)v;
            continue;
        }
        u32 distance, length;
        if ((bit = nextBit(&b)) < 0) return -1;
        if (bit) {
            const int lo = nextByte(&b), hi = nextByte(&b);
            if (lo < 0 || hi < 0) return -1;
            const u32 word = (u32)(hi << 8 | lo);
            if (word == 0) return (int)n;
            distance = 8192 - (word >> 3);
            if (word & 7) {
                length = (word & 7) + 2;
            } else {
                const int extra = nextByte(&b);
                if (extra < 0) return -1;
                length = (u32)extra + 1;
            }
        } else {
            const int hi = nextBit(&b), lo = nextBit(&b), d = nextByte(&b);
            if (hi < 0 || lo < 0 || d < 0) return -1;
            length = (u32)(2 * hi + lo + 2);
            distance = 256 - (u32)d;
        }
        if (distance > n || n + length > room) return -1;
        for (u32 k = 0; k < length; ++k, ++n) out[n] = out[n - distance];
    }
}

static u32 be16(const u8* p) { return (u32)p[0] << 8 | p[1]; }
static u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

/* The first "GVRT" chunk: little-endian length of what follows it, the format at byte 11,
   big-endian width and height at 12 and 14, texels from 16. */
static int readGvr(const u8* gvr, u32 size, Texture* t) {
    for (u32 at = 0; at + 16 <= size; at += 4) {
        const u8* c = gvr + at;
        if (c[0] != 'G' || c[1] != 'V' || c[2] != 'R' || c[3] != 'T') continue;
        t->format = c[11];
        t->width = be16(c + 12);
        t->height = be16(c + 14);
        t->texels = c + 16;
        /* RGB565 is the one format the demo draws: 2 bytes a texel. */
        return t->format == 4 && t->width && t->height && le32(c + 4) >= 8 + 2 * t->width * t->height &&
               at + 16 + 2 * t->width * t->height <= size;
    }
    return 0;
}

int loadTexture(const char* path, Texture* texture) {
    const int packed = readDiscFile(path, s_packed, sizeof s_packed);
    if (packed < 0) return 0;
    const int size = prsUnpack(s_packed, (u32)packed, s_gvr, sizeof s_gvr);
    return size > 0 && readGvr(s_gvr, (u32)size, texture);
}
