// The C runtime's folder searches, file status, folder creation, existence tests, removal,
// renaming, current folder and absolute names, each name through the confined path mapping.
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_files.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/crt_stdio.h"
#include "modhost/win/paths.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "platform/platform.h"

namespace mh {

// Each handler reads its arguments off the guest stack, maps the name to a host path, asks the
// platform layer and writes the answer into guest memory in the C runtime's record layouts. The
// functions outside crt take strings and record addresses instead of stack positions, and the crt
// handlers are thin wrappers that differ in the wide flag. A folder search is a snapshot:
// crtFindFirst collects the matches and stores them here under a new handle, crtFindNext moves the
// cursor, and findclose drops the entry.
std::map<s32, CrtFind> g_crtFinds;
s32 g_nextCrtFind = 4096;

namespace {

constexpr u32 kFolderAttribute = 0x10, kFileAttribute = 0x20;
// Serves both as the -1 a handler returns in eax and as the size of a file whose size is unknown.
constexpr u32 kFailed = 0xFFFFFFFF;
constexpr u32 kAccessDenied = 13;
// Goes to the Win32 last error, unlike kAccessDenied, which is an errno value.
constexpr u32 kNoMoreFiles = 18;
// The name follows five 32-bit fields: attributes, three times and size. Its 260 counts characters
// including the NUL, so the wide form takes 520 bytes.
constexpr u32 kFindRecordName = 20, kFindName = 260;
constexpr u32 kStatSize = 56;
// The fixed folder that mods see as their current one; the host's own folder is not consulted.
constexpr const char* kGameFolder = "C:\\ZPRX";

s64 secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The item's own last-write time; the current time when it can't be read.
s64 writeTime(const platform::ItemStatus& status) { return status.timeKnown ? status.modified : secondsNow(); }

// Stores text (bytes, or UTF-16 units for the wide form) cut to size characters with its NUL.
void storeName(u32 at, const std::string& text, u32 size, bool wide) {
    if (wide) putGuestWideString(at, utf8ToUtf16(text), size);
    else putGuestString(at, text, size);
}

// Length in units of the chosen form, without the NUL. One accented letter can count as two bytes
// in the narrow form but one unit in the wide.
u32 textLength(const std::string& text, bool wide) {
    return static_cast<u32>(wide ? utf8ToUtf16(text).size() : text.size());
}

}  // namespace

std::optional<std::string> crtHostPath(Cpu& c, const std::string& name, PathUse use) {
    std::optional<std::string> path = confinedModPath(name, use);
    if (!path) setErrno(c, kAccessDenied);
    return path;
}

void putFindData32(u32 record, const CrtFindItem& item, bool wide) {
    Memory& m = host().memory;
    // Status is read when the item is reported, not when the folder was listed, so changes during
    // a search show up here.
    const platform::ItemStatus status = platform::itemStatus(item.path);
    const u32 time = static_cast<u32>(writeTime(status));
    m.wr32(record, status.folder ? kFolderAttribute : kFileAttribute);
    for (u32 k = 4; k <= 12; k += 4) m.wr32(record + k, time);
    // Folders report 0, and an unknown size reads as 0xFFFFFFFF.
    m.wr32(record + 16, status.folder ? 0 : status.sizeKnown ? static_cast<u32>(status.size) : kFailed);
    storeName(record + kFindRecordName, item.name, kFindName, wide);
}

s32 crtFindFirst(Cpu& c, const std::string& pattern, u32 record, bool wide) {
    const auto [folder, namePattern] = splitFindPattern(pattern);
    const std::optional<std::string> path = crtHostPath(c, folder, PathUse::Read);
    if (!path) return -1;
    CrtFind find;
    // Both entries are matched against the pattern like real names and come first in the order.
    for (const char* self : {".", ".."})
        if (wildcardMatch(namePattern, self)) find.items.push_back({self, *path});
    std::vector<std::string> names;
    if (!platform::listFolder(*path, names)) return setErrno(c, kErrnoNoEntry), -1;
    for (const std::string& name : names)
        if (wildcardMatch(namePattern, name)) find.items.push_back({name, *path + "/" + name});
    // A search with no match fails before a handle is drawn, so a stored search holds at least one
    // item and items[0] exists.
    if (find.items.empty()) return setErrno(c, kErrnoNoEntry), -1;
    putFindData32(record, find.items[0], wide);
    // Item 0 is already written, so the next call starts at 1. With a single match, that call
    // already reports the end.
    find.cursor = 1;
    const s32 handle = g_nextCrtFind++;
    g_crtFinds[handle] = std::move(find);
    return handle;
}

s32 crtFindNext(Cpu& c, s32 handle, u32 record, bool wide) {
    const auto found = g_crtFinds.find(handle);
    // An unknown handle and a finished search get the same answer. A finished search stays in the
    // map until findclose.
    if (found == g_crtFinds.end() || found->second.cursor >= found->second.items.size()) {
        setErrno(c, kErrnoNoEntry);
        setLastError(c, kNoMoreFiles);
        return -1;
    }
    putFindData32(record, found->second.items[found->second.cursor++], wide);
    return 0;
}

bool statPath(Cpu& c, const std::string& path, u32 record) {
    const platform::ItemStatus status = platform::itemStatus(path);
    if (!status.exists) return setErrno(c, kErrnoNoEntry), false;
    Memory& m = *c.memory;
    // Fields not set below must read as 0, whatever the mod's buffer held. A missing item returns
    // earlier and leaves the record untouched.
    crtFill(record, 0, kStatSize);
    // The mode word: 0x4000 (folder) or 0x8000 (regular file), plus permission bits, octal 777 for
    // folders and 666 for files.
    m.wr16(record + 6, status.folder ? 0x41FF : 0x81B6);
    m.wr16(record + 8, 1);
    // An unknown size becomes 64 one bits, which is -1 in the signed field.
    m.wr64(record + 24, status.folder ? 0 : status.sizeKnown ? status.size : ~0ull);
    const u64 time = static_cast<u64>(writeTime(status));
    // Offsets 32, 40 and 48 hold the access, modification and change times, and all get the same
    // value.
    for (u32 k = 32; k <= 48; k += 8) m.wr64(record + k, time);
    return true;
}

s32 crtMkdir(Cpu& c, const std::string& path) {
    // Creation is tried first; the status query afterwards only chooses which errno explains the
    // failure.
    if (platform::makeFolder(path)) return 0;
    // A status that can't be read counts as absence.
    setErrno(c, platform::itemStatus(path).exists ? kErrnoExists : kErrnoNoEntry);
    return -1;
}

namespace crt {

namespace {

void findFirst(Cpu& c, bool wide) { returnCdecl(c, static_cast<u32>(crtFindFirst(c, guestNameArg(c, 1, wide), arg(c, 2), wide))); }
void findNext(Cpu& c, bool wide) {
    returnCdecl(c, static_cast<u32>(crtFindNext(c, static_cast<s32>(arg(c, 1)), arg(c, 2), wide)));
}

void statName(Cpu& c, bool wide) {
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, 1, wide), PathUse::Read);
    // A refused name skips statPath, so errno stays 13 instead of becoming 2.
    returnCdecl(c, path && statPath(c, *path, arg(c, 2)) ? 0 : kFailed);
}

void makeFolderNamed(Cpu& c, bool wide) {
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, 1, wide), PathUse::Change);
    returnCdecl(c, path ? static_cast<u32>(crtMkdir(c, *path)) : kFailed);
}

