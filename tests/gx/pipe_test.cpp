// The write-gather pipe as translated code writes it: guest stores of 1, 2 and 4 bytes at
// any of the pipe's addresses give the frame the whole stream gives; a command reaches the
// translator with the store that completes it; a display list started or ended inside a
// command, a frame end and the input buffer's growth and compaction keep every byte in order.
#include <algorithm>

#include "gx_support.h"
#include "runtime/core/mmio.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/state.h"

namespace gxtest {
namespace {

constexpr u32 kPipe = 0xCC008000;
constexpr u32 kVcdPosColour = 1u << 9 | 1u << 13;                 // direct xyz, direct colour 0
constexpr u32 kVatFloatRgba8 = 1u | 4u << 1 | 1u << 13 | 5u << 14;  // xyz float, RGBA8
constexpr size_t kVertexSize = 16;

Encoder& quads(Encoder& e, float x, unsigned vertices) {
    e.begin(aurora::gx::kQuads, 0, static_cast<u16>(vertices));
    for (unsigned i = 0; i < vertices; ++i) e.f32(x + static_cast<float>(i)).f32(1).f32(-2).u32(0xFF8040FF);
    return e;
}

// Stores to the pipe's constant address, as a game's GX code makes them: they append in place,
// and only one that begins or completes a command takes a call. Three bytes are two stores.
void constantStore(u32 v, size_t size) {
    if (size == 4) return rt::wr32(kPipe, v);
    if (size >= 2) rt::wr16(kPipe, v >> 8 * (size - 2));
    if (size != 2) rt::wr8(kPipe, v);
}

Encoder formatZero() {
    Encoder e;
    e.cp(0x50, kVcdPosColour).cp(0x60, 0).cp(0x70, kVatFloatRgba8);
    return e;
}

// The n bytes at at as one store's value, the first byte highest.
u32 storedValue(const Bytes& b, size_t at, size_t n) {
    u32 v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

// Stores the bytes with sizes and addresses taken in turn from the two lists.
void store(const Bytes& b, const std::vector<size_t>& sizes, const std::vector<u32>& addresses) {
    for (size_t at = 0, k = 0; at < b.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], b.size() - at);
        pipeStore(storedValue(b, at, n), n, addresses[k % addresses.size()]);
        at += n;
    }
}

class Pipe : public GxTest {
protected:
    void SetUp() override {
        GxTest::SetUp();
        // The GP and CPU FIFOs at one buffer, as the game sets them.
        setGp(0x00100000);
        setCpu(0x00100000);
    }
    void TearDown() override {
        rt::gxDropUnparsed();
        setGp(0);
        setCpu(0);
        GxTest::TearDown();
    }
    static void setGp(u32 base) {
        rt::wr16(0xCC000020, base & 0xFFFF);
        rt::wr16(0xCC000022, base >> 16);
    }
    static void setCpu(u32 base) { rt::wr32(0xCC00300C, base); }
    // The frame's commands after its pass marker and the widescreen mode of its first draw.
    static std::string drawn() {
        const std::string h = outputHex();
        return h.rfind(kWide3D, 0) == 0 ? h.substr(kWide3D.size()) : h;
    }
    // The commands' stream, and the frame it gives after each number of whole commands.
    struct Frames {
        Encoder all;
        std::vector<std::string> after{""};
        std::vector<size_t> ends;   // where each command ends in the stream
        // The frame once the stream's first n bytes are in.
        const std::string& once(size_t n) const {
            return after[static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), n) - ends.begin())];
        }
    };
    Frames framesOf(const std::vector<Encoder>& commands) {
        Frames f;
        for (const Encoder& c : commands) {
            f.all.bytes.insert(f.all.bytes.end(), c.bytes.begin(), c.bytes.end());
            f.ends.push_back(f.all.bytes.size());
            feed(f.all);
            f.after.push_back(drawn());
            endFrame();
        }
        return f;
    }
};

