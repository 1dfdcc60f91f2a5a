/*
 * Turns the translator's output into text lines that tests can compare, and drives the translator
 * around each test. decode runs the kit's reader over a frame's bytes with a Recorder as its sink,
 * which adds a line per command and notes a fault for a host range outside the memory it should
 * lie in. The fixture feeds commands and closes frames. The translator's state is global, so a
 * frame is open at all times between calls, and the fixture holds that frame's preamble until
 * endFrame hands it out.
 */
#include "gx_support.h"

#include <cstdio>

#include "runtime/core/boot.h"
#include "runtime/gx/fifo.h"

namespace gxtest {

std::string hex(const u8* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

std::string hex64(u64 v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
    return b;
}

std::string Decoded::text() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

namespace {

// Reads n bytes, at most four, with the highest first; the caller must know that the payload
// reaches that far.
u32 be(std::span<const u8> p, size_t at, int n) {
    u32 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[at + i];
    return v;
}
u64 be64(std::span<const u8> p, size_t at) { return u64{be(p, at, 4)} << 32 | be(p, at + 4, 4); }

// Keeps references only, so the Decoded and the blocks must outlive it.
class Recorder final : public aurora::gx::StreamSink {
public:
    Recorder(Decoded& d, const std::vector<rt::GxBlock>& blocks) : d_(d), blocks_(blocks) {}

    void cp(u8 reg, u32 value) override { line("CP %02X=%08X", reg, value); }
    void bp(u32 value) override { line("BP %08X", value); }
    void xf(u16 address, std::span<const u8> words) override {
        line("XF %04X %s", address, hex(words.data(), words.size()).c_str());
    }
    void indexedLoad(u8 op, u32 value) override { line("INDEXED %02X %08X", op, value); }
    void draw(u8 primitive, u8 vat, u16 count, std::span<const u8> v) override {
        line("DRAW %u fmt %u x%u %s", primitive, vat, count, hex(v.data(), v.size()).c_str());
    }
    void callList(u32 address, u32 size) override { line("CALL %08X %u", address, size); }
    void extension(u16 op, std::span<const u8> p) override {
        // Array snapshots: the op's offset from 0x10 is the array number, so 0x14 prints as ARRAY
        // 4. The payload is an eight-byte host address and a four-byte size.
        if (op >= 0x10 && op < 0x1C) {
            const u8* host = reinterpret_cast<const u8*>(be64(p, 0));
            const u32 size = be(p, 8, 4);
            // The bytes are read only if they lie in a block; a bad address becomes a fault and a
            // "?" instead of a stray read.
            if (!inBlock(host, size)) d_.faults.push_back("array outside the frame's blocks");
            return line("ARRAY %u %u %s", op - 0x10, size, inBlock(host, size) ? hex(host, size).c_str() : "?");
        }
        switch (op) {
            case 0x30: {
                const u32 w = be(p, 9, 4), h = be(p, 13, 4), fmt = be(p, 17, 4);
                // The size covers the mip levels too, so place can check the texture's full
                // extent.
                const u64 bytes = rt::gxTextureBytes(fmt, w, h, p[25]);
                return line("TEXTURE map %u %s %ux%u fmt %u palette %u mip %u", p[0],
                            place(be64(p, 1), bytes).c_str(), w, h, fmt, be(p, 21, 4), p[25]);
            }
            // A palette entry takes two bytes, hence the doubled count.
            case 0x31:
                return line("PALETTE %u %s fmt %u entries %u", p[0], place(be64(p, 1), u64{be(p, 13, 2)} * 2).c_str(),
                            be(p, 9, 4), be(p, 13, 2));
            case 0x35: return line("COPY FROM %u,%u %ux%u", be(p, 0, 4), be(p, 4, 4), be(p, 8, 4), be(p, 12, 4));
            case 0x36: return line("COPY SIZE %ux%u fmt %u half %u", be(p, 0, 4), be(p, 4, 4), be(p, 8, 4), p[12]);
            // Only the first byte of the copy's destination is checked.
            case 0x37: return line("COPY TO %s", place(be64(p, 0), 1).c_str());
            case 0x60: return line("PASS %u", p[0]);
            case 0x61: return line("WIDE %u", p[0]);
            default: return line("EXTENSION %04X", op);
        }
    }

private:
    template <typename... A>
    void line(const char* fmt, A... a) {
        // Longer lines are cut at 4095 characters, so for a big draw or array only the beginning
        // is compared.
        char b[4096];
        std::snprintf(b, sizeof b, fmt, a...);
        d_.lines.push_back(b);
    }
    // The range must fit inside a single block; one that runs from a block into another does not
    // count.
    bool inBlock(const u8* p, u32 size) const {
        for (const rt::GxBlock& b : blocks_)
            if (p >= b.bytes.get() && p + size <= b.bytes.get() + b.size) return true;
        return false;
    }
    // A host address inside guest memory as "guest:OFFSET" (its n bytes checked), else raw.
    std::string place(u64 address, u64 n) {
        const u8* p = reinterpret_cast<const u8*>(address);
        // Offsets keep the expected lines independent of where the host mapped guest memory. A
        // range that starts inside but runs past the end is a fault, yet still gets its line.
        if (p >= rt::g_mem && p < rt::g_mem + rt::kHostMemSize) {
            if (static_cast<u64>(p - rt::g_mem) + n > rt::kHostMemSize) d_.faults.push_back("reaches past guest memory");
            char b[24];
            std::snprintf(b, sizeof b, "guest:%07X", static_cast<u32>(p - rt::g_mem));
            return b;
        }
        return "host:" + hex64(address);
    }

    Decoded& d_;
    const std::vector<rt::GxBlock>& blocks_;
};

}  // namespace

Decoded decode(const Bytes& bytes, const std::vector<rt::GxBlock>& blocks, const Bytes& before) {
    Decoded d;
    // Both reads share this format: vertex sizes follow from it, so draws can be split correctly
    // only after the preamble has set it.
    aurora::gx::VertexFormat format;
    if (!before.empty()) {
        Decoded state;
        Recorder r(state, blocks);
        std::string error = aurora::gx::readStream(before, format, r);
        if (!error.empty()) d.faults.push_back("preamble: " + error);
        // The preamble's lines are dropped, but its faults still count.
        d.faults.insert(d.faults.end(), state.faults.begin(), state.faults.end());
    }
    Recorder r(d, blocks);
    std::string error = aurora::gx::readStream(bytes, format, r);
    if (!error.empty()) d.faults.push_back(error);
    return d;
}

void GxTest::SetUp() {
    // Guest memory as the runtime maps it, zeroed for each test.
    static u8* const memory = rt::mapGuestMemory();
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0, rt::kHostMemSize);
    rt::g_mem = memory;
    // Both halves of the CP FIFO base are global and could still hold what an earlier test set.
    rt::gxSetCpFifoBase(0x20, 0);
    rt::gxSetCpFifoBase(0x22, 0);
    rt::g_gxTextureHook = nullptr;
    // Closes whatever an earlier test left open and discards it, so the test begins in a fresh
    // frame with its preamble at hand.
    endFrame();
}

void GxTest::TearDown() { rt::g_gxTextureHook = nullptr; }

void pipeStore(u32 value, size_t size, u32 address) {
    if (size == 4) return rt::wr32(address, value);
    if (size == 2) return rt::wr16(address, value);
    if (size == 1) return rt::wr8(address, value);
    rt::gxFifoWrite(value, static_cast<int>(size));
}

void GxTest::feed(const Encoder& e, size_t chunk) {
    const Bytes& b = e.bytes;
    // The whole stream goes straight to the translator here, past the pipe.
    if (!chunk) return rt::gxTranslate(b.data(), b.size());
    for (size_t at = 0; at < b.size(); at += chunk) {
        size_t n = std::min(chunk, b.size() - at);
        u32 v = 0;
        // Packs the bytes as a big-endian store would: 61 4F 00 77 becomes 0x614F0077. v holds
        // four bytes, so chunk must not exceed 4; the last store may be shorter.
        for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
        pipeStore(v, n);
    }
}

rt::GxFrame GxTest::endFrame() {
    rt::GxFrame done;
    // This preamble came from opening the frame that now closes, so it must move out before the
    // next one replaces it.
    done.preamble = std::move(preamble);
    rt::gxCloseFrame(done);
    rt::GxFrame next;
    rt::gxOpenFrame(next);
    preamble = next.preamble;
    return done;
}

Bytes GxTest::output() {
    const Bytes& out = rt::gxPendingBytes();
    // The pass marker takes four bytes; a shorter stream gives an empty result.
    const size_t marker = 4;
    return out.size() >= marker ? Bytes(out.begin() + marker, out.end()) : Bytes{};
}

}  // namespace gxtest
