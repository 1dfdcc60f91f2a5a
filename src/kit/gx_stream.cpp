/*
 * Walks a command stream from front to back, passing each command to the sink once its full length
 * is known to be present. Vertex format registers are also kept in the caller's VertexFormat,
 * because a draw does not state its length in bytes: that comes from the format in force. The same
 * VertexFormat must therefore carry over between calls that continue one stream. Reading stops at
 * the first fault, when earlier commands have already reached the sink.
 */
#include "kit/gx_stream.h"

#include <cstdio>
#include <cstring>

namespace aurora::gx {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u8 kNop = 0x00, kLoadCp = 0x08, kLoadXf = 0x10, kCallList = 0x40, kInvalidateVertexCache = 0x48,
             kExtension = 0x50, kLoadBp = 0x61, kDrawFirst = 0x80;
// The VAT groups span eight registers each, the low three bits being the format index: 0x72 sets
// vatA[2].
constexpr u8 kCpVcdLo = 0x50, kCpVcdHi = 0x60, kCpVatA = 0x70, kCpVatB = 0x80, kCpVatC = 0x90;

u32 bits(u32 v, unsigned lo, unsigned n) { return (v >> lo) & ((1u << n) - 1); }
u32 be16(const u8* p) { return static_cast<u32>(p[0]) << 8 | p[1]; }
u32 be32(const u8* p) { return be16(p) << 16 | be16(p + 2); }

struct Extension {
    u16 op;
    int payload;
};
// Array bases 0x10-0x1B are handled apart: host address, size, flag.
constexpr Extension kExtensions[] = {
    {0x30, 1 + 8 + 4 + 4 + 4 + 4 + 1 + 4 + 4},   // texture
    {0x31, 1 + 8 + 4 + 2 + 4 + 4},               // palette
    {0x35, 16},                                   // copy source rectangle
    {0x36, 4 + 4 + 4 + 1},                        // copy destination size and format
    {0x37, 8},                                    // copy destination
    {0x60, 1},                                    // pass marker
    {0x61, 1},                                    // widescreen mode
};

std::string fault(const char* what, size_t at, u32 op) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (command %02X at byte %zu)", what, op, at);
    return text;
}

}  // namespace

// Draws of one format follow each other: the size is worked out again only when the format's
// registers changed since the last draw with that VAT index.
u32 vertexSize(const VertexFormat& f, unsigned vat) {
    // The key must hold every register vertexLayout reads for this format, or a stale size would
    // be returned. Comparing values lets different VertexFormat objects share a slot, and
    // thread_local avoids locking.
    struct Memo {
        u32 key[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
        u32 size = 0;
    };
    thread_local Memo memo[8];
    Memo& m = memo[vat & 7];
    const u32 key[5] = {f.vcdLo, f.vcdHi, f.vatA[vat & 7], f.vatB[vat & 7], f.vatC[vat & 7]};
    if (std::memcmp(key, m.key, sizeof key) != 0) {
        std::memcpy(m.key, key, sizeof key);
        m.size = vertexLayout(f, vat).size;
    }
    return m.size;
}

int extensionPayloadSize(u16 op) {
    // The twelve array bases share one 13-byte payload, so they need no table entries.
    if (op >= 0x10 && op < 0x10 + 12) return 8 + 4 + 1;
    for (const Extension& e : kExtensions)
        if (e.op == op) return e.payload;
    return -1;
}

std::string readStream(std::span<const u8> bytes, VertexFormat& f, StreamSink& sink) {
    const u8* p = bytes.data();
    const u64 n = bytes.size();
    u64 at = 0;
    // The sum is done in 64 bits, so a large draw cannot wrap round and pass the check.
    auto need = [&](u64 count) { return at + count <= n; };
    while (at < n) {
        const u8 op = p[at];
        if (op == kNop || op == kInvalidateVertexCache) {
            at += 1;
        } else if (op == kLoadCp) {
            if (!need(6)) return fault("truncated CP load", at, op);
            u8 reg = p[at + 1];
            u32 v = be32(p + at + 2);
            if (reg == kCpVcdLo) f.vcdLo = v;
            else if (reg == kCpVcdHi) f.vcdHi = v;
            else if ((reg & 0xF8) == kCpVatA) f.vatA[reg & 7] = v;
            else if ((reg & 0xF8) == kCpVatB) f.vatB[reg & 7] = v;
            else if ((reg & 0xF8) == kCpVatC) f.vatC[reg & 7] = v;
            sink.cp(reg, v);
            at += 6;
        } else if (op == kLoadXf) {
            if (!need(5)) return fault("truncated XF load", at, op);
            u32 header = be32(p + at + 1);
            // Four bits hold the word count less one, giving 1 to 16 words: header 0x000B1000
            // means 12 words at 0x1000, a command of 53 bytes.
            u64 words = u64{bits(header, 16, 16)} + 1;
            if (!need(5 + 4 * words)) return fault("truncated XF load", at, op);
            // The sink gets a view into the input, valid only as long as the caller's buffer.
            sink.xf(static_cast<u16>(header), bytes.subspan(at + 5, 4 * words));
            at += 5 + 4 * words;
        } else if (op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) {
            if (!need(5)) return fault("truncated indexed load", at, op);
            sink.indexedLoad(op, be32(p + at + 1));
            at += 5;
        } else if (op == kCallList) {
            if (!need(9)) return fault("truncated display-list call", at, op);
            // The list is not entered here; reading goes on after these nine bytes.
            sink.callList(be32(p + at + 1), be32(p + at + 5));
            at += 9;
        } else if (op == kExtension) {
            if (!need(3)) return fault("truncated extension command", at, op);
            u16 sub = static_cast<u16>(be16(p + at + 1));
            int size = extensionPayloadSize(sub);
            // Without a known payload size the next command cannot be found, so reading ends here.
            if (size < 0) return fault("unknown extension command", at, sub);
            if (!need(3 + static_cast<u64>(size))) return fault("truncated extension command", at, sub);
            sink.extension(sub, bytes.subspan(at + 3, static_cast<size_t>(size)));
            at += 3 + static_cast<u64>(size);
        } else if (op == kLoadBp) {
            if (!need(5)) return fault("truncated BP load", at, op);
            sink.bp(be32(p + at + 1));
            at += 5;
        } else if (op >= kDrawFirst) {
            if (!need(3)) return fault("truncated draw", at, op);
            u8 vat = op & 7;
            u16 count = static_cast<u16>(be16(p + at + 1));
            // Four vertices with only a direct three-float position take 4 * 12 = 48 bytes, so the
            // command spans 51.
            u64 size = u64{count} * vertexSize(f, vat);
            if (!need(3 + size)) return fault("truncated draw", at, op);
            // Opcode 0x9A splits into primitive 3 and format 2.
            sink.draw(static_cast<u8>((op >> 3) & 7), vat, count, bytes.subspan(at + 3, size));
            at += 3 + size;
        } else {
            return fault("unknown command", at, op);
        }
    }
    return {};
}

}  // namespace aurora::gx
