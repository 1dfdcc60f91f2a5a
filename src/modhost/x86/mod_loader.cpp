/*
 * Starts one mod under the guest lock and decides whether it stays. The DLL is loaded, its patch
 * lists are checked before the first one is written, and its init function is called with a table
 * of thunks to the host handlers here. The host's record of changes that found no place or were
 * refused then gives the verdict: a failed start is undone, and so is an incomplete one unless the
 * environment accepts it. The table and the save path string are built once and shared by the mods
 * started later.
 */
#include "modhost/x86/mod_loader.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>

#include "modhost/win/d3d9.h"
#include "modhost/win/paths.h"
#include "modhost/win/process.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "platform/platform.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kHelperWords = 29, kHelperVersion = 16, kHelperDataWord = 20, kHelperZeroWord = 21;
constexpr u32 kNameLimit = 4096;

// The ZPRModInfo record: version, init, then four lists of (address, count).
struct PatchList {
    const char* what;
    // rows is the guest address of the first row and rowSize the bytes per row; a null address or
    // a zero count means the list is absent.
    u32 rows, count, rowSize;
    bool present() const { return rows && count; }
};

struct ModInfo {
    u32 version, init;
    std::array<PatchList, 4> lists;   // byte patches, jumps, calls, pointers
};

// List k has its address at 8 + 8k and its count at 12 + 8k, so the record takes 40 bytes. Byte
// patch rows hold target, data address and size; the other rows hold two words.
ModInfo readModInfo(const Memory& m, u32 info) {
    return {m.rd32(info), m.rd32(info + 4),
            {{{"byte patch", m.rd32(info + 8), m.rd32(info + 12), 12},
              {"jump", m.rd32(info + 16), m.rd32(info + 20), 8},
              {"call", m.rd32(info + 24), m.rd32(info + 28), 8},
              {"pointer", m.rd32(info + 32), m.rd32(info + 36), 8}}}};
}

// Why the lists can't be applied: rows past mapped memory, or a byte row larger than the whole
// PC executable. Guest data, so every count and size is checked before anything is written.
std::optional<std::string> badPatchList(const Memory& m, const ModInfo& info) {
    char text[160];
    for (const PatchList& list : info.lists) {
        if (!list.present()) continue;
        // Needs 64 bits: 0x20000000 rows of 8 bytes would wrap to length 0 in 32 bits and pass the
        // check.
        const u64 end = u64{list.rows} + u64{list.count} * list.rowSize;
        bool mapped = end <= 0x100000000ull;
        // Starts at the page holding the first row, so a 12-byte row at 10000FF8 tests both
        // 10000000 and 10001000. The two windows have no pages, so a list inside one is turned
        // down too.
        for (u64 page = list.rows & ~u64{kPageSize - 1}; mapped && page < end; page += kPageSize)
            mapped = m.mapped(static_cast<u32>(page));
        if (!mapped) {
            std::snprintf(text, sizeof text, "its %s list (%u rows at %08X) lies outside its memory", list.what, list.count,
                          list.rows);
            return text;
        }
    }
    // The sizes can be read now because the loop above found the rows mapped. The limit, 0x2C00000
    // bytes, also bounds the copy loop in applyPatchLists.
    const PatchList& bytes = info.lists[0];
    if (bytes.present())
        for (u32 k = 0; k < bytes.count; ++k)
            if (const u32 size = m.rd32(bytes.rows + 12 * k + 8); size > kPcImageEnd - kPcImageStart) {
                std::snprintf(text, sizeof text, "its byte patch %u is %u bytes, more than the PC executable holds", k, size);
                return text;
            }
    return std::nullopt;
}

