// The bridge's costs on a generated map of 100,000 entries.
//   bench_bridge map:    parsing the map (best of 5) and the memory it holds; loading a 40 MB
//                        PC executable image (best of 5).
//   bench_bridge memory: with that map, a 4-byte read of a seen code address and of a
//                        variable, a 4-byte code write, and a read of a first-seen address
//                        (one flushed line of the reference log), each per access.
//   bench_bridge calls:  a game call of a trampoline into a 10-instruction mod function and
//                        back; mod code calling a small game function and back; an inserted
//                        call's hook around the 10-instruction function; toPc of a GameCube
//                        word that is no pointer. Each per call.
//   bench_bridge translate: with that map, a 40 MB image and a game of 10,000 functions, a mod
//                        that changes 10,000 described instructions (nops, inserted calls,
//                        jumps into mod code) translated; the same bytes written again (the
//                        median of 21 times); the mod taken back; a REL link with 2,000
//                        instructions waiting. The log goes to standard output, the figures
//                        to standard error.
// Run in a folder with build/ for the reference log's lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkpcmap/pcmap_writer.h"
#include "modhost/bridge/pc_image.h"
#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pending.h"
#include "modhost/bridge/trampolines.h"
#include "modhost/bridge/translate_hooks.h"
#include "runtime/core/dispatch.h"
#include "modhost/x86/host.h"
#include "runtime/core/boot.h"
#include "runtime/core/game.h"

// Live bytes of the process's allocations (counting_alloc.cpp).
std::size_t allocatedBytes();

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const std::string& syntheticMap() {
    static const std::string text = fixture::writeSyntheticPcMap(100000, 1);
    return text;
}

// A PE file of `size` bytes whose one section holds all but its first KiB.
std::vector<mh::u8> bigPe(mh::u32 size) {
    std::vector<mh::u8> f(size, 0x90);
    const auto put = [&](std::size_t at, mh::u32 v) {
        for (int k = 0; k < 4; ++k) f[at + k] = static_cast<mh::u8>(v >> (8 * k));
    };
    std::fill(f.begin(), f.begin() + 0x400, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put(0x3C, 0x80);
    put(0x80, 0x00004550);
    put(0x84, 0x0001014C);   // i386, one section
    put(0x94, 0x010B00E0);   // optional header size, PE32
    put(0x80 + 0x34, 0x00400000);
    put(0x80 + 0x50, size);
    const std::size_t s = 0x80 + 0x18 + 0xE0;
    put(s + 12, 0x1000);
    put(s + 16, size - 0x400);
    put(s + 20, 0x400);
    return f;
}

int benchMap() {
    double best = 1e9;
    std::size_t bytes = 0, entries = 0;
    for (int pass = 0; pass < 5; ++pass) {
        auto* map = new mh::PcMap;
        const std::size_t before = allocatedBytes();
        const auto t0 = Clock::now();
        const mh::PcMapParse parsed = mh::parsePcMapText(syntheticMap(), *map);
        best = std::min(best, seconds(t0));
        bytes = allocatedBytes() - before - parsed.errors.capacity() * sizeof(mh::PcMapError);   // the map alone
        entries = map->insns.size() + map->funcs.size() + map->data.size() + map->pads.size();
        if (!parsed.errors.empty()) std::fprintf(stderr, "the generated map has %zu errors\n", parsed.errors.size());
        delete map;
    }
    std::printf("map: %zu entries (%zu bytes of text) parsed in %.3f s, holding %.1f MB\n", entries,
                syntheticMap().size(), best, bytes / 1e6);

    const std::string path = (std::filesystem::temp_directory_path() / "bench_bridge.exe").string();
    {
        const std::vector<mh::u8> pe = bigPe(40u << 20);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()), pe.size());
    }
    auto* host = new mh::Host;
    best = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const auto t0 = Clock::now();
        const bool ok = mh::loadPcImage(*host, path);
        best = std::min(best, seconds(t0));
        if (!ok) return 1;
    }
    std::printf("image: %zu bytes loaded in %.3f s\n", host->pcImage.size(), best);
    std::filesystem::remove(path);
    return 0;
}

template <class F>
double perAccess(int count, F f) {
    double best = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const auto t0 = Clock::now();
        for (int k = 0; k < count; ++k) f(k);
        best = std::min(best, seconds(t0) / count);
    }
    return best;
}

