// kernel32's file functions over host files: an open file is a host stream in a FileObject, a
// folder search the whole matched listing in a FindObject, both in the guest handle table.
// Every name passes the confined path mapping; a refused one fails with ERROR_ACCESS_DENIED.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/handles.h"
#include "modhost/win/paths.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "platform/platform.h"

namespace mh {

namespace {

constexpr u32 kTrue = 1, kFalse = 0, kInvalid = 0xFFFFFFFF;
constexpr u32 kSuccess = 0, kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kInvalidHandle = 6,
              kNoMoreFiles = 18, kNotSupported = 50, kFileExists = 80, kInvalidParameter = 87, kAlreadyExists = 183;
constexpr u32 kFolderAttribute = 0x10, kFileAttribute = 0x20;
constexpr u32 kGenericWrite = 0x40000000, kBackupSemantics = 0x02000000, kReplaceExisting = 1;
constexpr u32 kPiece = 0x10000;
constexpr u64 kFileTime1970 = 116444736000000000ull, kUnknownTime = 0x8000000000000000ull;
constexpr const char* kGameFolder = "C:\\ZPRX";

struct FileObject : KObject {
    std::FILE* stream = nullptr;   // null for a folder handle
    std::string path;
    bool isDirectory = false;
    ~FileObject() override {
        if (stream) std::fclose(stream);
    }
};

struct FindEntry {
    std::string path, name;
};

struct FindObject : KObject {
    std::vector<FindEntry> entries;
    size_t cursor = 0;
};

std::shared_ptr<FileObject> fileObjectOf(u32 handle) { return std::dynamic_pointer_cast<FileObject>(findHandle(handle)); }
std::shared_ptr<FindObject> findObjectOf(u32 handle) { return std::dynamic_pointer_cast<FindObject>(findHandle(handle)); }

// The host path of a name argument; nothing, with ERROR_ACCESS_DENIED, when it is refused.
std::optional<std::string> hostPathArg(Cpu& c, int i, bool wide, PathUse use) {
    std::optional<std::string> path = confinedModPath(guestNameArg(c, i, wide), use);
    if (!path) setLastError(c, kAccessDenied);
    return path;
}

u64 fileTimeOf(const platform::ItemStatus& s) {
    return s.timeKnown ? kFileTime1970 + static_cast<u64>(s.modified) * 10000000 : kUnknownTime;
}

// Attributes, the three times and the size (high dword, then low) at the record's offsets.
void putItem(Memory& m, u32 record, const platform::ItemStatus& s, u32 sizeAt) {
    m.wr32(record, s.folder ? kFolderAttribute : kFileAttribute);
    for (u32 k = 4; k <= 20; k += 8) m.wr64(record + k, fileTimeOf(s));
    const u64 size = s.folder ? 0 : s.sizeKnown ? s.size : ~0ull;
    m.wr32(record + sizeAt, static_cast<u32>(size >> 32));
    m.wr32(record + sizeAt + 4, static_cast<u32>(size));
}

// The size of an open file, 32-bit: all ones when it can't be told.
u32 fileSizeOf(std::FILE* f) {
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return kInvalid;
    const long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end < 0 || end > INT32_MAX ? kInvalid : static_cast<u32>(end);
}

// ReadFile and WriteFile (handle, buffer, count, count done, overlapped): one pass through a
// bounded host buffer; a short transfer (the end of the file) ends it.
void transfer(Cpu& c, bool writing) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f || !f->stream) return setLastError(c, kInvalidHandle), returnStdcall(c, kFalse, 5);
    const u32 buffer = arg(c, 2), count = arg(c, 3);
    std::vector<u8> piece(std::min(count, kPiece));
    u32 done = 0;
    while (done < count) {
        const u32 want = std::min(count - done, kPiece);
        if (writing) c.memory->readBlock(buffer + done, piece.data(), want);
        const u32 moved = static_cast<u32>(writing ? std::fwrite(piece.data(), 1, want, f->stream)
                                                   : std::fread(piece.data(), 1, want, f->stream));
        if (!writing) c.memory->writeBlock(buffer + done, piece.data(), moved);
        done += moved;
        if (moved < want) break;
    }
    if (const u32 out = arg(c, 4)) c.memory->wr32(out, done);
    returnStdcall(c, kTrue, 5);
}

