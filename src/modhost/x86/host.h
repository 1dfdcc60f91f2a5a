// The one mod-host object: the guest address space, the main guest thread's processor, the
// guest heap, the owner of every guest page, and the state of the PC-to-GameCube bridge.
// Callers hold the guest lock around everything but mh::host.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modhost/bridge/changes.h"
#include "modhost/x86/cpu.h"
#include "modhost/x86/foreign.h"
#include "modhost/x86/memory.h"

namespace mh {

// Fixed places of the guest address space.
inline constexpr u32 kDllStart = 0x10000000;
inline constexpr u32 kHeapStart = 0x20000000, kHeapEnd = 0x70000000;
inline constexpr u32 kVirtualStart = 0x40000000, kVirtualEnd = 0x50000000;
inline constexpr u32 kStacksStart = 0x58000000, kStacksEnd = 0x5FF00000;
inline constexpr u32 kTebsStart = 0x7F800000, kTebsEnd = 0x7FDE0000;
inline constexpr u32 kMainStack = 0x7FE00000, kMainStackEnd = 0x7FF00000, kMainStackTop = 0x7FEFFFF0;
inline constexpr u32 kPeb = 0x7FFD0000;
inline constexpr u32 kMainTeb = 0x7FFDE000, kTebSize = 0x2000;
inline constexpr u32 kProcessId = 4096, kMainThreadId = 4100;

// Who a guest page belongs to. Every allocator consults this before it hands out a page, so
// no page is ever shared: the heap's bump steps over the other allocators' areas.
enum class PageOwner : u8 { None, System, Heap, Dll, Stack, Teb, Virtual };

// A stretch of PC executable bytes written by one mod, in address order.
struct PatchRun {
    u32 start;
    std::vector<u8> bytes;
    std::string modName;
};

struct PcGlobal {
    u32 size;
    u32 address;   // guest address of the backing block
};

// A native thunk: guest address kThunkStart + 16 * its index runs the handler instead of x86
// code. At most one handler is set; with none, a call is reported once and returns 0.
struct ThunkEntry {
    std::string name;   // "dll!function" for an import
    void (*handler)(Cpu&) = nullptr;
    void (*handlerWithArg)(Cpu&, u32) = nullptr;
    u32 arg = 0;
};

// One loaded mod DLL.
struct Module {
    std::string name;   // the file name as the path spells it
    std::string path;
    u32 base = 0, size = 0;
    u32 entry = 0;      // 0 when the image has no entry point
    std::vector<u32> tlsCallbacks;
    std::map<std::string, u32> exports;
    std::vector<std::pair<u32, u32>> codeRanges;   // [start, end) of code or executable sections
    u32 tlsDirectory = 0;   // guest address of its TLS directory, 0 without one
};

// The names whose modules the mod host provides itself.
bool isSystemDll(const std::string& name);
// A-Z made a-z; other bytes kept.
std::string lowerAscii(std::string s);

class Host : public Foreign {
public:
    Memory memory;
    Cpu cpu;
    std::string modName;     // the mod being started or run, named in the host's messages
    std::string modFolder;   // where relative DLL names of the mod being started resolve
    // Bridge records: the mods' writes of the PC executable.
    std::map<std::string, ModChanges> modChanges;   // by mod name
    std::map<u32, u8> writtenBytes;      // last byte mods wrote at each PC address outside variables
    std::vector<u32> pendingWrites;      // PC addresses written since the last translation
    std::map<u64, u8> relDataBytes;      // last byte written into REL variables, by relDataKey
    std::vector<PatchRun> patchRuns;     // runs of written bytes, in the order they started
    std::map<u32, PcGlobal> pcGlobals;   // backing blocks of PC-executable globals by PC address
    std::vector<u32> exitFunctions;      // registered by atexit and its kin; never called
    std::map<u32, u32> freeBlocks;       // free heap blocks: address to size
    std::map<u32, u32> usedBlocks;       // live heap blocks: address to padded size
    u32 heapTop = kHeapStart;            // next bump address of the heap
    u32 dllCursor = kDllStart;           // where the search for a free DLL range starts
    std::vector<u8> pcImage;             // byte i is PC address 0x00400000 + i; empty when none loaded
    std::vector<PageOwner> pageOwners;   // one per guest page
    std::vector<ThunkEntry> thunks;
    std::map<std::string, u32> thunkIndex;
    std::set<u32> reportedThunks;        // thunks without handler already reported as called
    std::vector<Module> modules;         // in load order; never removed
    std::map<std::string, u32> systemHandles;   // pseudo module handles by DLL name

    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    u32 alloc(u32 size);
    void free(u32 address);
    u32 blockSize(u32 address) const;
    u32 newString(const std::string& s);
    // The fields of a thread's TEB that mods read: its stack, itself, the ids, TLS and the PEB.
    void writeTeb(u32 teb, u32 stackTop, u32 stackBase, u32 threadId);
    u32 pcGlobal(u32 pcAddress, u32 size);

