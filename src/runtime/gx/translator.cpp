#include "runtime/gx/translator.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/diag/gx_timing.h"
#include "runtime/gx/arrays.h"
#include "runtime/gx/fifo.h"
#include "runtime/gx/records.h"
#include "runtime/gx/state.h"
#include "runtime/gx/textures.h"
#include "runtime/gx/wide.h"

namespace rt {

namespace {

constexpr size_t kCompactAfter = 16384;
// Input bytes the pipe's stores can append before one of them goes through gxFifoWrite to
// grow the buffer.
constexpr size_t kPipeRoom = 4096;
constexpr int kMaxListDepth = 4;
// Display-list bytes one frame may expand: a list that calls itself or fans out cannot make
// the translator run for ever.
constexpr u64 kListBytesPerFrame = u64{64} << 20;
constexpr size_t kLargeFrameBytes = 0x200000;

constexpr u32 kIrqPeToken = 18, kIrqPeFinish = 19;
constexpr u32 kPeStatus = 0x100A, kPeToken = 0x100E;

enum : u8 { kNop = 0x00, kLoadCp = 0x08, kLoadXf = 0x10, kCallList = 0x40, kInvalidateVertexCache = 0x48,
            kLoadBp = 0x61, kDrawFirst = 0x80, kDrawEnd = 0xC0 };

// Logged at most this often per run.
u32 s_unknownLogs = 0, s_noBaseLogs = 0, s_listLogs = 0;

// Whether parses are timed (ZPR_GX_TIMING), read once at start-up: a parse runs at most pipe
// writes, and a test of a guard each time costs them.
const bool s_parseTiming = gxTimingOn();

// ZPR_SKIP_DRAWS: draw indices of each frame that are dropped, sorted.
[[gnu::always_inline]] inline const std::vector<u32>& skippedDraws() {
    static const std::vector<u32> list = [] {
        std::vector<u32> v;
        const char* p = platform::getEnv("ZPR_SKIP_DRAWS");
        while (p && *p >= '0' && *p <= '9') {
            char* end;
            v.push_back(static_cast<u32>(std::strtoul(p, &end, 10)));
            p = *end == ',' ? end + 1 : nullptr;
        }
        std::sort(v.begin(), v.end());
        return v;
    }();
    return list;
}

u32 minimumVertices(u8 op) {
    if (op < 0x90) return 4;    // quads
    if (op >= 0xB8) return 1;   // points
    if (op >= 0xA8) return 2;   // lines and line strips
    return 3;
}

// The image base registers of maps 0-3 (0x94-0x97) and 4-7 (0xB4-0xB7).
bool isTextureBase(u32 reg) { return (reg & 0xDC) == 0x94; }
unsigned textureBaseMap(u32 reg) { return reg < 0xB4 ? reg - 0x94 : reg - 0xB4 + 4; }

void callList(u32 address, u32 size, int depth) {
    GxState& s = g_gxState;
    const u32 start = address & kHostMemMask;
    const u64 bytes = std::min<u64>(size, kHostMemSize - start);
    if (bytes > s.listBytesLeft) {
        if (gxLogAllowed(s_listLogs, 8))
            logPrintf("[gx] display list %08X (%u bytes) dropped: the frame expanded %llu MiB of lists\n", address,
                      size, static_cast<unsigned long long>(kListBytesPerFrame >> 20));
        return;
    }
    s.listBytesLeft -= bytes;
    const u32 outer = s.displayList;
    s.displayList = address;
    gxParseRun(g_mem + start, bytes, depth + 1);
    s.displayList = outer;
}

// An incomplete command of at least `total` bytes: at the top level the input is not parsed
// again before that many arrived (lists in guest memory are always complete).
size_t incomplete(size_t total, int depth) {
    if (depth == 0) g_gxState.need = total;
    return 0;
}

[[gnu::always_inline]] inline size_t xfLoad(const u8* p, size_t n, int depth) {
    // The count (bytes 1-2) gives the command's size: the pipe's stores then append up to
    // its end without the address having to arrive first.
    if (n < 3) return incomplete(3, depth);
    const u32 count = gxBe16(p + 1) + 1;
    const size_t total = 5 + size_t{4} * count;
    if (n < total) return incomplete(total, depth);
    const u32 address = gxBe16(p + 3);
    const size_t at = g_gxState.out.size();
    gxEmitRun(p, total);
    gxMirrorXfWords(address, count, at + 5);
    return total;
}

// Indexed XF load k (A-D): the words come from guest memory at array 12 + k.
void indexedXfLoad(unsigned k, u32 index, u32 word) {
    const GxState& s = g_gxState;
    const u32 count = (word >> 12) + 1, address = word & 0xFFF;
    const u32 source = (s.cp[0xAC + k] + index * (s.cp[0xBC + k] & 0xFF)) & kHostMemMask;
    const size_t at = s.out.size();
    u8* p = gxPut16(gxPut16(gxPut8(gxGrow(5 + 4 * count), kLoadXf), count - 1), address);
    // Read within the guest buffer: a source at its end continues at its start.
    const size_t first = std::min<size_t>(4 * count, kHostMemSize - source);
    std::memcpy(p, g_mem + source, first);
    std::memcpy(p + first, g_mem, 4 * count - first);
    gxMirrorXfWords(address, count, at + 5);
}

// Inline, as xfLoad and skippedDraws are: a pipe hand-off parses draws and XF loads too, and
// with that second caller the compiler would call them out of the whole stream's parse.
[[gnu::always_inline]] inline void draw(const u8* p, u32 count, unsigned fmt, const aurora::gx::VertexLayout& l, size_t total) {
    GxState& s = g_gxState;
    u32 missing = 0;
    for (unsigned a = 0; a < l.indexedCount; ++a)
        if (!(s.baseSet & (1u << l.indexed[a].array))) missing |= 1u << l.indexed[a].array;
    if (missing && gxLogAllowed(s_noBaseLogs, 5))
        logPrintf("[gx] draw %02X uses arrays %03X with no base (VCD %08X/%08X)\n", p[0], missing, s.format.vcdLo,
                  s.format.vcdHi);

    const u32 index = s.drawIndex++;
    const std::vector<u32>& skip = skippedDraws();
    if (!skip.empty() && std::binary_search(skip.begin(), skip.end(), index)) return;
    if (count < minimumVertices(p[0])) return;

    const u8* vertices = p + 3;
    const bool records = gxRecordsOn();
    if (records) gxSourceIdentity(vertices, fmt, l);
    gxSnapshotArrays(vertices, count, fmt, l);
    const bool screenSpace = gxWideMode(vertices, count, fmt);
    if (records && l.positionType == aurora::gx::kAttrDirect) gxDrawRecord(s.out.size() + 3, count, fmt, l);
    if (records && screenSpace) gxMarkScreenSpace();
    // A 2D picture whose coordinates stay in the unit square is drawn clamped: a wrapping
    // sampler would bleed its opposite edge into the border on a scaled-up screen.
    const u32 wrap = s.bp[0x80];
    const bool clamp = screenSpace && (wrap & 0xF) && gxTexCoordsInUnit(vertices, count, fmt);
    if (clamp) gxEmitBp(0x80u << 24 | (wrap & ~0xFu));
    const size_t at = s.out.size();
    gxEmitRun(p, total);
    gxWideRewrite(s.out.data() + at + 3);
    if (clamp) gxEmitBp(0x80u << 24 | wrap);
}

void efbCopyExecute(u32 value) {
    GxState& s = g_gxState;
    const u32 copy = s.bp[0x52];
    bool copied = true;
    if (copy & (1u << 14)) {
        ++s.displayCopies;   // to the external framebuffer
    } else if ((copied = gxEmitEfbCopy(copy))) {
        const u32 size = s.bp[0x4A];
        const u32 width = (size & 0x3FF) + 1, height = ((size >> 10) & 0x3FF) + 1;
        // Draws before a copy smaller than the screen went to an off-screen picture.
        if ((width < 576 || height < 360) && s.markerFlag < s.out.size()) s.out[s.markerFlag] = 0;
    }
    if (copied) gxEmitBp(value);
    gxPassMarker();
}

void tlutLoad(u32 data) {
    GxState& s = g_gxState;
    const u32 index = gxPaletteIndex(data & 0x3FF);
    if (index >= kGxPalettes) return;
    s.palettes[index] = {(s.bp[0x64] << 5) & 0x3FFFFFF, ((data >> 10) & 0x7FF) * 16};
    gxEmitTlut(index, 1);
}

[[gnu::noinline]] void growInput(GxState& s, size_t size) {
    s.pending.resize(std::max(2 * s.pending.size(), s.end + size + 4096));
}
void reserveInput(GxState& s, size_t size) {
    if (s.end + size > s.pending.size()) growInput(s, size);
}

// The pipe's stores append to the input while it is open: its bytes up to the pipe's `at`
// are the input's once taken back.
void takePipe(GxState& s) {
    GxPipe& pipe = gxPipe();
    if (pipe.wake) s.end = static_cast<size_t>(pipe.at - s.pending.data());
    pipe.wake = pipe.command = nullptr;
}

[[gnu::always_inline]] inline bool isDraw(u8 op) { return op >= kDrawFirst && op < kDrawEnd; }
// The size of a draw of `count` vertices of the layout.
[[gnu::always_inline]] inline size_t drawBytes(u32 count, const aurora::gx::VertexLayout& l) { return 3 + size_t{count} * l.size; }

// A draw command: its size comes from its count and the layout of its vertex format.
[[gnu::always_inline]] inline size_t drawCommand(const u8* p, size_t n, int depth) {
    if (n < 3) return incomplete(3, depth);
    const unsigned fmt = p[0] & 7;
    const u32 count = gxBe16(p + 1);
    const aurora::gx::VertexLayout& l = gxLayout(fmt);
    const size_t total = drawBytes(count, l);
    if (n < total) return incomplete(total, depth);
    draw(p, count, fmt, l, total);
    return total;
}

// The commands after the first of a pipe write, out of line: mostly there are none.
[[gnu::noinline]] size_t parseRest(const u8* p, size_t n) { return gxParseRun(p, n, 0); }

// The commands of a pipe write (n > 0: a write brings one byte at least). Mostly it completes
// the command waited for and brings up to three bytes of the next (a store has four at most),
// and when those are a draw's header its size is the bytes to wait for, without a parse of the
// incomplete draw. `parseFirst` parses the first command: a hand-off's own parse of an XF load
// or a draw, or any command's.
template <size_t (*parseFirst)(const u8*, size_t, int) = gxParseCommand>
[[gnu::always_inline]] inline size_t parsePipeWrite(const u8* p, size_t n) {
    const size_t at = parseFirst(p, n, 0);
    const size_t left = n - at;
    if (!at || !left) return at;
    // A layout not known yet is the parse's to find.
    GxState& s = g_gxState;
    if (const unsigned fmt = p[at] & 7; left == 3 && isDraw(p[at]) && (s.layoutValid >> fmt & 1)) {
        if (const size_t total = drawBytes(gxBe16(p + at + 1), s.layouts[fmt]); total > left) {
            s.need = total;
            return at;
        }
    }
    return at + parseRest(p + at, left);
}

template <bool pipeWrite>
[[gnu::always_inline]] inline size_t parseCommands(const u8* input, size_t n) {
    return pipeWrite ? parsePipeWrite(input, n) : gxParseRun(input, n, 0);
}

// The parse with its time taken, out of line: the untimed parse keeps no start time across it.
template <bool pipeWrite>
[[gnu::noinline, gnu::cold]] size_t timedParse(const u8* input, size_t n) {
    const u64 start = readTsc();
    const size_t used = parseCommands<pipeWrite>(input, n);
    gxTimingAddParse(readTsc() - start);
    return used;
}

// Moves the unparsed input to the buffer's start once more than 16 KiB before it were parsed:
// the part of the buffer in use stays small, within the first-level data cache with the
// translator's own state, so the pipe's stores and the parse reading them after each hand-off
// hit it (through a 64 KiB window, twice that cache, the pipe took a sixth more time).
void compactInput(GxState& s) {
    if (s.parsed <= kCompactAfter) return;
    std::memmove(s.pending.data(), s.pending.data() + s.parsed, s.end - s.parsed);
    s.end -= s.parsed;
    s.parsed = 0;
}

// Parses what arrived unless the command at the end still lacks bytes. Inline: a pipe write
// that reaches the translator makes no call before the parse.
template <bool pipeWrite>
[[gnu::always_inline]] inline void parseInput(GxState& s) {
    const size_t unparsed = s.end - s.parsed;
    if (unparsed < s.need) return;
    s.need = 0;
    const u8* input = s.pending.data() + s.parsed;
    s.parsed += s_parseTiming ? timedParse<pipeWrite>(input, unparsed) : parseCommands<pipeWrite>(input, unparsed);
}

}  // namespace

GxState g_gxState;

GxState::GxState() : listBytesLeft(kListBytesPerFrame) {
    // The first frame, like every later one, starts with a pass marker.
    u8 marker[4] = {0x50, 0x00, 0x60, 0x01};
    out.assign(marker, marker + 4);
    markerFlag = 3;
}

void gxOnFinish() { hwWrite16(kPeStatus, static_cast<u16>(hwRead16(kPeStatus) | 0x8)); }
void gxOnToken() { hwWrite16(kPeStatus, static_cast<u16>(hwRead16(kPeStatus) | 0x4)); }

u32 gxCpRegister(u8 reg) { return g_gxState.cp[reg]; }
u32 gxXfWord(u32 address) { return address < kXfMirrorWords ? g_gxState.xf[address] : 0; }
u32 gxBpRegister(u8 reg) { return g_gxState.bp[reg]; }
bool gxIsCopyDestination(u32 address) { return g_gxState.copyDestinations.count(address) != 0; }

void gxTranslate(const u8* bytes, size_t size) {
    if (!size) return;
    GxState& s = g_gxState;
    takePipe(s);
    reserveInput(s, size);
    std::memcpy(s.pending.data() + s.end, bytes, size);
    s.end += size;
    parseInput<false>(s);
    compactInput(s);
}

namespace {

// Whether the frame is near its bound: there every pipe write goes through gxFifoWrite's
// checks, which drop what passes it.
bool nearFrameBound(const GxState& s) { return s.out.size() + 4 > kGxFrameByteLimit; }

// Opens the pipe on the input as it stands, with room for the stores that append (the buffer
// may move), unless the frame is near its bound.
[[gnu::noinline]] void openPipe(GxState& s) {
    GxPipe& pipe = gxPipe();
    if (nearFrameBound(s)) {
        pipe.wake = pipe.command = nullptr;
        return;
    }
    compactInput(s);
    reserveInput(s, kPipeRoom);
    u8* input = s.pending.data();
    pipe.at = input + s.end;
    // The store that completes the command, or would pass the buffer's end, comes back here.
    // With nothing waiting the next store begins a command: the pipe sizes it when it can,
    // and sends the store here when it may complete it, past the closed pipe's checks, which
    // this one passed.
    pipe.limit = input + s.pending.size() - 3;
    pipe.wake = std::min(input + s.parsed + std::max<size_t>(s.need, 1), pipe.limit);
    pipe.command = s.parsed == s.end ? pipe.at : nullptr;
    // Up to here the buffer has room for the stores and needs no compaction.
    s.pipeEnd = std::min(s.pending.size() - kPipeRoom, kCompactAfter);
}

}  // namespace

void gxPipeWrite(u32 value, u32 size) {
    GxState& s = g_gxState;
    takePipe(s);
    reserveInput(s, 4);
    // The value's low `size` bytes, most significant first, as one 4-byte store.
    const u32 bytes = __builtin_bswap32(value << (8 * (4 - size)));
    std::memcpy(s.pending.data() + s.end, &bytes, 4);
    s.end += size;
    // The pipe opens first here: its stores hand back to gxPipeReached, which opens it again.
    gxPipe().reached = gxPipeReached;
    parseInput<true>(s);
    openPipe(s);
}

namespace {

// The parse of a pipe write that a store of the open pipe handed over, and where the pipe goes
// on: one function for each kind of command the write completes, so the parse's frame is the
// hand-off's. While the buffer has room and needs no compaction the pipe stays where it is
// and waits for the command the parse left incomplete, or for the next store, which begins a
// command; else it opens anew.
template <size_t (*parseFirst)(const u8*, size_t, int)>
[[gnu::noinline]] void handOff(u8* end) {
    GxState& s = g_gxState;
    u8* const input = s.pending.data();
    s.parsed += parsePipeWrite<parseFirst>(input + s.parsed, s.end - s.parsed);
    if (s.end > s.pipeEnd || nearFrameBound(s)) [[unlikely]]
        return openPipe(s);
    GxPipe& pipe = gxPipe();
    pipe.at = end;
    if (s.parsed == s.end) {
        pipe.wake = end + 1;
        pipe.command = end;
    } else {
        pipe.wake = std::min(input + s.parsed + s.need, pipe.limit);
        pipe.command = nullptr;
    }
}

}  // namespace

void gxPipeReached(u8* end) {
    GxState& s = g_gxState;
    s.end = static_cast<size_t>(end - s.pending.data());
    // A store that reached the buffer's last wake before the command's end, and every store
    // while parses are timed, take the pipe write's way.
    if (s.end - s.parsed < s.need || s_parseTiming) [[unlikely]] {
        parseInput<true>(s);
        return openPipe(s);
    }
    s.need = 0;
    // XF loads and draws, most of a game's stream, skip the parse's switch.
    const u8 op = s.pending[s.parsed];
    if (op == kLoadXf) return handOff<xfLoad>(end);
    if (isDraw(op)) return handOff<drawCommand>(end);
    handOff<gxParseCommand>(end);
}

void gxDropUnparsed() {
    GxState& s = g_gxState;
    takePipe(s);
    s.parsed = s.end = s.need = 0;
}

void gxPipeClose() { takePipe(g_gxState); }

size_t gxParseRun(const u8* p, size_t n, int depth) {
    size_t at = 0;
    while (at < n) {
        // Lists expand without a pipe write between commands: the frame's bound holds here.
        if (depth && g_gxState.out.size() > kGxFrameByteLimit) break;
        size_t used = gxParseCommand(p + at, n - at, depth);
        if (!used) break;
        at += used;
    }
    return at;
}

size_t gxParseCommand(const u8* p, size_t n, int depth) {
    const u8 op = p[0];
    switch (op) {
        case kNop:
        case 0x44:
        case kInvalidateVertexCache:
            *gxGrow(1) = op;
            return 1;
        case kLoadCp:
            if (n < 6) return incomplete(6, depth);
            gxMirrorCp(p[1], gxBe32(p + 2));
            return 6;
        case kLoadXf:
            return xfLoad(p, n, depth);
        case 0x20:
        case 0x28:
        case 0x30:
        case 0x38:
            if (n < 5) return incomplete(5, depth);
            indexedXfLoad((op - 0x20u) >> 3, gxBe16(p + 1), gxBe16(p + 3));
            return 5;
        case kCallList:
            if (n < 9) return incomplete(9, depth);
            if (depth < kMaxListDepth) callList(gxBe32(p + 1), gxBe32(p + 5), depth);
            return 9;
        case kLoadBp:
            if (n < 5) return incomplete(5, depth);
            gxLoadBp(gxBe32(p + 1));
            return 5;
        default:
            break;
    }
    if (isDraw(op)) return drawCommand(p, n, depth);
    if (gxLogAllowed(s_unknownLogs, 8)) logPrintf("[gx] unknown command %02X (depth %d)\n", op, depth);
    return n;   // the rest of the run cannot be split into commands
}

void gxMirrorCp(u8 reg, u32 value) {
    GxState& s = g_gxState;
    s.cp[reg] = value;
    s.cpWritten.set(reg);
    const unsigned n = reg & 0xF;
    switch (reg & 0xF0) {
        case 0x50:
            if (reg == 0x50) s.format.vcdLo = value, s.layoutValid = 0;
            break;
        case 0x60:
            if (reg == 0x60) s.format.vcdHi = value, s.layoutValid = 0;
            break;
        case 0x70:
        case 0x80:
        case 0x90:
            if (n < 8) {
                u32* vat = (reg & 0xF0) == 0x70 ? s.format.vatA : (reg & 0xF0) == 0x80 ? s.format.vatB : s.format.vatC;
                vat[n] = value;
                s.layoutValid &= static_cast<u8>(~(1u << n));
            }
            break;
        case 0xA0:   // array bases reach the kit as snapshots
            s.baseSet |= static_cast<u16>(1u << n);
            s.snapshotted[n] = 0;
            return;
        case 0xB0:
            s.snapshotted[n] = 0;
            break;
        default:
            break;
    }
    gxPut32(gxPut8(gxPut8(gxGrow(6), kLoadCp), reg), value);
}

void gxLoadBp(u32 value) {
    GxState& s = g_gxState;
    const u32 reg = value >> 24, data = value & 0xFFFFFF;
    if (reg == 0xFE) {
        s.bpMask = data;
    } else {
        s.bp[reg] = (data & s.bpMask) | (s.bp[reg] & ~s.bpMask);
        s.bpWritten.set(reg);
        s.bpMask = 0xFFFFFF;
        if (reg == 0x20 || reg == 0x21 || reg == 0x59) s.viewStale = true;   // the scissor
    }
    if (isTextureBase(reg)) {
        gxEmitBp(value);
        gxLoadTexture(textureBaseMap(reg), s.bp[reg]);
        return;
    }
    switch (reg) {
        case 0x45:
            raiseInterrupt(kIrqPeFinish, gxOnFinish);
            break;
        case 0x47:
            hwWrite16(kPeToken, static_cast<u16>(value));
            break;
        case 0x48:
            hwWrite16(kPeToken, static_cast<u16>(value));
            raiseInterrupt(kIrqPeToken, gxOnToken);
            break;
        case 0x52:
            efbCopyExecute(value);
            return;
        case 0x65:
            tlutLoad(s.bp[0x65]);
            break;
        default:
            break;
    }
    gxEmitBp(value);
}

void gxPassMarker() {
    GxState& s = g_gxState;
    u8* p = gxPut8(gxPut16(gxPut8(gxGrow(4), 0x50), 0x60), 0x01);
    s.markerFlag = static_cast<size_t>(p - 1 - s.out.data());
    gxWidePassStarted();
}

void gxNewFrame(GxFrame& frame) {
    GxState& s = g_gxState;
    frame.preamble.clear();
    if (!gxRecordsOn()) return;
    s.emit = &frame.preamble;
    for (unsigned reg = 0; reg < 256; ++reg)
        if (s.cpWritten[reg] && (reg & 0xF0) != 0xA0)
            gxPut32(gxPut8(gxPut8(gxGrow(6), kLoadCp), reg), s.cp[reg]);
    for (u32 a = 0; a < kXfMirrorWords;) {
        if (!s.xfWritten[a]) {
            ++a;
            continue;
        }
        u32 n = 1;
        while (n < 64 && a + n < kXfMirrorWords && s.xfWritten[a + n]) ++n;
        u8* p = gxPut16(gxPut16(gxPut8(gxGrow(5 + 4 * n), kLoadXf), n - 1), a);
        for (u32 i = 0; i < n; ++i) p = gxPut32(p, s.xf[a + i]);
        a += n;
    }
    auto replayed = [](unsigned reg) {
        return !(reg >= 0x45 && reg <= 0x48) && reg != 0x52 && !(reg >= 0x65 && reg <= 0x67) && reg != 0xFE &&
               !isTextureBase(reg);
    };
    for (unsigned reg = 0; reg < 256; ++reg)
        if (s.bpWritten[reg] && replayed(reg)) gxEmitBp(reg << 24 | s.bp[reg]);
    for (unsigned reg : {0x94, 0x95, 0x96, 0x97, 0xB4, 0xB5, 0xB6, 0xB7}) {
        if (!s.bpWritten[reg]) continue;
        gxEmitBp(reg << 24 | s.bp[reg]);
        gxLoadTexture(textureBaseMap(reg), s.bp[reg]);
    }
    s.emit = &s.out;
}

void gxCloseFrame(GxFrame& frame) {
    GxState& s = g_gxState;
    if (s.out.size() > kLargeFrameBytes || s.displayCopies > 1)
        logPrintf("[gx] frame %llu: %zu bytes, %u display copies\n", static_cast<unsigned long long>(frame.number),
                  s.out.size(), s.displayCopies);
    s.displayCopies = 0;
    // Exchanged, not copied: the output buffer goes on in the frame's empty one.
    frame.commands.swap(s.out);
    s.out.clear();
    frame.draws.swap(s.draws);
    s.draws.clear();
    s.lastCommands = frame.commands.size();
    s.lastDraws = frame.draws.size();
    gxArraysFrameEnded(frame);
}

void gxOpenFrame(GxFrame& frame) {
    GxState& s = g_gxState;
    gxNewFrame(frame);
    gxCallsFrameReset();
    gxRecordsFrameReset();
    s.drawIndex = 0;
    s.copyDestinations.clear();
    gxWideFrameEnded();
    s.listBytesLeft = kListBytesPerFrame;
    s.markerFlag = ~size_t{0};
    // A frame like the last one grows without moving its bytes.
    s.out.reserve(s.lastCommands + s.lastCommands / 8);
    s.draws.reserve(s.lastDraws + s.lastDraws / 8);
    gxPassMarker();
}

}  // namespace rt