TEST_F(Pipe, StoresOfEverySizeAtEveryAddressGiveTheWholeStreamsFrame) {
    Encoder e = formatZero();
    e.nop().bp(0x4F, 0x00FF20).xf(0x1020, {1, 2, 3, 4, 5, 6, 7}).u8(0x48);
    quads(e, 1, 4);
    e.cp(0xB0, 12).bp(0x47, 0x1234);
    quads(e, 9, 8);
    e.nop().nop().nop();
    feed(e);
    const std::string whole = outputHex();
    endFrame();

    struct Row {
        const char* what;
        std::vector<size_t> sizes;
        std::vector<u32> addresses;
    } rows[] = {
        {"words", {4}, {kPipe}},
        {"half-words", {2}, {kPipe}},
        {"bytes", {1}, {kPipe}},
        {"mixed sizes", {1, 4, 2, 4, 4, 1, 2, 2}, {kPipe}},
        {"every pipe address and its mirrors", {4, 1, 2, 4, 2},
         {kPipe + 1, kPipe + 7, 0xCC018004, kPipe + 2, 0xCCFF8003, kPipe + 6}},
    };
    for (const Row& r : rows) {
        store(e.bytes, r.sizes, r.addresses);
        EXPECT_EQ(outputHex(), whole) << r.what;
        endFrame();
    }
}

TEST_F(Pipe, ACommandReachesTheTranslatorWithTheStoreThatCompletesIt) {
    feed(formatZero());
    endFrame();
    rt::hwWrite16(0x100E, 0);
    Encoder draw;
    quads(draw, 3, 4);   // bytes 0-66
    Encoder e = draw;
    e.bp(0x4F, 0x77).bp(0x48, 0xBEEF).nop().nop().nop();   // 67-71, 72-76, 77-79
    ASSERT_EQ(e.bytes.size(), 80u);
    const std::string drawHex = kWide3D + hex(draw.bytes), bp = "614F000077", token = "614800BEEF";
    for (size_t w = 0; w < 20; ++w) {
        const u8* p = e.bytes.data() + 4 * w;
        rt::wr32(kPipe, static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        const std::string expect = w < 16 ? "" : w == 16 ? drawHex : w < 19 ? drawHex + bp : drawHex + bp + token + "000000";
        EXPECT_EQ(outputHex(), expect) << "after word " << w;
        EXPECT_EQ(rt::hwRead16(0x100E), w < 19 ? 0 : 0xBEEF) << "after word " << w;
        // The vertex words append on their own once the header told the draw's size.
        if (w < 15) {
            EXPECT_NE(rt::gxPipe().wake, nullptr) << "after word " << w;
        }
    }
}

// Every kind of command, in stores of every size: after each store the frame holds exactly the
// commands its bytes completed, as the whole stream up to them gives it, whether the command
// began with the store (the pipe then sizes it itself) or before it.
TEST_F(Pipe, EveryKindOfCommandReachesTheTranslatorWithTheStoreThatCompletesIt) {
    feed(formatZero());
    endFrame();
    Encoder listed;
    listed.bp(0x4F, 0x0000AA);
    putBytes(0x00300000, listed.bytes);
    std::vector<Encoder> commands(12);
    commands[0].cp(0xB0, 12);
    commands[1].bp(0x4F, 0x00FF20);
    commands[2].xf(0x1020, {1, 2, 3});
    commands[3].nop();
    commands[4].indexedXf(0, 2, 0x0010, 4);
    commands[5].invalidateVertexCache();
    quads(commands[6], 1, 4);
    commands[7].callList(0x00300000, static_cast<u32>(listed.bytes.size()));
    commands[8].xf(0x1000, {7});
    commands[9].begin(aurora::gx::kQuads, 0, 0);   // no vertices: consumed and dropped
    commands[10].bp(0x47, 0x1234);
    quads(commands[11], 9, 4);
    const Frames frames = framesOf(commands);
    const Bytes& all = frames.all.bytes;
    // Through an address the compiler does not know (the stores' cold path) and through the
    // pipe's constant one.
    for (void (*storeOne)(u32, size_t) : {+[](u32 v, size_t n) { pipeStore(v, n); }, &constantStore})
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{4}, {2}, {1}, {1, 2, 4, 4, 2, 4, 1, 4, 4}}) {
            for (size_t at = 0, k = 0; at < all.size(); ++k) {
                const size_t n = std::min(sizes[k % sizes.size()], all.size() - at);
                storeOne(storedValue(all, at, n), n);
                at += n;
                ASSERT_EQ(drawn(), frames.once(at)) << sizes.size() << " sizes, " << at << " bytes stored";
            }
            endFrame();
        }
}