    // Gives [address, address + size) to owner when none of its pages belongs to another;
    // false (and nothing changed) otherwise.
    bool claimPages(u32 address, u32 size, PageOwner owner);
    PageOwner ownerOf(u32 address) const { return pageOwners[address >> 12]; }
    // The first address from `from` up, page-aligned, where size bytes lie wholly on pages
    // nobody owns below limit; 0 when there is none.
    u32 findUnowned(u32 from, u32 size, u32 limit) const;

    // The guest address of the thunk named name, registered with the handler when the name is
    // new; the first registration of a name keeps its handler.
    u32 thunk(const std::string& name, void (*handler)(Cpu&));
    u32 thunkWithArg(const std::string& name, void (*handler)(Cpu&, u32), u32 arg);

    // Places the PE DLL at path, binds its imports to thunks, runs its TLS callbacks and
    // DllMain; nothing when it is refused (the log says why) or DllMain fails.
    const Module* loadDll(const std::string& path);
    // The first half of loadDll: the image placed, relocated and bound, its module listed; its
    // index, or nothing when refused. No guest code runs.
    std::optional<size_t> placeDll(const std::string& name, const std::string& path, std::span<const u8> file);
    // The second half: TLS registered, TLS callbacks and DllMain run.
    const Module* startDll(size_t index);
    const Module* moduleByName(const std::string& lowerName) const;
    const Module* moduleAt(u32 address) const;
    // Whether address lies in the code of a loaded module.
    bool inModule(u32 address) const;
    u32 moduleHandle(const std::string& name, bool always);
    std::string moduleName(u32 handle) const;
    // GetProcAddress of a name no loaded module exports: a thunk of the registry's handler.
    u32 procAddress(const std::string& dll, const std::string& name);
    // Every module's TLS callbacks, with the reason "thread attach", on a new thread's cpu.
    void tlsThreadAttach(Cpu& cpu);

    // The PC executable image's byte at pc (0-255), or -1 outside the loaded image.
    s32 pcImageByte(u32 pc) const;
    // One line of build/modhost_pcrefs.tsv for each new pair of address and kind ('r' read,
    // 'w' write, 'x' entered).
    void logPcRef(char kind, u32 pc, s32 count);
    // The guest address backing pc in a PC-global block, or 0.
    u32 pcGlobalAddress(u32 pc) const;
    // The target of a 5-byte jump (E9) written at pc, or 0 when the store holds none there.
    u32 writtenJumpTarget(u32 pc) const;
    // Turns the PC bytes written since the last call into GameCube changes for the current mod,
    // or records them as having no GameCube place.
    void translatePending();
    // Takes back everything the mod changed in the game; its record goes.
    void unapplyMod(const std::string& name);

    // The Foreign slots. The bridge implements all but callThunk.
    u64 read(u32 address, int n) override;
    void write(u32 address, u64 value, int n) override;
    void callPc(Cpu& cpu, u32 address) override;
    void callGameCube(Cpu& cpu, u32 address) override;
    void callThunk(Cpu& cpu, u32 index) override;
    u32 toGameCube(u32 pcPointer) override;
    u32 toPc(u32 gameCubePointer) override;

private:
    u32 addThunk(ThunkEntry entry);
};

// The one mod host, made on first use (safe from several threads at once) and never destroyed.
Host& host();

}  // namespace mh
