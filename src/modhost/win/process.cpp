// Process, modules, memory and heap: the emulated kernel32's answers about the process (the PC
// release's executable), its modules, further DLLs, virtual memory and the heap.
#include "modhost/win/process.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/paths.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"

namespace mh {

u32 g_virtualCursor = kVirtualStart;

namespace {

namespace fs = std::filesystem;

// The handlers in this file that take a process handle don't look at it, so openProcess can hand
// out this same value for whatever process id it is given.
constexpr u32 kCurrentProcess = 0xFFFFFFFF;
// An opaque value: heapAlloc, heapFree, heapReAlloc and heapSize leave their heap argument unread,
// so there is one heap behind whatever handle a mod passes.
constexpr u32 kProcessHeap = 0xF00000;
constexpr u32 kPcImageSize = kPcImageEnd - kPcImageStart;
constexpr u32 kMemReserve = 0x2000;
constexpr u32 kMostMappedAtOnce = 256u << 20;
constexpr u32 kNotEnoughMemory = 8, kInvalidAddress = 487, kModNotFound = 126, kProcNotFound = 127,
              kEnvVarNotFound = 203;

Memory& mem() { return host().memory; }

// std::filesystem's generic form separates with '/', while guest paths are shown to mods with '\'.
std::string withBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string afterLastSlash(const std::string& s) {
    const size_t slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// A loaded mod DLL whose image holds the address.
const Module* modAt(u32 address) { return host().moduleAt(address); }

// The error_code overload turns a failed lookup into false instead of an exception; a folder
// counts as missing too.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The DLL at a name the mod may read, loaded; its base, or 0.
u32 loadReadable(const std::string& name) {
    // The name must pass the mod's path confinement before the disk is looked at, and loadDll is
    // reached with an existing regular file.
    const auto path = confinedModPath(name, PathUse::Read);
    if (!path || !fileExists(*path)) return 0;
    const Module* m = host().loadDll(*path);
    return m ? m->base : 0;
}

// Maps [base, base + size) for VirtualAlloc, its pages becoming the virtual area's; false when a
// page belongs to another allocator.
bool mapForVirtual(u32 base, u32 size) {
    Host& h = host();
    // The claim comes before the mapping, so a refused range is not mapped here.
    if (!h.claimPages(base, size, PageOwner::Virtual)) return false;
    h.memory.map(base, size);
    return true;
}

bool anyMapped(u32 base, u32 size) {
    for (u64 a = base; a < u64{base} + size; a += kPageSize)
        if (mem().mapped(static_cast<u32>(a))) return true;
    return false;
}

// Hands out the next stretch of the virtual area, or gives 0 with ERROR_NOT_ENOUGH_MEMORY and
// leaves the cursor where it was.
u32 fromCursor(Cpu& c, u32 size) {
    // Summed in 64 bits, since a 32-bit sum could wrap and pass the test.
    if (u64{g_virtualCursor} + size > kVirtualEnd) {
        setLastError(c, kNotEnoughMemory);
        return 0;
    }
    const u32 base = g_virtualCursor;
    mem().map(base, size);
    // Rounds the end up to the next 64 KiB boundary, the granularity getSystemInfo reports. A base
    // of 0x20000000 with a size of 0x3000 moves the cursor to 0x20010000.
    g_virtualCursor = static_cast<u32>((u64{base} + size + 0xFFFF) & ~u64{0xFFFF});
    return base;
}

// Reserving and committing both map the pages at once, so type matters just for what happens at a
// requested address: a commit must land there, while a reservation may be moved to the cursor.
u32 virtualAllocCore(Cpu& c, u32 address, u32 requested, u32 type) {
    // Rounded up to whole pages in 64 bits: a request of 0xFFFFFFFF becomes 0x100000000, which the
    // limit below refuses, where 32-bit arithmetic would wrap to 0.
    const u64 rounded = (u64{requested} + kPageSize - 1) & ~u64{kPageSize - 1};
    if (rounded > kMostMappedAtOnce) {
        setLastError(c, kNotEnoughMemory);
        return 0;
    }
    const u32 size = static_cast<u32>(rounded);
    // Page 0 stays unmapped so null pointers keep reading zeros: low addresses take the cursor.
    if (address >= 0x10000 && address <= 0x7FFFFFFF && !inPcImage(address)) {
        const u32 base = address & ~(kPageSize - 1);
        // Without MEM_RESERVE the mod commits pages, usually of an earlier reservation that is
        // already mapped, so mapped pages are no obstacle. Failure comes from pages that belong to
        // another allocator.
        if (!(type & kMemReserve) || size == 0) {
            if (mapForVirtual(base, size)) return base;
            setLastError(c, kInvalidAddress);
            return 0;
        }
        // A reservation needs a wholly unmapped range. If a page is taken, the call falls through
        // to the cursor, so the mod must use the returned address, not the one it asked for.
        if (!anyMapped(base, size) && mapForVirtual(base, size)) return base;
    }
    return fromCursor(c, size);
}

// The fields stand in the order of the 32-bit MEMORY_BASIC_INFORMATION, which virtualQuery writes
// out as consecutive words.
struct QueryRow {
    u32 base, allocationBase, allocationProtect, regionSize, state, protect, type;
};

QueryRow queryOf(u32 address) {
    const u32 page = address & ~(kPageSize - 1);
    // The two image tests go before the mapped test, which would describe an image address as a
    // lone page of plain memory.
    if (inPcImage(address)) return {page, kPcImageStart, 0x20, kPcImageSize, 0x1000, 0x20, 0x1000000};
    if (const Module* m = modAt(address)) return {m->base, m->base, 0x40, m->size, 0x1000, 0x40, 0x1000000};
    // Plain memory is described a page at a time, so a mod that steps by the region size crosses
    // it page by page.
    if (mem().mapped(address)) return {page, page, 4, kPageSize, 0x1000, 4, 0x20000};
    return {page, page, 1, kPageSize, 0x10000, 1, 0};
}

// Size counts characters, or 16-bit units when wide, and includes the NUL; the result leaves the
// NUL out. With size 4, "C:\ZPRX\corvin2app.exe" is cut to "C:\" and the call returns 3.
void copyName(u32 buffer, u32 size, const std::string& name, bool wide, Cpu& c, u32 words) {
    if (!buffer || !size) return returnStdcall(c, 0, words);
    const u32 n = wide ? putGuestWideString(buffer, utf8ToUtf16(name), size) : putGuestString(buffer, name, size);
    returnStdcall(c, n, words);
}

// Clears the length blockSize reports, in whole words, not the length the mod asked for. A failed
// allocation's 0 passes straight through.
u32 zeroFilled(u32 block, bool zero) {
    if (block && zero)
        for (u32 k = 0, n = host().blockSize(block); k < n; k += 4) mem().wr32(block + k, 0);
    return block;
}

void putFileTime(u32 at, u64 value) {
    if (at) mem().wr64(at, value);
}

// The exception leaves the handler without returning to the guest, so a mod's exit call ends in a
// ModFault and not in the end of the host process. The code is shown signed: 0xFFFFFFFF reads
// "ExitProcess(-1)".
[[noreturn]] void endTheMod(const char* call, u32 code) {
    throw ModFault(std::string(call) + "(" + std::to_string(static_cast<s32>(code)) + ")");
}

}  // namespace

u32 moduleHandleOf(const std::string& given) {
    // guestNameArg turns a null pointer into an empty string, so this is also the answer to
    // GetModuleHandle(NULL).
    if (given.empty()) return kMainModule;
    std::string name = lowerAscii(given);
    // A bare name gets the default extension, as on Windows: "KERNEL32" is looked up as
    // "kernel32.dll".
    if (name.find('.') == std::string::npos) name += ".dll";
    name = afterLastSlash(name);
    if (name == "corvin2app.exe") return kMainModule;
    // Loaded mod DLLs are asked first, so a mod's own DLL wins over a system DLL of the same name.
    if (const Module* m = host().moduleByName(name)) return m->base;
    return host().moduleHandle(name, false);
}

std::string moduleFileName(u32 handle) {
    if (handle == 0 || handle == kMainModule) return kMainModuleFile;
    // modAt matches an address anywhere in the image, so the handle need not be the exact base.
    if (const Module* m = modAt(handle)) return guestPathOf(m->path);
    return "C:\\Windows\\System32\\" + host().moduleName(handle);
}

u32 loadLibrary(const std::string& name) {
    // Asking the known modules first makes a repeated load return the same base without loading
    // the file again.
    if (const u32 known = moduleHandleOf(name)) return known;
    if (const u32 base = loadReadable(name)) return base;
    // The name as given found no file, so it is tried again inside the mod's own folder.
    if (const std::string& folder = host().modFolder; !folder.empty())
        if (const u32 base = loadReadable(folder + "/" + mapModPath(name))) return base;
    std::string pseudo = lowerAscii(name);
    if (pseudo.find('.') == std::string::npos) pseudo += ".dll";
    // The true argument lets the host give a handle to a name it doesn't know yet, where
    // moduleHandleOf passes false and gets 0.
    return host().moduleHandle(pseudo, true);
}

std::string guestPathOf(const std::string& hostPath) {
    std::error_code ec;
    // Normalising works on the text alone, so the file need not exist. With the working folder
    // /game, /game/mods/a.dll becomes "C:\ZPRX\mods\a.dll".
    const fs::path absolute = fs::absolute(hostPath, ec).lexically_normal();
    const fs::path relative = absolute.lexically_relative(fs::current_path(ec).lexically_normal());
    const std::string text = relative.generic_string();
    if (text == "." || (text.empty() && !absolute.empty())) return "C:\\ZPRX";
    // A relative path that climbs out of the working folder begins with "..", and such a file
    // keeps its absolute host path.
    if (text.empty() || text.starts_with("..")) return withBackslashes(absolute.string());
    return withBackslashes("C:\\ZPRX/" + text);
}

void copyGuest(u32 destination, u32 source, u32 count) {
    Memory& m = mem();
    for (u32 k = 0; k < count;) {
        // Just the destination's alignment is tested; the source may be unaligned. Nine bytes to
        // 0x1002 go as two bytes, one word at 0x1004 and three bytes. Because the copy ascends,
        // overlapping ranges come out right when the destination lies below the source.
        if ((destination + k) % 4 == 0 && count - k >= 4) {
            m.wr32(destination + k, m.rd32(source + k));
            k += 4;
        } else {
            m.wr8(destination + k, m.rd8(source + k));
            ++k;
        }
    }
}

namespace win {

void getCurrentProcess(Cpu& c) { returnStdcall(c, kCurrentProcess, 0); }
void getCurrentProcessId(Cpu& c) { returnStdcall(c, kProcessId, 0); }
void openProcess(Cpu& c) { returnStdcall(c, kCurrentProcess, 3); }
void isDebuggerPresent(Cpu& c) { returnStdcall(c, 0, 0); }
// The mod's filter is not kept, and 0 says that none was set before.
void setUnhandledExceptionFilter(Cpu& c) { returnStdcall(c, 0, 1); }
void unhandledExceptionFilter(Cpu& c) { returnStdcall(c, 0, 1); }

void isProcessorFeaturePresent(Cpu& c) {
    const u32 feature = arg(c, 1);
    returnStdcall(c, feature == 6 || feature == 10, 1);
}

// The first argument is the process handle, which is ignored: the call ends the calling mod.
void terminateProcess(Cpu& c) { endTheMod("TerminateProcess", arg(c, 2)); }
void exitProcess(Cpu& c) { endTheMod("ExitProcess", arg(c, 1)); }

void getModuleHandle(Cpu& c, bool wide) {
    const u32 handle = moduleHandleOf(guestNameArg(c, 1, wide));
    if (!handle) setLastError(c, kModNotFound);
    returnStdcall(c, handle, 1);
}
void getModuleHandleA(Cpu& c) { getModuleHandle(c, false); }
void getModuleHandleW(Cpu& c) { getModuleHandle(c, true); }

void getModuleHandleEx(Cpu& c, bool wide) {
    constexpr u32 kFromAddress = 4;
    const u32 flags = arg(c, 1), out = arg(c, 3);
    u32 handle;
    // With this flag the second argument is an address inside the wanted module, not a pointer to
    // its name.
    if (flags & kFromAddress) {
        const u32 address = arg(c, 2);
        const Module* m = modAt(address);
        handle = m ? m->base : inPcImage(address) ? kMainModule : 0;
    } else {
        handle = moduleHandleOf(guestNameArg(c, 2, wide));
    }
    // Written on failure too, so the mod finds 0 there and not a stale value.
    if (out) mem().wr32(out, handle);
    returnStdcall(c, handle != 0, 3);
}
void getModuleHandleExA(Cpu& c) { getModuleHandleEx(c, false); }
void getModuleHandleExW(Cpu& c) { getModuleHandleEx(c, true); }

void getModuleFileNameA(Cpu& c) { copyName(arg(c, 2), arg(c, 3), moduleFileName(arg(c, 1)), false, c, 3); }
void getModuleFileNameW(Cpu& c) { copyName(arg(c, 2), arg(c, 3), moduleFileName(arg(c, 1)), true, c, 3); }

void getProcAddress(Cpu& c) {
    const u32 module = arg(c, 1), nameArg = arg(c, 2);
    // A value up to 0xFFFF is an ordinal, not a pointer: 17 is looked up as "#17".
    const std::string name = nameArg <= 0xFFFF ? "#" + std::to_string(nameArg) : mem().readString(nameArg, 4096);
    u32 address = 0;
    // A loaded mod DLL answers from its own export table alone; the host's emulated functions are
    // asked just for system DLL handles.
    if (const Module* m = modAt(module)) {
        if (const auto found = m->exports.find(name); found != m->exports.end()) address = found->second;
    } else if (const std::string dll = host().moduleName(module); !dll.empty()) {
        address = host().procAddress(dll, name);
    }
    if (!address) setLastError(c, kProcNotFound);
    returnStdcall(c, address, 2);
}

void loadLibraryA(Cpu& c) { returnStdcall(c, loadLibrary(guestNameArg(c, 1, false)), 1); }
void loadLibraryW(Cpu& c) { returnStdcall(c, loadLibrary(guestNameArg(c, 1, true)), 1); }
// The Ex forms take a file handle and flags as well; both are ignored but still count as argument
// words to pop.
void loadLibraryExA(Cpu& c) { returnStdcall(c, loadLibrary(guestNameArg(c, 1, false)), 3); }
void loadLibraryExW(Cpu& c) { returnStdcall(c, loadLibrary(guestNameArg(c, 1, true)), 3); }
// Reports success and unloads nothing, so module handles and function addresses stay valid.
void freeLibrary(Cpu& c) { returnStdcall(c, 1, 1); }

void virtualAlloc(Cpu& c) { returnStdcall(c, virtualAllocCore(c, arg(c, 1), arg(c, 2), arg(c, 3)), 4); }
// Nothing is unmapped, which fits a cursor that does not go back.
void virtualFree(Cpu& c) { returnStdcall(c, 1, 3); }

void virtualProtect(Cpu& c) {
    // Protection isn't changed; the mod is told a fixed old value, and passing it back later has
    // no effect either.
    if (const u32 old = arg(c, 4)) mem().wr32(old, 0x40);
    returnStdcall(c, 1, 4);
}

void virtualQuery(Cpu& c) {
    const QueryRow q = queryOf(arg(c, 1));
    const u32 record = arg(c, 2);
    const u32 fields[] = {q.base, q.allocationBase, q.allocationProtect, q.regionSize, q.state, q.protect, q.type};
    for (u32 k = 0; k < 7; ++k) mem().wr32(record + 4 * k, fields[k]);
    returnStdcall(c, 28, 3);
}

void flushInstructionCache(Cpu& c) { returnStdcall(c, 1, 3); }

void processMemory(Cpu& c, bool write) {
    const u32 base = arg(c, 2), buffer = arg(c, 3), size = arg(c, 4), done = arg(c, 5);
    // Both directions are one copy within the same guest memory, with the roles of base and buffer
    // swapped.
    if (write) copyGuest(base, buffer, size);
    else copyGuest(buffer, base, size);
    if (done) mem().wr32(done, size);
    returnStdcall(c, 1, 5);
}
void writeProcessMemory(Cpu& c) { processMemory(c, true); }
void readProcessMemory(Cpu& c) { processMemory(c, false); }

void localAlloc(Cpu& c) { returnStdcall(c, zeroFilled(host().alloc(arg(c, 2)), arg(c, 1) & 0x40), 2); }

// LocalFree reports success with 0, the reverse of HeapFree's 1.
void localFree(Cpu& c) {
    host().free(arg(c, 1));
    returnStdcall(c, 0, 1);
}

void getProcessHeap(Cpu& c) { returnStdcall(c, kProcessHeap, 0); }
void heapAlloc(Cpu& c) { returnStdcall(c, zeroFilled(host().alloc(arg(c, 3)), arg(c, 2) & 8), 3); }

void heapFree(Cpu& c) {
    host().free(arg(c, 3));
    returnStdcall(c, 1, 3);
}

void heapReAlloc(Cpu& c) {
    Host& h = host();
    const u32 old = arg(c, 3), size = arg(c, 4);
    // The block is moved even when it shrinks. If the new allocation fails, the old block stays
    // untouched and still belongs to the mod.
    const u32 block = h.alloc(size);
    if (block) {
        // The smaller size bounds the copy: shrinking to 40 bytes copies 40, and growing copies
        // what the old block held. It must precede the free.
        copyGuest(block, old, std::min(h.blockSize(old), size));
        h.free(old);
    }
    returnStdcall(c, block, 4);
}

void heapSize(Cpu& c) { returnStdcall(c, host().blockSize(arg(c, 3)), 3); }

// Fills a 32-bit SYSTEM_INFO. The mask 15 has four bits set for the processor count of 4 at offset
// 20, and getProcessAffinityMask reports the same mask, so these values must change together.
void getSystemInfo(Cpu& c) {
    Memory& m = mem();
    const u32 r = arg(c, 1);
    m.wr16(r + 0, 0);
    m.wr16(r + 2, 0);
    m.wr32(r + 4, kPageSize);
    m.wr32(r + 8, 0x10000);
    m.wr32(r + 12, 0x7FFEFFFF);
    m.wr32(r + 16, 15);
    m.wr32(r + 20, 4);
    m.wr32(r + 24, 586);
    m.wr32(r + 28, 0x10000);
    m.wr16(r + 32, 6);
    m.wr16(r + 34, 0x3A09);
    returnStdcall(c, 0, 1);
}

void getProcessAffinityMask(Cpu& c) {
    for (const int i : {2, 3})
        if (const u32 p = arg(c, i)) mem().wr32(p, 15);
    returnStdcall(c, 1, 3);
}

void setProcessAffinityMask(Cpu& c) { returnStdcall(c, 1, 2); }

void getProcessTimes(Cpu& c) {
    putFileTime(arg(c, 2), fileTimeNow());
    for (const int i : {3, 4, 5}) putFileTime(arg(c, i), 0);
    returnStdcall(c, 1, 5);
}

void getEnvironmentVariable(Cpu& c) {
    // A result of 0 could also mean an empty variable; the error code tells the mod that the
    // variable doesn't exist.
    setLastError(c, kEnvVarNotFound);
    returnStdcall(c, 0, 3);
}

void getCommandLineA(Cpu& c) {
    // The string is made on the first call and kept, so later calls return the same pointer, as a
    // mod may expect.
    static u32 line = 0;
    if (!line) line = host().newString(kMainModuleFile);
    returnStdcall(c, line, 0);
}

}  // namespace win

}  // namespace mh