// Expects lists that badPatchList has accepted. The order is byte patches, jumps, calls, pointers,
// so where two of them hit the same address the later kind wins.
void applyPatchLists(Memory& m, const ModInfo& info) {
    const PatchList& bytes = info.lists[0];
    if (bytes.present())
        for (u32 k = 0; k < bytes.count; ++k) {
            const u32 row = bytes.rows + 12 * k, address = m.rd32(row), data = m.rd32(row + 4), size = m.rd32(row + 8);
            for (u32 i = 0; i < size; ++i) m.wr8(address + i, m.rd8(data + i));
        }
    // E9 is JMP rel32 and E8 is CALL rel32; both take five bytes, opcode and displacement.
    for (const auto& [list, opcode] : {std::pair{info.lists[1], 0xE9u}, std::pair{info.lists[2], 0xE8u}}) {
        if (!list.present()) continue;
        for (u32 k = 0; k < list.count; ++k) {
            const u32 from = m.rd32(list.rows + 8 * k), to = m.rd32(list.rows + 8 * k + 4);
            m.wr8(from, opcode);
            // The displacement counts from the end of the instruction: a jump at 00401000 to
            // 10002000 stores 0FC00FFB. Backward targets come out right through unsigned
            // wraparound.
            m.wr32(from + 1, to - from - 5);
        }
    }
    const PatchList& pointers = info.lists[3];
    if (pointers.present())
        for (u32 k = 0; k < pointers.count; ++k) m.wr32(m.rd32(pointers.rows + 8 * k), m.rd32(pointers.rows + 8 * k + 4));
}

std::string withBackslashes(std::string s) {
    for (char& ch : s)
        if (ch == '/') ch = '\\';
    return s;
}

// Writes the runs from index from on, one per line: a run of that jump reads 00401000, a tab,
// E9FB0FC00F. The stream creates no folder, so without build/ nothing is written.
void dumpPatches(const std::string& name, const std::vector<PatchRun>& runs, size_t from) {
    std::ofstream out(modDumpPath(name), std::ios::binary | std::ios::trunc);
    if (!out) return;
    char text[16];
    for (size_t k = from; k < runs.size(); ++k) {
        std::snprintf(text, sizeof text, "%08X\t", runs[k].start);
        out << text;
        for (const u8 b : runs[k].bytes) {
            std::snprintf(text, sizeof text, "%02X", b);
            out << text;
        }
        out << '\n';
    }
}

// The addresses as " first-last" runs of consecutive addresses.
std::string asRuns(const std::set<u32>& addresses) {
    std::string text;
    char run[32];
    for (auto it = addresses.begin(); it != addresses.end();) {
        // The set is sorted, so one pass is enough: 401000, 401001 and 401005 give " 401000-401001
        // 401005-401005".
        u32 first = *it, last = first;
        while (++it != addresses.end() && *it == last + 1) ++last;
        std::snprintf(run, sizeof run, " %X-%X", first, last);
        text += run;
    }
    return text;
}

std::string asList(const std::set<u32>& addresses) {
    std::string text;
    char one[16];
    for (const u32 a : addresses) {
        std::snprintf(one, sizeof one, " %X", a);
        text += one;
    }
    return text;
}

// The HelperFunctions handlers, each returning the cdecl way.
u32 g_savePath = 0;

std::string guestText(u32 address) { return address ? host().memory.readString(address, kNameLimit) : std::string(); }

void returnZero(Cpu& c) { returnCdecl(c, 0); }
void getSavePath(Cpu& c) { returnCdecl(c, g_savePath); }
void getFileModIndex(Cpu& c) { returnCdecl(c, 0xFFFFFFFF); }

void getReplaceablePath(Cpu& c) {
    // One guest buffer serves every call, so a returned replacement path holds only until the next
    // call that finds one.
    static u32 buffer = 0;
    const u32 path = arg(c, 1);
    const std::string replacement = resolveReplacement(guestText(path));
    // Without a replacement the caller gets its own pointer back, not a copy.
    if (replacement.empty()) return returnCdecl(c, path);
    if (!buffer) buffer = host().alloc(1024);
    putGuestString(buffer, guestPathOf(replacement), 1024);
    returnCdecl(c, buffer);
}

// Also serves ReplaceFileAtIndex. Only the first two arguments are read, which cdecl allows
// because the caller removes them from the stack.
void replaceFile(Cpu& c) {
    addFileReplacement(guestText(arg(c, 1)), mapModPath(guestText(arg(c, 2))));
    returnCdecl(c, 0);
}