void accessName(Cpu& c, bool wide) {
    // Existence alone decides the result; the mode in argument 2 is not read.
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, 1, wide), PathUse::Read);
    if (!path) return returnCdecl(c, kFailed);
    if (platform::itemStatus(*path).exists) return returnCdecl(c, 0);
    setErrno(c, kErrnoNoEntry);
    returnCdecl(c, kFailed);
}

void removeName(Cpu& c, bool wide) {
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, 1, wide), PathUse::Change);
    returnCdecl(c, path && platform::removeItem(*path) ? 0 : kFailed);
}

// An existing target is kept, with EACCES, as the Microsoft runtime does.
void renameNamed(Cpu& c, bool wide) {
    const std::optional<std::string> from = crtHostPath(c, guestNameArg(c, 1, wide), PathUse::Change);
    // The second name is mapped only if the first was accepted, so one test of the target covers a
    // refusal of either and errno belongs to the name that failed.
    const std::optional<std::string> to = from ? crtHostPath(c, guestNameArg(c, 2, wide), PathUse::Change) : std::nullopt;
    if (!to) return returnCdecl(c, kFailed);
    if (platform::itemStatus(*to).exists) {
        setErrno(c, kAccessDenied);
        return returnCdecl(c, kFailed);
    }
    returnCdecl(c, platform::renameItem(*from, *to) ? 0 : kFailed);
}

