/*
 * Routes each access to PC addresses byte by byte to the place where that byte really lives. Host
 * globals are served first from mod memory; otherwise a read tries described variables, written
 * bytes, the map's original instruction bytes and the loaded image, in that order. A write goes
 * either to a variable's GameCube copy or into the written bytes, where it also queues for
 * translation. Old values are saved under the current mod before being overwritten, so its changes
 * can be taken back.
 */
#include "modhost/bridge/pc_memory.h"

#include <set>

#include "ctx.h"
#include "modhost/bridge/filters.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr std::size_t kReportedReadBlocks = 64;   // per process

bool validCount(int n) { return n >= 1 && n <= 8; }

// A 4-byte access at an element boundary of a pointer variable.
bool pointerAccess(Covering<DataMap>& variables, u32 pc, int n) {
    // Only a whole element can be converted; partial or misaligned accesses move the raw bytes.
    if (n != 4) return false;
    const DataMap* d = variables.at(pc);
    return d && d->pointer && d->elem == 4 && (pc - d->pc) % 4 == 0;
}

// The written bytes at the addresses of one access, in ascending order, with one search.
class WrittenCursor {
public:
    using Map = std::map<u32, u8>;
    WrittenCursor(Map& map, u32 first) : map_(map), it_(map.lower_bound(first)) {}
    // The byte written at x, or the map's end.
    Map::iterator at(u32 x) {
        // A lower address, also one that wrapped past 0xFFFFFFFF, needs a fresh search because the
        // iterator only moves forward.
        if (x < last_) it_ = map_.lower_bound(x);
        last_ = x;
        while (it_ != map_.end() && it_->first < x) ++it_;
        return it_ != map_.end() && it_->first == x ? it_ : map_.end();
    }
    // Stores b at x, where at(x) gave found.
    void set(Map::iterator found, u32 x, u8 b) {
        if (found != map_.end()) found->second = b;
        else it_ = map_.emplace_hint(it_, x, b);
    }

private:
    Map& map_;
    Map::iterator it_;
    u32 last_ = 0;
};

}  // namespace

std::optional<u64> relDataKey(const GameCubePlace& place, u32 byteInVariable) {
    // Uses the same module and section bounds as resolvePlace.
    if (place.module == 0 || place.module >= 256 || place.section >= 32) return std::nullopt;
    // The 32-bit cast keeps a wrapping offset out of the section bits. Module 2, section 5, offset
    // 0x10 and byte 3 give 0x20500000013.
    return u64{place.module} << 40 | u64{place.section} << 32 | u32(place.offset + byteInVariable);
}

u32 Host::pcGlobalAddress(u32 pc) const {
    // Finds the last global starting at or below pc; the subtraction then checks its size without
    // computing an end that could overflow.
    auto it = pcGlobals.upper_bound(pc);
    if (it == pcGlobals.begin()) return 0;
    --it;
    return pc - it->first < it->second.size ? it->second.address + (pc - it->first) : 0;
}

u32 Host::writtenJumpTarget(u32 pc) const {
    const auto at = writtenBytes.find(pc);
    // E9 is the x86 near jump with a 32-bit displacement. All five bytes must have been written by
    // mods, otherwise the result is 0 for no jump.
    if (at == writtenBytes.end() || at->second != 0xE9) return 0;
    u32 displacement = 0;
    for (u32 k = 1; k <= 4; ++k) {
        const auto b = writtenBytes.find(pc + k);
        if (b == writtenBytes.end()) return 0;
        displacement |= u32{b->second} << (8 * (k - 1));
    }
    // The displacement counts from the end of the jump: E9 FB 0F 00 00 at 0x401000 leads to
    // 0x401005 + 0xFFB = 0x402000. Backward jumps work by wrapping modulo 2^32.
    return pc + 5 + displacement;
}