int benchMemory() {
    if (!rt::allocGuestMemory()) return 1;
    mh::parsePcMapText(syntheticMap(), mh::g_pcMap);
    mh::Host& h = mh::host();
    h.modName = "bench";
    std::vector<mh::u32> code, variables;
    for (const auto& [pc, e] : mh::g_pcMap.insns) code.push_back(pc);
    for (const auto& [pc, e] : mh::g_pcMap.data)
        if (e.place.module == 0 && e.size >= 4 && e.elem == 4) variables.push_back(pc);
    const int n = 100000;
    volatile mh::u64 sink = 0;
    for (mh::u32 pc : code) sink = sink + h.memory.rd32(pc);   // every code address seen once
    for (mh::u32 pc : variables) sink = sink + h.memory.rd32(pc);
    const double codeRead = perAccess(n, [&](int k) { sink = sink + h.memory.rd32(code[k % code.size()]); });
    const double dataRead = perAccess(n, [&](int k) { sink = sink + h.memory.rd32(variables[k % variables.size()]); });
    for (mh::u32 pc : code) h.memory.wr32(pc, 0);   // seen for writing too
    const double codeWrite = perAccess(n, [&](int k) { h.memory.wr32(code[k % code.size()], static_cast<mh::u32>(k)); });
    h.pcImage.assign(mh::kPcImageMaxSize, 0xCC);   // beyond the map the image answers, unreported
    mh::u32 fresh = 0x02000000;                     // each read a new line of the log
    const double firstSeen = perAccess(2000, [&](int) { sink = sink + h.memory.rd32(fresh += 4); });
    std::printf("memory: 4-byte read of a seen code address %.3f us, of a variable %.3f us; 4-byte code write %.3f us;"
                " first-seen address %.3f us\n", codeRead * 1e6, dataRead * 1e6, codeWrite * 1e6, firstSeen * 1e6);
    return 0;
}

// mov eax, [esp+4]; add eax, 1 ... add eax, 8; ret
const std::vector<mh::u8> kTenInstructions{0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x01, 0x83, 0xC0, 0x02, 0x83, 0xC0,
                                           0x03, 0x83, 0xC0, 0x04, 0x83, 0xC0, 0x05, 0x83, 0xC0, 0x06, 0x83, 0xC0,
                                           0x07, 0x83, 0xC0, 0x08, 0xC3};
// mov ecx, 100000; L: push ecx; mov eax, 0x402000; call eax; pop ecx; dec ecx; jne L; ret
constexpr int kGameCalls = 100000;
const std::vector<mh::u8> kCallsGame{0xB9, 0xA0, 0x86, 0x01, 0x00, 0x51, 0xB8, 0x00, 0x20, 0x40,
                                     0x00, 0xFF, 0xD0, 0x59, 0x49, 0x75, 0xF4, 0xC3};
constexpr mh::u32 kModCode = 0x0E000000;
constexpr mh::u32 kGameFunction = 0x80003100;

int benchCalls() {
    if (!rt::allocGuestMemory()) return 1;
    mh::parsePcMapText(syntheticMap() + "func 402000 80003100 r3=s0 ret=eax\n", mh::g_pcMap);
    mh::Host& h = mh::host();
    h.modName = "bench";
    h.memory.map(kModCode, 0x1000);
    h.memory.writeBlock(kModCode, kTenInstructions.data(), static_cast<mh::u32>(kTenInstructions.size()));
    h.memory.writeBlock(kModCode + 0x100, kCallsGame.data(), static_cast<mh::u32>(kCallsGame.size()));
    rt::dispatchSet(kGameFunction, [](rt::Ctx& c) { c.r[3] += 1; });
    rt::Ctx c;
    const mh::u32 ten = mh::trampolineFor(kModCode, nullptr);
    const int n = 100000;
    const double trampoline = perAccess(n, [&](int k) {
        c.r[3] = static_cast<mh::u32>(k);
        c.call(ten);
    });
    const mh::u32 loop = mh::trampolineFor(kModCode + 0x100, nullptr);
    const double gameCall = perAccess(1, [&](int) { c.call(loop); }) / kGameCalls;
    const mh::callBeforeHook hook{kModCode, 0x00401005, {{0, 3}}};
    const double inserted = perAccess(n, [&](int) { hook(c, kGameFunction); });
    volatile mh::u32 sink = 0;
    const double toPc = perAccess(10 * n, [&](int k) { sink = sink + h.toPc(0x81F00000 + 4 * static_cast<mh::u32>(k & 0xFFF)); });
    std::printf("calls: trampoline into a 10-instruction mod function %.3f us; mod code calling a game function %.3f us;"
                " inserted call's hook %.3f us; toPc of a word that is no pointer %.1f ns\n",
                trampoline * 1e6, gameCall * 1e6, inserted * 1e6, toPc * 1e9);
    return 0;
}

void emptyBody(rt::Ctx&) {}