// A null buffer gets a new block of the larger of size and 260 characters.
void currentFolder(Cpu& c, bool wide) {
    u32 buffer = arg(c, 1), size = arg(c, 2);
    if (!buffer) {
        size = std::max<u32>(size, 260);
        // Sizes count characters, so the wide form doubles them: a size of 0 becomes 260
        // characters, or 520 bytes.
        buffer = host().alloc(wide ? 2 * size : size);
        if (!buffer) return returnCdecl(c, 0);
    }
    storeName(buffer, kGameFolder, size, wide);
    returnCdecl(c, buffer);
}

void absoluteName(Cpu& c, bool wide) {
    u32 buffer = arg(c, 1);
    const std::string name = crtFullPath(guestNameArg(c, 2, wide));
    const u32 length = textLength(name, wide);
    // The size must exceed the length to leave room for the NUL: a 10-character name needs at
    // least 11.
    if (buffer && arg(c, 3) <= length) return returnCdecl(c, 0);
    if (!buffer) {
        // The size argument plays no part here: the new block holds exactly the name and its NUL.
        buffer = host().alloc(wide ? 2 * (length + 1) : length + 1);
        if (!buffer) return returnCdecl(c, 0);
    }
    storeName(buffer, name, length + 1, wide);
    returnCdecl(c, buffer);
}

}  // namespace

void findfirst32(Cpu& c) { findFirst(c, false); }
void wfindfirst32(Cpu& c) { findFirst(c, true); }
void findnext32(Cpu& c) { findNext(c, false); }
void wfindnext32(Cpu& c) { findNext(c, true); }

// Erasing gives 1 for an open search and 0 otherwise, so closing a handle twice fails the second
// time.
void findclose(Cpu& c) { returnCdecl(c, g_crtFinds.erase(static_cast<s32>(arg(c, 1))) ? 0 : kFailed); }

void stat64(Cpu& c) { statName(c, false); }
void wstat64(Cpu& c) { statName(c, true); }

void fstat64(Cpu& c) {
    // The status comes from the path kept with the stream, looked up afresh, not from the open
    // stream itself.
    const CrtStream* s = crtFindStream(crtStreamOfDescriptor(static_cast<s32>(arg(c, 1))));
    if (!s) return returnCdecl(c, kFailed);
    if (s->path.empty()) {
        setErrno(c, kErrnoNoEntry);
        return returnCdecl(c, kFailed);
    }
    returnCdecl(c, statPath(c, s->path, arg(c, 2)) ? 0 : kFailed);
}

void mkdir(Cpu& c) { makeFolderNamed(c, false); }
void wmkdir(Cpu& c) { makeFolderNamed(c, true); }
void access(Cpu& c) { accessName(c, false); }
void waccess(Cpu& c) { accessName(c, true); }
void remove(Cpu& c) { removeName(c, false); }
void wremove(Cpu& c) { removeName(c, true); }
void rename(Cpu& c) { renameNamed(c, false); }
void wrename(Cpu& c) { renameNamed(c, true); }
void getcwd(Cpu& c) { currentFolder(c, false); }
void wgetcwd(Cpu& c) { currentFolder(c, true); }
void fullpath(Cpu& c) { absoluteName(c, false); }
void wfullpath(Cpu& c) { absoluteName(c, true); }

}  // namespace crt

}  // namespace mh
