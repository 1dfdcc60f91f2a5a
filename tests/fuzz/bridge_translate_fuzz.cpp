// The Translator on any change of one PC instruction: the entry's bytes, the 24-byte window the
// mod left with its written flags, the GameCube words at up to four sites of any kind, and the
// entry's inv, fpu and one regs pair. Nothing reads past the window, the outcome is nothing,
// words placed at the entry's sites, or a refusal, and writing the original bytes back leaves
// no patch.
#include <cstddef>
#include <cstdint>

#include "modhost/bridge/pending.h"
#include "modhost/bridge/translator.h"
#include "modhost/x86/host.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/overrides.h"

namespace {

using namespace rt;

constexpr u32 kSites = 0x80100000;   // one function holds the four sites
constexpr u32 kPc = 0x00401000;

void body(Ctx&) {}

// A game module of one function over the sites, so that a placed word would run.
void installGame() {
    static FuncEntry funcs[1] = {{kSites, &body, kSites, kSites + 16}};
    static u8 flags[2];
    static u8* mem = nullptr;
    static volatile u32 irq = 0;
    static bool trace = false;
    static u32 relBase[256][32];
    static GxPipe pipe{};
    static GameModule module{kGameAbi, funcs, 1, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 1, flags,
                             nullptr, nullptr, 0, &mem, &irq, &trace, relBase, &pipe};
    if (!allocGuestMemory() || !acceptGameModule(&module)) __builtin_trap();
    setModuleMem();
    registerDolFunctions();
}

struct Input {
    const std::uint8_t* at;
    std::size_t left;
    u8 byte() {
        if (!left) return 0;
        --left;
        return *at++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (installGame(), true);
    (void)ready;
    Input in{data, size};
    mh::g_pcMap = {};
    mh::InsnMap& e = mh::g_pcMap.insns[kPc];
    e.pc = kPc;
    const u32 oldLength = in.byte() % 16;
    for (u32 k = 0; k < oldLength; ++k) e.bytes.push_back(in.byte());
    const u8 siteBits = in.byte();
    for (u32 k = 0; k < (siteBits & 3) + 1u; ++k) {
        const auto kind = static_cast<mh::PlaceKind>(((siteBits >> (2 + 2 * k)) & 3) % 3);
        e.sites.push_back({kind, {0, 0, kSites + 4 * k}});
        u32 word = 0;
        for (int b = 0; b < 4; ++b) word = word << 8 | in.byte();
        wr32(kSites + 4 * k, word);
    }
    const u8 options = in.byte();
    e.inv = options & 1;
    e.fpu = options & 2 ? in.byte() : -1;
    if (options & 4) e.regs[in.byte() & 7] = in.byte() & 63;
    mh::g_pcMap.reindex();

    mh::Host& h = mh::host();
    h.writtenBytes.clear();
    h.modChanges.clear();
    for (u32 k = 0; k < 24; ++k) {
        const u8 b = in.byte();
        if (in.byte() & 1) h.writtenBytes[kPc + k] = b;
    }
    mh::translateInsn(e);
    mh::TranslatedInsn& done = mh::g_translatedInsns[kPc];
    for (const mh::GameCubeEdit& edit : done.patches)
        if (edit.address < kSites || edit.address >= kSites + 16 || edit.module != 0) __builtin_trap();
    // The original bytes written back: nothing of the translation stays.
    h.writtenBytes.clear();
    for (u32 k = 0; k < e.bytes.size() && k < 24; ++k) h.writtenBytes[kPc + k] = e.bytes[k];
    mh::translateInsn(e);
    for (u32 k = 0; k < 4; ++k) {
        u32 word;
        if (codePatchAt(kSites + 4 * k, word)) __builtin_trap();
    }
    mh::g_translatedInsns.clear();
    return 0;
}