// The game's code cut into as many functions as a game has, so that every placed word lies in
// one and the runtime looks among them as it does in a game.
constexpr mh::u32 kGameFunctions = 10000;

bool installWholeGame() {
    static const std::vector<rt::FuncEntry> funcs = [] {
        constexpr mh::u32 start = 0x80000000, end = 0x81800000, size = (end - start) / kGameFunctions & ~3u;
        std::vector<rt::FuncEntry> f;
        for (mh::u32 k = 0; k < kGameFunctions; ++k) {
            const mh::u32 at = start + k * size;
            f.push_back({at, &emptyBody, at, k + 1 == kGameFunctions ? end : at + size});
        }
        return f;
    }();
    static std::vector<mh::u8> flags(kGameFunctions + 1);
    static mh::u8* mem = nullptr;
    static volatile mh::u32 irq = 0;
    static bool trace = false;
    static mh::u32 relBase[256][32];
    static rt::GxPipe pipe{};
    static rt::GameModule module{rt::kGameAbi, funcs.data(), kGameFunctions, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                 kGameFunctions, flags.data(), nullptr, nullptr, 0, &mem, &irq, &trace, relBase, &pipe};
    if (!rt::allocGuestMemory() || !rt::acceptGameModule(&module)) return false;
    rt::setModuleMem();
    rt::registerDolFunctions();
    return true;
}

int benchTranslate() {
    if (!installWholeGame()) return 1;
    mh::parsePcMapText(syntheticMap(), mh::g_pcMap);
    mh::Host& h = mh::host();
    const std::string path = (std::filesystem::temp_directory_path() / "bench_bridge_translate.exe").string();
    {
        const std::vector<mh::u8> pe = bigPe(40u << 20);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()), pe.size());
    }
    if (!mh::loadPcImage(h, path)) return 1;
    std::filesystem::remove(path);
    h.modName = "bench";
    // Every third described instruction of the main program (no place in a REL module, whose
    // instructions wait for its link), by turns nopped, given a call in front, made a jump.
    std::vector<const mh::InsnMap*> chosen;
    std::size_t seen = 0;
    for (const auto& [pc, e] : mh::g_pcMap.insns)
        if (e.imm.empty() && seen++ % 3 == 0 && chosen.size() < 10000) chosen.push_back(&e);
    const auto writeMod = [&] {
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            const mh::InsnMap& e = *chosen[k];
            const mh::u32 d = kModCode - (e.pc + 5);
            std::vector<mh::u8> bytes;
            if (k % 3 == 0) bytes.assign(e.bytes.size(), 0x90);
            else bytes = {static_cast<mh::u8>(k % 3 == 1 ? 0xE8 : 0xE9), mh::u8(d), mh::u8(d >> 8), mh::u8(d >> 16), mh::u8(d >> 24)};
            if (k % 3 == 1) bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
            for (std::size_t i = 0; i < bytes.size(); ++i) h.write(e.pc + static_cast<mh::u32>(i), bytes[i], 1);
        }
    };
    const auto timed = [](auto f) {
        const auto t0 = Clock::now();
        f();
        return seconds(t0);
    };
    writeMod();
    const double translate = timed([&] { h.translatePending(); });
    std::size_t patches = 0;
    for (const auto& [pc, done] : mh::g_translatedInsns) patches += done.patches.size();
    std::vector<double> agains;
    for (int pass = 0; pass < 21; ++pass) {
        writeMod();
        agains.push_back(timed([&] { h.translatePending(); }));
    }
    std::nth_element(agains.begin(), agains.begin() + 10, agains.end());
    const double again = agains[10];
    const double back = timed([&] { h.unapplyMod("bench"); });
    // 2,000 instructions waiting for a module, then its link.
    h.modName = "bench";
    writeMod();
    h.translatePending();
    std::size_t waiting = 0;
    for (auto& [pc, done] : mh::g_translatedInsns)
        if (!done.patches.empty() && waiting < 2000) done.state.clear(), ++waiting;
    const double link = timed([] { mh::onRelLink(3, true); });
    std::fprintf(stderr,
                 "translate: %zu instructions changed, %zu GameCube words placed, in %.3f s; the same bytes again %.1f ms;"
                 " taken back in %.3f s; a link with %zu instructions waiting %.1f ms\n",
                 chosen.size(), patches, translate, again * 1e3, back, waiting, link * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "map") return benchMap();
    if (mode == "memory") return benchMemory();
    if (mode == "calls") return benchCalls();
    if (mode == "translate") return benchTranslate();
    std::fprintf(stderr, "usage: bench_bridge map|memory|calls|translate\n");
    return 2;
}