// The store that completes a command brings one, two or three bytes of the draw after it (three:
// its whole header, also of a draw without vertices, or of one whose vertex format the command
// before it changed): after each store the frame holds the commands it completed, as the whole
// stream gives them.
TEST_F(Pipe, ADrawBegunByTheStoreThatCompletesTheCommandBeforeItWaitsForItsVertices) {
    feed(formatZero());
    endFrame();
    auto command = [](auto put) {
        Encoder e;
        put(e);
        return e;
    };
    const Encoder nop = command([](Encoder& e) { e.nop(); });
    const std::vector<std::vector<Encoder>> befores = {
        {command([](Encoder& e) { e.xf(0x1000, {7}); })},          // 9 bytes: three of the draw come with its last store
        {command([](Encoder& e) { e.cp(0xB0, 12); })},             // 6 bytes: two
        {command([](Encoder& e) { e.bp(0x4F, 0x77); }), nop, nop},  // 7 bytes: one
        {nop, nop, nop, command([](Encoder& e) { e.cp(0x50, kVcdPosColour); })},   // three, the format anew
    };
    for (unsigned vertices : {4u, 0u})
        for (std::vector<Encoder> commands : befores) {
            commands.push_back(command([vertices](Encoder& e) {
                if (vertices) quads(e, 2, vertices);
                else e.begin(aurora::gx::kQuads, 0, 0);
            }));
            const Frames frames = framesOf(commands);
            const Bytes& all = frames.all.bytes;
            for (size_t at = 0; at < all.size(); at += 4) {
                const size_t n = std::min<size_t>(4, all.size() - at);
                constantStore(storedValue(all, at, n), n);
                ASSERT_EQ(drawn(), frames.once(at + n)) << frames.ends[commands.size() - 2] << " bytes before the draw, "
                                                        << vertices << " vertices, " << at + n << " bytes stored";
            }
            endFrame();
        }
}

TEST_F(Pipe, ADisplayListStartedAndEndedInsideACommandTakesOnlyItsOwnBytes) {
    feed(formatZero());
    endFrame();
    Encoder draw;
    quads(draw, 5, 4);
    Encoder listed;
    listed.bp(0x4F, 0x0000AA).nop().nop().nop();
    const u32 list = 0x00300000;
    struct Row {
        const char* what;
        void (*start)(u32 list);
        void (*end)();
    } rows[] = {
        {"the game points the CPU FIFO at the list", [](u32 l) { setCpu(l); }, [] { setCpu(0x00100000); }},
        {"the runtime sets the CPU FIFO base", [](u32 l) { rt::hwWrite16(0x300C, static_cast<u16>(l >> 16)); },
         [] { rt::hwWrite16(0x300C, 0x0010); }},
        {"the game moves the GP FIFO", [](u32) { setGp(0x00200000); }, [] { setGp(0x00100000); }},
    };
    // Through the stores' cold path, and through the pipe's constant address, where the stores
    // keep the pipe's position in a register between them: the list's start and end close and
    // move the pipe under them.
    for (const bool constant : {false, true})
        for (const Row& r : rows) {
            auto put = [constant](const Bytes& b, const std::vector<size_t>& sizes) {
                if (!constant) return store(b, sizes, {kPipe});
                for (size_t at = 0, k = 0; at < b.size(); ++k) {
                    const size_t n = std::min(sizes[k % sizes.size()], b.size() - at);
                    constantStore(storedValue(b, at, n), n);
                    at += n;
                }
            };
            rt::wr32(0xCC003014, list);          // the PI write pointer and FIFO end
            rt::wr32(0xCC003010, list + 0x100);
            std::memset(rt::g_mem + list, 0, 16);
            put(Bytes(draw.bytes.begin(), draw.bytes.begin() + 20), {4});
            r.start(list);
            put(listed.bytes, {4});
            r.end();
            put(Bytes(draw.bytes.begin() + 20, draw.bytes.end()), {4, 2, 1});
            EXPECT_EQ(outputHex(), kWide3D + hex(draw.bytes)) << r.what << (constant ? ", constant address" : "");
            EXPECT_EQ(hex(rt::g_mem + list, listed.bytes.size()), hex(listed.bytes)) << r.what;
            EXPECT_EQ(rt::rd32(0xCC003014), list + listed.bytes.size()) << r.what;
            endFrame();
        }
}