u32 createFile(Cpu& c, bool wide) {
    const u32 access = arg(c, 2), disposition = arg(c, 5), flags = arg(c, 6);
    const bool changes = (access & kGenericWrite) || disposition != 3;
    const std::optional<std::string> path = hostPathArg(c, 1, wide, changes ? PathUse::Change : PathUse::Read);
    if (!path) return kInvalid;
    const platform::ItemStatus status = platform::itemStatus(*path);
    auto object = std::make_shared<FileObject>();
    object->path = *path;
    if (status.folder) {
        if (!(flags & kBackupSemantics)) return setLastError(c, kAccessDenied), kInvalid;
        object->isDirectory = true;
        return newHandle(object);
    }
    const char* update = access & kGenericWrite ? "r+b" : "rb";
    const char* mode = nullptr;
    switch (disposition) {
    case 1: mode = status.exists ? nullptr : "w+b"; break;
    case 2: mode = "w+b"; break;
    case 3: mode = status.exists ? update : nullptr; break;
    case 4: mode = status.exists ? update : "w+b"; break;
    case 5: mode = status.exists ? "w+b" : nullptr; break;
    default: return setLastError(c, kInvalidParameter), kInvalid;
    }
    if (!mode) return setLastError(c, disposition == 1 ? kFileExists : kFileNotFound), kInvalid;
    object->stream = platform::openFile(*path, mode);
    if (!object->stream) return setLastError(c, kPathNotFound), kInvalid;
    setLastError(c, disposition == 4 && status.exists ? kAlreadyExists : kSuccess);
    return newHandle(object);
}

// The entries of a search: "." and ".." for the folder itself when they match, then the
// listing's matches in the host's order.
std::shared_ptr<FindObject> openFind(Cpu& c, bool wide) {
    auto [folder, pattern] = splitFindPattern(guestNameArg(c, 1, wide));
    if (folder.empty()) folder.push_back('/');   // assigning "/" trips a false -Wrestrict in GCC 12
    const std::optional<std::string> path = confinedModPath(folder, PathUse::Read);
    if (!path) return setLastError(c, kAccessDenied), nullptr;
    std::vector<std::string> names;
    if (!platform::itemStatus(*path).folder || !platform::listFolder(*path, names)) return nullptr;
    auto find = std::make_shared<FindObject>();
    for (const char* self : {".", ".."})
        if (wildcardMatch(pattern, self)) find->entries.push_back({*path, self});
    for (const std::string& name : names)
        if (wildcardMatch(pattern, name)) find->entries.push_back({*path + "/" + name, name});
    return find->entries.empty() ? nullptr : find;
}

// WIN32_FIND_DATAA (320 bytes) or WIN32_FIND_DATAW (592 bytes).
void putFindData(Memory& m, u32 record, const FindEntry& e, bool wide) {
    putItem(m, record, platform::itemStatus(e.path), 28);
    m.wr32(record + 36, 0);
    m.wr32(record + 40, 0);
    if (wide) {
        putGuestWideString(record + 44, utf8ToUtf16(e.name), 260);
        m.wr16(record + 564, 0);
    } else {
        putGuestString(record + 44, e.name, 260);
        m.wr8(record + 304, 0);
    }
}

void findFirst(Cpu& c, bool wide, u32 recordArg, u32 words) {
    const std::shared_ptr<FindObject> find = openFind(c, wide);
    if (!find) {
        if (lastError(c) != kAccessDenied) setLastError(c, kFileNotFound);
        return returnStdcall(c, kInvalid, words);
    }
    putFindData(*c.memory, arg(c, static_cast<int>(recordArg)), find->entries[0], wide);
    find->cursor = 1;
    returnStdcall(c, newHandle(find), words);
}

void findNext(Cpu& c, bool wide) {
    const std::shared_ptr<FindObject> find = findObjectOf(arg(c, 1));
    if (!find || find->cursor >= find->entries.size()) {
        setLastError(c, kNoMoreFiles);
        return returnStdcall(c, kFalse, 2);
    }
    putFindData(*c.memory, arg(c, 2), find->entries[find->cursor++], wide);
    returnStdcall(c, kTrue, 2);
}

// Copies the text into the buffer cut to its length; the number of characters copied.
u32 putFolderText(u32 buffer, u32 length, const std::string& text, bool wide) {
    if (!buffer || !length) return 0;
    return wide ? putGuestWideString(buffer, utf8ToUtf16(text), length) : putGuestString(buffer, text, length);
}

void fullPathName(Cpu& c, bool wide) {
    const u32 length = arg(c, 2), buffer = arg(c, 3), filePart = arg(c, 4);
    const std::string name = mh::fullPathName(guestNameArg(c, 1, wide));
    const std::u16string units = utf8ToUtf16(name);
    const u32 size = static_cast<u32>(wide ? units.size() : name.size());
    if (size >= length) return returnStdcall(c, size + 1, 4);
    if (wide) putGuestWideString(buffer, units, size + 1);
    else putGuestString(buffer, name, size + 1);
    if (filePart) {
        const size_t slash = wide ? units.find_last_of(u"\\/") : name.find_last_of("\\/");
        const u32 at = slash == std::string::npos ? 0 : static_cast<u32>(slash) + 1;
        c.memory->wr32(filePart, buffer + at * (wide ? 2 : 1));
    }
    returnStdcall(c, size, 4);
}