u64 Host::read(u32 pc, int n) {
    if (!validCount(n)) return 0;
    if (const u32 g = pcGlobalAddress(pc)) {
        u64 value = 0;
        for (int i = 0; i < n; ++i) value |= u64{memory.rd8(g + i)} << (8 * i);
        return value;
    }
    logPcRef('r', pc, n);
    Covering<DataMap> variables(g_pcMap.dataIndex, pc);
    Covering<InsnMap> insns(g_pcMap.insnIndex, pc);
    WrittenCursor written(writtenBytes, pc);
    u64 value = 0;
    for (int i = 0; i < n; ++i) {
        const u32 x = pc + i;
        u32 byte = 0;
        if (const DataMap* d = variables.at(x)) {
            // With 4-byte elements the first PC byte is at offset 3 of the copy, so GameCube bytes
            // 12 34 56 78 read as 0x12345678.
            const u32 p = gameCubeByteOffset(*d, x);
            // While the REL module is not linked, the bytes mods set for it are returned instead,
            // or 0 when there are none.
            if (const u32 a = resolvePlace(d->place)) byte = rt::rd8(a + p);
            else if (const auto key = relDataKey(d->place, p))
                if (const auto kept = relDataBytes.find(*key); kept != relDataBytes.end()) byte = kept->second;
        } else if (const auto w = written.at(x); w != writtenBytes.end()) {
            // Comes before the original bytes, so mod code reads back its own patches.
            byte = w->second;
        } else if (const InsnMap* e = insns.at(x)) {
            byte = e->bytes[x - e->pc];
        } else if (const s32 image = pcImageByte(x); image >= 0) {
            byte = static_cast<u32>(image);
        } else if (!g_pcMap.funcAt(x & ~15u) && !g_pcMap.funcAt(x)) {
            static std::set<u32> g_unknownReadBlocks;
            // One message per 16-byte block, and none once the limit is reached; the byte itself
            // reads as 0.
            if (g_unknownReadBlocks.size() < kReportedReadBlocks && g_unknownReadBlocks.insert(x & ~15u).second)
                rt::logPrintf("[modhost] %s read PC address %08X, which has no translation yet\n", modName.c_str(), x);
        }
        value |= u64{byte} << (8 * i);
    }
    // A pointer can be converted only once all four bytes are assembled.
    return pointerAccess(variables, pc, n) ? toPc(static_cast<u32>(value)) : value;
}

void Host::write(u32 pc, u64 value, int n) {
    if (!validCount(n)) return;
    if (const u32 g = pcGlobalAddress(pc)) {
        for (int i = 0; i < n; ++i) memory.wr8(g + i, static_cast<u8>(value >> (8 * i)));
        return;
    }
    logPcRef('w', pc, n);
    Covering<DataMap> variables(g_pcMap.dataIndex, pc);
    // Converted before the value is split, because the loop below sees single bytes.
    if (pointerAccess(variables, pc, n)) value = toGameCube(static_cast<u32>(value));
    ModChanges& changes = modChanges[modName];
    WrittenCursor written(writtenBytes, pc);
    for (int i = 0; i < n; ++i) {
        const u32 x = pc + i;
        const u8 b = static_cast<u8>(value >> (8 * i));
        if (const DataMap* d = variables.at(x)) {
            // Asked per byte, so a range bound can split one access; a skipped byte is dropped
            // without a record.
            if (bridgeSkip("data", x)) continue;
            const u32 p = gameCubeByteOffset(*d, x);
            if (const auto key = relDataKey(d->place, p)) {
                const auto held = relDataBytes.find(*key);
                // try_emplace keeps the value from before the mod's first write, and it must run
                // before the assignment below replaces that value.
                changes.savedRelData.try_emplace(*key, held == relDataBytes.end() ? -1 : held->second);
                relDataBytes[*key] = b;
                changes.relDataKeys.push_back(*key);
            }
            // A linked module gets the byte in game memory too, in addition to the kept copy
            // above; main program variables have only this path.
            if (const u32 a = resolvePlace(d->place)) {
                const u32 t = a + p;
                changes.savedGameCubeBytes.try_emplace(t, static_cast<u8>(rt::rd8(t)));
                rt::wr8(t, b);
            }
            continue;
        }
        const auto old = written.at(x);
        // Must come before set(), which overwrites the byte that old points to.
        changes.savedWritten.try_emplace(x, old == writtenBytes.end() ? -1 : old->second);
        written.set(old, x, b);
        pendingWrites.push_back(x);
        // Extends the last run only for the same mod and the next address: four bytes at 0x401000
        // and then one at 0x401004 form one run of five. The 64-bit sum keeps a run ending at the
        // top of the address space from matching address 0.
        if (!patchRuns.empty() && patchRuns.back().modName == modName &&
            u64{patchRuns.back().start} + patchRuns.back().bytes.size() == x)
            patchRuns.back().bytes.push_back(b);
        else
            patchRuns.push_back({x, {b}, modName});
    }
}

}  // namespace mh