// The open pipe hands its bursts to the translator without the register path: the CP FIFO's
// registers (base, end, watermarks, distance, write and read pointers, breakpoint) and the PI
// FIFO's keep what the game wrote, in stores through the pipe's constant address and through
// its cold path, with commands split across stores of every size.
TEST_F(Pipe, TheFifoRegistersKeepWhatTheGameWroteUnderThePipesStores) {
    feed(formatZero());
    endFrame();
    Encoder e;
    e.bp(0x4F, 0x00FF20).xf(0x1020, {1, 2, 3}).nop().cp(0xB0, 12).invalidateVertexCache();
    quads(e, 1, 4);
    e.bp(0x47, 0x1234).nop().nop();
    feed(e);
    const std::string whole = outputHex();
    endFrame();
    std::vector<std::pair<u32, u16>> registers;
    for (u32 offset = 0x24; offset < 0x40; offset += 2)   // the CP FIFO past its base
        registers.push_back({0xCC000000 + offset, static_cast<u16>(0x1000 + offset)});
    registers.push_back({0xCC003010, 0x0010});   // PI FIFO end and write pointer
    registers.push_back({0xCC003012, 0x8000});
    registers.push_back({0xCC003014, 0x0010});
    registers.push_back({0xCC003016, 0x0040});
    for (const auto& [address, value] : registers) rt::wr16(address, value);
    for (void (*storeOne)(u32, size_t) : {+[](u32 v, size_t n) { pipeStore(v, n); }, &constantStore})
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{4}, {1, 2, 4, 4, 2, 4, 1, 4, 4}}) {
            for (size_t at = 0, k = 0; at < e.bytes.size(); ++k) {
                const size_t n = std::min(sizes[k % sizes.size()], e.bytes.size() - at);
                storeOne(storedValue(e.bytes, at, n), n);
                at += n;
            }
            EXPECT_EQ(outputHex(), whole) << sizes.size() << " sizes";
            endFrame();
            for (const auto& [address, value] : registers)
                EXPECT_EQ(rt::rd16(address), value) << std::hex << address << ", " << std::dec << sizes.size() << " sizes";
            EXPECT_EQ(rt::gxCpFifoBase(), 0x00100000u);
            EXPECT_EQ(rt::rd32(0xCC00300C), 0x00100000u);
        }
}

TEST_F(Pipe, ACommandCarriesOverAFrameEnd) {
    feed(formatZero());
    endFrame();
    Encoder draw;
    quads(draw, 2, 4);
    store(Bytes(draw.bytes.begin(), draw.bytes.begin() + 40), {4}, {kPipe});
    EXPECT_EQ(outputHex(), "");
    endFrame();
    store(Bytes(draw.bytes.begin() + 40, draw.bytes.end()), {4}, {kPipe});
    EXPECT_EQ(outputHex(), kWide3D + hex(draw.bytes));
}

// A draw far larger than the input buffer's first size, after more than the 16 KiB of
// parsed input that make the buffer move its unparsed tail to the front (where the pipe
// opens again, not at each hand-off).
TEST_F(Pipe, TheInputBufferGrowsAndCompactsUnderTheStores) {
    feed(formatZero());
    endFrame();
    Encoder e;
    for (u32 i = 0; i < 20000; ++i) e.bp(0x4F, i & 0xFFFFFF);
    quads(e, 1, 20000);
    e.bp(0x4F, 0x123456);
    feed(e);
    const std::string whole = outputHex();
    endFrame();
    store(e.bytes, {4, 4, 2, 4, 1}, {kPipe});
    EXPECT_EQ(outputHex(), whole);
}