u32 fileAttributes(Cpu& c, bool wide) {
    const std::optional<std::string> path = hostPathArg(c, 1, wide, PathUse::Read);
    if (!path) return kInvalid;
    const platform::ItemStatus s = platform::itemStatus(*path);
    if (!s.exists) return setLastError(c, kFileNotFound), kInvalid;
    return s.folder ? kFolderAttribute : kFileAttribute;
}

// The 64-bit FNV-1a hash of the absolute host path with '/' separators.
u64 fileIndex(const std::string& path) {
    u64 h = 0xcbf29ce484222325ull;
    for (const char ch : platform::absolutePath(path)) h = (h ^ static_cast<u8>(ch == '\\' ? '/' : ch)) * 0x100000001b3ull;
    return h;
}

}  // namespace

namespace win {

void createFileA(Cpu& c) { returnStdcall(c, createFile(c, false), 7); }
void createFileW(Cpu& c) { returnStdcall(c, createFile(c, true), 7); }

void readFile(Cpu& c) { transfer(c, false); }
void writeFile(Cpu& c) { transfer(c, true); }

void getFileSize(Cpu& c) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f || !f->stream) return returnStdcall(c, kInvalid, 2);
    if (const u32 high = arg(c, 2)) c.memory->wr32(high, 0);
    returnStdcall(c, fileSizeOf(f->stream), 2);
}

void getFileSizeEx(Cpu& c) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f || !f->stream) return returnStdcall(c, kFalse, 2);
    const u32 size = fileSizeOf(f->stream);
    c.memory->wr64(arg(c, 2), size == kInvalid ? ~0ull : size);
    returnStdcall(c, kTrue, 2);
}

// A move method other than 0, 1 or 2 never reaches the host seek.
void setFilePointer(Cpu& c) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f || !f->stream) return returnStdcall(c, kInvalid, 4);
    if (arg(c, 4) > 2) return setLastError(c, kInvalidParameter), returnStdcall(c, kInvalid, 4);
    std::fseek(f->stream, static_cast<s32>(arg(c, 2)), static_cast<int>(arg(c, 4)));
    if (const u32 high = arg(c, 3)) c.memory->wr32(high, 0);
    const long at = std::ftell(f->stream);
    returnStdcall(c, at < 0 || at > INT32_MAX ? kInvalid : static_cast<u32>(at), 4);
}

void setFilePointerEx(Cpu& c) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f || !f->stream) return returnStdcall(c, kFalse, 5);
    if (arg(c, 5) > 2) return setLastError(c, kInvalidParameter), returnStdcall(c, kFalse, 5);
    std::fseek(f->stream, static_cast<s32>(arg(c, 2)), static_cast<int>(arg(c, 5)));
    if (const u32 out = arg(c, 4)) c.memory->wr64(out, static_cast<u64>(static_cast<s64>(static_cast<s32>(std::ftell(f->stream)))));
    returnStdcall(c, kTrue, 5);
}

void getFileType(Cpu& c) { returnStdcall(c, fileObjectOf(arg(c, 1)) ? 1 : 2, 1); }

void flushFileBuffers(Cpu& c) {
    if (const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1)); f && f->stream) std::fflush(f->stream);
    returnStdcall(c, kTrue, 1);
}

void getFileInformationByHandle(Cpu& c) {
    const std::shared_ptr<FileObject> f = fileObjectOf(arg(c, 1));
    if (!f) return setLastError(c, kInvalidHandle), returnStdcall(c, kFalse, 2);
    Memory& m = *c.memory;
    const u32 record = arg(c, 2);
    platform::ItemStatus s = platform::itemStatus(f->path);
    s.folder = f->isDirectory;
    m.wr32(record, f->isDirectory ? kFolderAttribute : kFileAttribute);
    for (u32 k = 4; k <= 20; k += 8) m.wr64(record + k, fileTimeOf(s));
    m.wr32(record + 28, 29124);
    const u64 size = f->isDirectory ? 0 : s.sizeKnown ? s.size : ~0ull;
    m.wr32(record + 32, static_cast<u32>(size >> 32));
    m.wr32(record + 36, static_cast<u32>(size));
    m.wr32(record + 40, 1);
    const u64 index = fileIndex(f->path);
    m.wr32(record + 44, static_cast<u32>(index >> 32));
    m.wr32(record + 48, static_cast<u32>(index));
    returnStdcall(c, kTrue, 2);
}

void getFileAttributesA(Cpu& c) { returnStdcall(c, fileAttributes(c, false), 1); }
void getFileAttributesW(Cpu& c) { returnStdcall(c, fileAttributes(c, true), 1); }

