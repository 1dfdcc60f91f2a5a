// The reference log build/modhost_pcrefs.tsv, for map authors: one line per PC address and
// kind of access that mod code made, in the order first met. The pairs seen are one bitmap
// per kind over the PC range (a mod scanning the image touches millions of addresses), built
// in chunks as addresses are met; anything else goes to a small set.
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "modhost/x86/host.h"

namespace mh {

namespace {

constexpr u32 kChunkBits = 16;   // addresses per chunk: 64 Ki, 8 KiB of bitmap
constexpr u32 kChunks = (kPcImageEnd - kPcImageStart) >> kChunkBits;
constexpr std::array<char, 3> kKinds = {'r', 'w', 'x'};

using Chunk = std::array<u64, (1u << kChunkBits) / 64>;

class SeenPairs {
public:
    // True when (pc, kind) is new, which it is no more afterwards.
    bool insert(u32 pc, char kind) {
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            if (kind == kKinds[k] && inPcImage(pc)) return setBit(chunks_[k], pc - kPcImageStart);
        return others_.insert({pc, kind}).second;
    }

private:
    static bool setBit(std::array<std::unique_ptr<Chunk>, kChunks>& chunks, u32 off) {
        auto& chunk = chunks[off >> kChunkBits];
        if (!chunk) chunk = std::make_unique<Chunk>();
        u64& word = (*chunk)[(off & ((1u << kChunkBits) - 1)) / 64];
        const u64 bit = u64{1} << (off % 64);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

    std::array<std::array<std::unique_ptr<Chunk>, kChunks>, kKinds.size()> chunks_;
    std::set<std::pair<u32, char>> others_;
};

std::FILE* g_pcRefsFile = nullptr;   // opened at the first line; never closed, flushed per line

}  // namespace

void Host::logPcRef(char kind, u32 pc, s32 count) {
    static SeenPairs seen;
    if (!seen.insert(pc, kind)) return;
    if (!g_pcRefsFile) g_pcRefsFile = std::fopen("build/modhost_pcrefs.tsv", "w");
    if (!g_pcRefsFile) return;   // this line is lost; the next new pair tries again
    std::fprintf(g_pcRefsFile, "%c\t%08X\t%d\t%s\t%08X\n", kind, pc, count, modName.c_str(), currentCpu().lastEip);
    std::fflush(g_pcRefsFile);
}

}  // namespace mh