// A megabyte of small commands, each handed to the translator by its last store: the input
// buffer is compacted under them, not grown with the stream.
TEST_F(Pipe, ALongStreamOfSmallCommandsKeepsTheInputBufferSmall) {
    Encoder e;
    for (u32 i = 0; i < 200000; ++i) e.bp(0x4F, i & 0xFFFFFF);
    const size_t before = rt::g_gxState.pending.size();   // as the tests before left it
    for (const std::vector<size_t>& sizes : {std::vector<size_t>{4}, {4, 1, 2, 4, 4}}) {
        store(e.bytes, sizes, {kPipe});
        EXPECT_EQ(rt::gxBpRegister(0x4F), 199999u) << sizes.size() << " sizes";
        EXPECT_EQ(rt::gxPendingBytes().size(), 4 + e.bytes.size()) << sizes.size() << " sizes";   // the pass marker and the loads
        EXPECT_LT(rt::g_gxState.pending.size(), before + e.bytes.size() / 4) << sizes.size() << " sizes";
        endFrame();
    }
}

// The stores of a long stream of small commands and draws write within the input buffer's
// first 32 KiB (a first-level data cache), where the parse after each hand-off reads them.
TEST_F(Pipe, TheStoresOfALongStreamStayNearTheInputBuffersStart) {
    feed(formatZero());
    endFrame();
    Encoder e;
    for (u32 i = 0; i < 4000; ++i) quads(e.bp(0x4F, i), static_cast<float>(i), 4);
    const Bytes& b = e.bytes;
    for (const std::vector<size_t>& sizes : {std::vector<size_t>{4}, {4, 1, 2, 4, 4}}) {
        size_t farthest = 0;
        for (size_t at = 0, k = 0; at < b.size(); ++k) {
            const size_t n = std::min(sizes[k % sizes.size()], b.size() - at);
            pipeStore(storedValue(b, at, n), n, kPipe);
            at += n;
            if (rt::gxPipe().wake) farthest = std::max(farthest, static_cast<size_t>(rt::gxPipe().at - rt::g_gxState.pending.data()));
        }
        EXPECT_GT(farthest, 0u) << sizes.size() << " sizes";   // the pipe was open
        EXPECT_LT(farthest, size_t{32} << 10) << sizes.size() << " sizes";
        EXPECT_EQ(rt::gxBpRegister(0x4F), 3999u) << sizes.size() << " sizes";
        endFrame();
    }
}

// A command whose hand-off leaves the frame less room than one store closes the pipe: the
// next store takes the closed pipe's checks, which cut the frame there.
TEST_F(Pipe, AHandOffThatBringsTheFrameToItsBoundClosesThePipe) {
    feed(formatZero());
    endFrame();
    constantStore(0x00, 1);   // a no-op opens the pipe, waiting for the next command
    ASSERT_NE(rt::gxPipe().wake, nullptr);
    std::vector<u8>& out = rt::gxPendingBytes();
    out.resize(rt::kGxFrameByteLimit - 8);
    constantStore(0x614F0000, 4);   // a BP load, parsed at its last byte's store
    constantStore(0x77, 1);
    EXPECT_EQ(out.size(), rt::kGxFrameByteLimit - 3);
    EXPECT_EQ(rt::gxBpRegister(0x4F), 0x77u);
    EXPECT_EQ(rt::gxPipe().wake, nullptr);
    testing::internal::CaptureStdout();
    constantStore(0x614F0000, 4);
    constantStore(0x11, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.size(), rt::kGxFrameByteLimit - 3);
    EXPECT_EQ(rt::gxBpRegister(0x4F), 0x77u);
    EXPECT_NE(log.find("more than 64 MiB of commands; the rest of the frame is dropped"), std::string::npos) << log;
    out.clear();
    rt::gxFifoFrameEnded();
}

}  // namespace
}  // namespace gxtest