void getFileAttributesExW(Cpu& c) {
    const std::optional<std::string> path = hostPathArg(c, 1, true, PathUse::Read);
    if (!path) return returnStdcall(c, kFalse, 3);
    const platform::ItemStatus s = platform::itemStatus(*path);
    if (!s.exists) return setLastError(c, kFileNotFound), returnStdcall(c, kFalse, 3);
    putItem(*c.memory, arg(c, 3), s, 28);
    returnStdcall(c, kTrue, 3);
}

static void removePath(Cpu& c, u32 failure) {
    const std::optional<std::string> path = hostPathArg(c, 1, true, PathUse::Change);
    if (!path) return returnStdcall(c, kFalse, 1);
    if (platform::removeItem(*path)) return returnStdcall(c, kTrue, 1);
    setLastError(c, failure);
    returnStdcall(c, kFalse, 1);
}
void deleteFileW(Cpu& c) { removePath(c, kFileNotFound); }
void removeDirectoryW(Cpu& c) { removePath(c, kPathNotFound); }

static void createDirectory(Cpu& c, bool wide) {
    const std::optional<std::string> path = hostPathArg(c, 1, wide, PathUse::Change);
    if (!path) return returnStdcall(c, kFalse, 2);
    if (platform::makeFolder(*path)) return returnStdcall(c, kTrue, 2);
    setLastError(c, kAlreadyExists);
    returnStdcall(c, kFalse, 2);
}
void createDirectoryW(Cpu& c) { createDirectory(c, true); }
void createDirectoryA(Cpu& c) { createDirectory(c, false); }

// An existing target is replaced only with MOVEFILE_REPLACE_EXISTING, else ERROR_ALREADY_EXISTS;
// a rename the host refuses (another volume) is a copy and a removal.
void moveFileExW(Cpu& c) {
    const std::optional<std::string> from = hostPathArg(c, 1, true, PathUse::Change);
    const std::optional<std::string> to = from ? hostPathArg(c, 2, true, PathUse::Change) : std::nullopt;
    if (!to) return returnStdcall(c, kFalse, 3);
    if (!(arg(c, 3) & kReplaceExisting) && platform::itemStatus(*to).exists)
        return setLastError(c, kAlreadyExists), returnStdcall(c, kFalse, 3);
    const bool moved = platform::renameItem(*from, *to) || (platform::copyItem(*from, *to) && platform::removeItem(*from));
    returnStdcall(c, moved ? kTrue : kFalse, 3);
}

void copyFileW(Cpu& c) {
    const std::optional<std::string> from = hostPathArg(c, 1, true, PathUse::Read);
    const std::optional<std::string> to = from ? hostPathArg(c, 2, true, PathUse::Change) : std::nullopt;
    if (!to) return returnStdcall(c, kFalse, 3);
    if (arg(c, 3) && platform::itemStatus(*to).exists) return returnStdcall(c, kFalse, 3);
    returnStdcall(c, platform::copyItem(*from, *to) ? kTrue : kFalse, 3);
}

void createHardLinkW(Cpu& c) {
    setLastError(c, kNotSupported);
    returnStdcall(c, kFalse, 3);
}

void getDiskFreeSpaceExW(Cpu& c) {
    for (int k = 2; k <= 4; ++k)
        if (const u32 out = arg(c, k)) c.memory->wr64(out, 0x1000000000ull);
    returnStdcall(c, kTrue, 4);
}

void getTempPathW(Cpu& c) { returnStdcall(c, putFolderText(arg(c, 2), arg(c, 1), std::string(kGameFolder) + "\\temp\\", true), 2); }
void getCurrentDirectoryA(Cpu& c) { returnStdcall(c, putFolderText(arg(c, 2), arg(c, 1), kGameFolder, false), 2); }
void getCurrentDirectoryW(Cpu& c) { returnStdcall(c, putFolderText(arg(c, 2), arg(c, 1), kGameFolder, true), 2); }
void getFullPathNameA(Cpu& c) { fullPathName(c, false); }
void getFullPathNameW(Cpu& c) { fullPathName(c, true); }

void findFirstFileA(Cpu& c) { findFirst(c, false, 2, 2); }
void findFirstFileW(Cpu& c) { findFirst(c, true, 2, 2); }
void findFirstFileExW(Cpu& c) { findFirst(c, true, 3, 6); }
void findNextFileA(Cpu& c) { findNext(c, false); }
void findNextFileW(Cpu& c) { findNext(c, true); }
void findClose(Cpu& c) { returnStdcall(c, closeHandle(arg(c, 1)) ? kTrue : kFalse, 1); }

}  // namespace win

}  // namespace mh