// Registers an empty replacement; getReplaceablePath takes an empty answer as none.
void unreplaceFile(Cpu& c) {
    addFileReplacement(guestText(arg(c, 1)), "");
    returnCdecl(c, 0);
}

// An entry's place in the table below is its word number in the guest block, so reordering or
// dropping one would send mods to the wrong function.
struct HelperEntry {
    const char* name;
    Handler handler;   // null: a thunk without handler
};

// Words 1 to 28 of the block; 20 and 21 are data.
constexpr std::array<HelperEntry, kHelperWords> kHelperEntries = {{
    {nullptr, nullptr},
    {"RegisterStartPosition", nullptr},
    {"ClearStartPositionList", nullptr},
    {"Register2PIntroPosition", nullptr},
    {"Clear2PIntroPositionList", nullptr},
    {"GetMainSavePath", getSavePath},
    {"GetMibbetSavePath", getSavePath},
    {"RegisterEndPosition", nullptr},
    {"ClearEndPositionList", nullptr},
    {"RegisterMission23EndPosition", nullptr},
    {"ClearMission23EndPositionList", nullptr},
    {"HookExport", returnZero},
    {"GetReplaceablePath", getReplaceablePath},
    {"ReplaceFile", replaceFile},
    {"SetWindowTitle", returnZero},
    {"SetDebugFontSize", returnZero},
    {"SetDebugFontColor", returnZero},
    {"DisplayDebugString", returnZero},
    {"DisplayDebugStringFormatted", returnZero},
    {"DisplayDebugNumber", returnZero},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"RegisterVoice", returnZero},
    {"ReplaceTexture", returnZero},
    {"UnreplaceFile", unreplaceFile},
    {"PushInterpolationFix", returnZero},
    {"PopInterpolationFix", returnZero},
    {"GetFileModIndex", getFileModIndex},
    {"ReplaceFileAtIndex", replaceFile},
}};

}  // namespace

// Path separators, characters Windows forbids, control characters and each ".." become '_':
// "../a:b" gives "__a_b". Bytes from 0x80 up are kept, so UTF-8 names survive, and different names
// can end up with the same file.
std::string modDumpPath(const std::string& name) {
    std::string safe;
    for (size_t k = 0; k < name.size(); ++k) {
        const unsigned char ch = static_cast<unsigned char>(name[k]);
        const bool dots = ch == '.' && k + 1 < name.size() && name[k + 1] == '.';
        if (dots) ++k;
        safe += dots || ch < 0x20 || ch == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(ch)) != std::string_view::npos
                    ? '_'
                    : static_cast<char>(ch);
    }
    return "build/modhost_patches_" + safe + ".tsv";
}

// Null stands for an unknown name as well as for an entry without handler. The name test skips the
// placeholder words, whose null name can't be compared with a string.
Handler helperHandler(const std::string& entryName) {
    for (const HelperEntry& e : kHelperEntries)
        if (e.name && entryName == e.name) return e.handler;
    return nullptr;
}

u32 helperFunctions() {
    static u32 block = 0;
    if (block) return block;
    Host& h = host();
    g_savePath = h.newString("resource/gd_PC/SAVEDATA");
    const u32 words = h.alloc(4 * kHelperWords);
    const u32 data = h.alloc(256);
    for (u32 k = 0; k < 256; k += 4) h.memory.wr32(data + k, 0);
    h.memory.wr32(words, kHelperVersion);
    for (u32 k = 1; k < kHelperWords; ++k) {
        const HelperEntry& e = kHelperEntries[k];
        // The data and zero words must be picked out first: their entries have no name to append.
        const u32 word = k == kHelperDataWord ? data : k == kHelperZeroWord ? 0 : h.thunk(std::string("HelperFunctions.") + e.name, e.handler);
        h.memory.wr32(words + 4 * k, word);
    }
    // Set last, so a build cut short by an exception is started afresh on the next call.
    block = words;
    return block;
}

bool startMod(const std::string& folder, const std::string& name, const std::string& dllFile, int index) {
    Host& h = host();
    Memory& m = h.memory;
    // patchRuns also holds the runs of earlier mods; this mark separates the new ones for the
    // count and the dump.
    const size_t runsBefore = h.patchRuns.size();
    // Found whatever its ASCII case, as on a PC, and only inside the folders mods may read.
    const auto path = confinedModPath(folder + "/" + dllFile, PathUse::Read);
    const Module* module = path ? h.loadDll(*path) : nullptr;
    if (!module) return false;
    const auto infoExport = module->exports.find("ZPRModInfo");
    if (infoExport == module->exports.end()) {
        rt::logPrintf("[modhost] %s: no ZPRModInfo export, not a mod DLL\n", name.c_str());
        return false;
    }
    const auto initExport = module->exports.find("Init");
    const u32 initAddress = initExport == module->exports.end() ? 0 : initExport->second;
    const ModInfo info = readModInfo(m, infoExport->second);
    if (info.version < 1 || info.version > 32) {
        rt::logPrintf("[modhost] %s: unknown mod version %u\n", name.c_str(), info.version);
        return false;
    }
    if (const auto bad = badPatchList(m, info)) {
        rt::logPrintf("[modhost] %s: %s; the mod is not applied\n", name.c_str(), bad->c_str());
        return false;
    }
    // An exported Init wins over the record's init field. With neither, the mod consists of its
    // patch lists alone.
    const u32 init = initAddress ? initAddress : info.init;
    applyPatchLists(m, info);
    if (init) h.cpu.call(init, {h.newString(withBackslashes(folder)), helperFunctions(), static_cast<u32>(index)});
    // Comes after Init so that its writes are covered along with those of the lists, and before
    // loadMod looks at what could not be placed.
    h.translatePending();

    u32 bytes = 0;
    for (size_t k = runsBefore; k < h.patchRuns.size(); ++k) bytes += static_cast<u32>(h.patchRuns[k].bytes.size());
    if (platform::getEnv("ZPR_MOD_DUMP")) dumpPatches(name, h.patchRuns, runsBefore);
    rt::logPrintf("[modhost] %s: Init done; it patched %u byte(s) of the PC executable in %u place(s)\n", name.c_str(), bytes,
                  static_cast<u32>(h.patchRuns.size() - runsBefore));
    return true;
}

bool loadMod(const std::string& folder, const std::string& name, const std::string& dllFile, int index) {
    const GuestLock lock;
    ensureMainTeb();
    g_modYield = yieldGuest;
    d3dInit();
    Host& h = host();
    h.modName = name;
    h.modFolder = folder;
    bool ok;
    try {
        // Lives only inside the try block, so the limit is gone before the handler below runs.
        const StepLimit limit(h.cpu);   // patching, Init and all it calls
        ok = startMod(folder, name, dllFile, index);
    } catch (const ModFault& e) {
        rt::logPrintf("[modhost] %s stopped while starting: %s (%s)\n", name.c_str(), e.what(), h.cpu.dump().c_str());
        // Handles what the mod wrote before the fault, so the verdict below and unapplyMod don't
        // work with changes still pending.
        h.translatePending();
        ok = false;
    }
    const auto record = h.modChanges.find(name);
    const size_t failed = record == h.modChanges.end() ? 0 : record->second.unplaced.size() + record->second.refused.size();
    // A clean start with failed changes stays only when ZPR_MOD_PARTIAL is set; a failed start is
    // undone even with it.
    if (ok && (failed == 0 || platform::getEnv("ZPR_MOD_PARTIAL"))) return true;
    // A count above zero implies that record was found, which is what allows the dereferences
    // below.
    if (failed > 0) {
        rt::logPrintf("[modhost] %s: %u of its changes to the game have no GameCube translation yet; the mod is not applied "
                      "(the game runs without it)\n",
                      name.c_str(), static_cast<u32>(failed));
        rt::logPrintf("[modhost] %s: no GameCube place:%s\n", name.c_str(), asRuns(record->second.unplaced).c_str());
        rt::logPrintf("[modhost] %s: not translatable:%s\n", name.c_str(), asList(record->second.refused).c_str());
    }
    // Threads first, so none of the mod's own is left to run while its changes are taken back.
    stopThreadsOf(name);
    h.unapplyMod(name);
    return false;
}

}  // namespace mh
