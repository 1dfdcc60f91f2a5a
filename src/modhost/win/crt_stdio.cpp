/*
 * Serves the guest's C stdio and descriptor calls by keeping a host stream behind a small guest
 * block, whose address is the FILE pointer the guest holds. An open maps the path, picks a host
 * mode and enters the stream in g_crtStreams; later calls go from that address through hostStream
 * to the host stream. Descriptors are a second map onto the same addresses, so closing a file
 * clears both maps before the block is freed. The standard streams have an entry but no host
 * stream: output to them is cut into log lines in crtWriteStream, and crtInitStdStreams must have
 * run before descriptors 0 to 2 lead anywhere.
 */
#include "modhost/win/crt_stdio.h"

#include <optional>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/crt_files.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "platform/platform.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kFileBlock = 32;
// A standard-stream line that never meets a newline is logged once it is this long.
constexpr size_t kLongestLine = 0x10000;
// Data moves between the guest and a host stream through a host buffer of at most this size.
constexpr u32 kPiece = 0x10000;
constexpr u32 kEof = 0xFFFFFFFF, kWideEof = 0xFFFF;
constexpr u32 kBadDescriptor = 9;
constexpr u32 kBinaryMode = 0x8000;

// The line is passed as an argument to %s, so a percent sign in a mod's text is printed and not
// taken as a format.
void logLine(const std::string& line) { rt::logPrintf("[%s] %s\n", host().modName.c_str(), line.c_str()); }

// The value is unsigned, so a negative whence from the guest is a large number here and is
// refused.
bool validWhence(u32 whence) { return whence <= 2; }

// The host stream of a file stream, ready for the direction asked: C stdio needs a seek between
// reading and writing an update stream, so a change of direction seeks by 0 first.
std::FILE* hostStream(u32 file, CrtDirection direction) {
    CrtStream* s = crtFindStream(file);
    // A standard stream has an entry but a null host, so it gives null just as an unknown FILE
    // does; the caller decides what the guest sees then.
    if (!s || !s->host) return nullptr;
    // A read followed by a write finds last at kCrtRead and seeks; two reads in a row do not. A
    // call with kCrtAny leaves last alone, so a feof between the two does not hide the change.
    if (direction != kCrtAny && s->last != kCrtAny && s->last != direction) std::fseek(s->host, 0, SEEK_CUR);
    if (direction != kCrtAny) s->last = direction;
    return s->host;
}

// Reads up to n bytes into the guest at buffer in pieces; gives the count read.
u64 readPieces(std::FILE* f, u32 buffer, u64 n) {
    std::vector<u8> piece(static_cast<size_t>(std::min<u64>(n, kPiece)));
    u64 done = 0;
    while (done < n) {
        // A request for 150000 bytes is read as 65536, 65536 and 18928.
        const size_t want = static_cast<size_t>(std::min<u64>(n - done, kPiece));
        const size_t got = std::fread(piece.data(), 1, want, f);
        // Stored before the test for a short read, so the last bytes before the end of the file
        // still reach the guest.
        host().memory.writeBlock(static_cast<u32>(buffer + done), piece.data(), static_cast<u32>(got));
        done += got;
        if (got < want) break;
    }
    return done;
}

// Writes n guest bytes from buffer to the stream in pieces; gives the count written.
u64 writePieces(u32 file, u32 buffer, u64 n) {
    std::vector<u8> piece(static_cast<size_t>(std::min<u64>(n, kPiece)));
    u64 done = 0;
    while (done < n) {
        const u32 want = static_cast<u32>(std::min<u64>(n - done, kPiece));
        host().memory.readBlock(static_cast<u32>(buffer + done), piece.data(), want);
        const u32 put = crtWriteStream(file, reinterpret_cast<const char*>(piece.data()), want);
        done += put;
        if (put < want) break;
    }
    return done;
}

// Closes a file stream: the host stream, its entry, its descriptors and its guest block.
void closeFileStream(u32 file) {
    // The entry must exist and be of kind kCrtFile, as the callers check; at throws on an unknown
    // address. The reference ends with the erase below, so the host stream is closed first.
    CrtStream& s = g_crtStreams.at(file);
    std::fclose(s.host);
    g_crtStreams.erase(file);
    // A descriptor left behind would still name this block's address, which the heap may later
    // give to another FILE.
    std::erase_if(g_crtDescriptors, [&](const auto& entry) { return entry.second == file; });
    host().free(file);
}

// The low word of the offset as a signed 32-bit one; whence 0, 1 or 2 only (a host C library
// may end the process on another). 0, or -1.
u32 seekStream(u32 file, u32 offset, u32 whence) {
    std::FILE* f = validWhence(whence) ? hostStream(file, kCrtAny) : nullptr;
    if (!f) return kEof;
    // Not null here, since hostStream has just found the same entry.
    CrtStream* s = crtFindStream(file);
    // After a seek either direction may follow, so the next transfer needs no extra seek by 0.
    s->last = kCrtAny;
    // The offset 0xFFFFFFF6 with whence 1 is -10 and moves back ten bytes.
    return std::fseek(f, static_cast<s32>(offset), static_cast<int>(whence)) == 0 ? 0 : kEof;
}

// A failed ftell gives -1, which is the same 32-bit value as kEof, so both failures look alike to
// the caller.
u32 position(u32 file) {
    std::FILE* f = hostStream(file, kCrtAny);
    return f ? static_cast<u32>(static_cast<s32>(std::ftell(f))) : kEof;
}

}  // namespace

std::map<u32, CrtStream> g_crtStreams;
u32 g_crtStdStreams[3] = {};
std::map<s32, u32> g_crtDescriptors;
// The code here only counts it up, so the number of a closed descriptor is not handed out again to
// another file.
s32 g_nextCrtDescriptor = 3;

void crtInitStdStreams() {
    // The first slot tells whether the blocks exist; later calls keep the same addresses and any
    // text still pending.
    if (g_crtStdStreams[0]) return;
    const CrtStreamKind kinds[3] = {kCrtStdin, kCrtStdout, kCrtStderr};
    for (int k = 0; k < 3; ++k) {
        g_crtStdStreams[k] = host().alloc(kFileBlock);
        // The index makes a new entry whose host stays null, which is how hostStream knows it from
        // a file.
        g_crtStreams[g_crtStdStreams[k]].kind = kinds[k];
    }
}

// The pointer stays good while other streams are added, because map nodes do not move, and ends
// when this entry is erased.
CrtStream* crtFindStream(u32 file) {
    const auto found = g_crtStreams.find(file);
    return found == g_crtStreams.end() ? nullptr : &found->second;
}

u32 crtStreamOfDescriptor(s32 descriptor) {
    // The cast turns a negative descriptor into a large number, so -1 misses the array and is
    // looked up in the map instead.
    if (static_cast<u32>(descriptor) < 3) return g_crtStdStreams[descriptor];
    const auto found = g_crtDescriptors.find(descriptor);
    return found == g_crtDescriptors.end() ? 0 : found->second;
}

s32 crtDescriptorOf(u32 file) {
    // The map is keyed by descriptor, so the FILE is searched for by value; the lowest number wins
    // if it has several.
    for (const auto& [descriptor, f] : g_crtDescriptors)
        if (f == file) return descriptor;
    // The test for a slot that is not 0 keeps a null FILE from matching a standard stream that has
    // not been made.
    for (s32 k = 0; k < 3; ++k)
        if (g_crtStdStreams[k] && g_crtStdStreams[k] == file) return k;
    const s32 descriptor = g_nextCrtDescriptor++;
    g_crtDescriptors[descriptor] = file;
    return descriptor;
}

u32 crtWriteStream(u32 file, const char* bytes, u32 n) {
    CrtStream* s = crtFindStream(file);
    if (!s) return 0;
    if (s->kind == kCrtFile) {
        std::FILE* f = hostStream(file, kCrtWrite);
        return f ? static_cast<u32>(std::fwrite(bytes, 1, n, f)) : 0;
    }
    // A mod may print one line in several calls: "ab" and then "c\nd" logs "abc" and leaves "d"
    // pending.
    s->pending.append(bytes, n);
    size_t start = 0;
    for (size_t end; (end = s->pending.find('\n', start)) != std::string::npos; start = end + 1)
        logLine(s->pending.substr(start, end - start));
    // Removes the logged lines in one step. Without a newline start is still 0 and nothing is
    // removed.
    s->pending.erase(0, start);
    if (s->pending.size() >= kLongestLine) {
        logLine(s->pending);
        s->pending.clear();
    }
    return n;
}

std::string crtFopenMode(std::string_view mode) {
    std::string kept;
    // Without a comma find gives npos and the whole mode is walked. "rt, ccs=UTF-8" keeps only the
    // r and becomes "rb".
    for (const char ch : mode.substr(0, mode.find(',')))
        if (ch == 'r' || ch == 'w' || ch == 'a' || ch == '+' || ch == 'b') kept += ch;
    // Binary mode keeps the host from translating line ends, so the guest's bytes pass unchanged.
    if (kept.find('b') == std::string::npos) kept += 'b';
    return kept;
}

// Owns the host stream from the call on: it is either entered in the map or closed here, so the
// caller must not close it after a failure.
u32 crtAddStream(Cpu& c, std::FILE* stream, const std::string& path) {
    const u32 file = host().alloc(kFileBlock);
    if (!file) {
        std::fclose(stream);
        setErrno(c, kErrnoNoMemory);
        return 0;
    }
    // The path is kept because chsize_s resizes the file by its name.
    g_crtStreams[file] = CrtStream{stream, kCrtFile, {}, path, kCrtAny};
    return file;
}

u32 crtOpenStream(Cpu& c, const std::string& hostPath, std::string_view mode) {
    const std::string hostMode = crtFopenMode(mode);
    // Only r, w or a followed by b, +b or b+ reach the host, which may end the process on others.
    static const char* const kValid[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b", "rb+", "wb+", "ab+"};
    std::FILE* stream = nullptr;
    // Letters out of order match nothing: "+r" becomes "+rb", the stream stays null and the host
    // is not asked.
    for (const char* valid : kValid)
        if (hostMode == valid) stream = platform::openFile(hostPath, hostMode.c_str());
    if (!stream) {
        setErrno(c, kErrnoNoEntry);
        return 0;
    }
    return crtAddStream(c, stream, hostPath);
}

s32 crtOpenDescriptor(Cpu& c, const std::string& hostPath, u32 flags) {
    constexpr u32 kWriteOnly = 0x1, kReadWrite = 0x2, kAppend = 0x8, kCreate = 0x100, kTruncate = 0x200, kExclusive = 0x400;
    const bool exists = platform::itemStatus(hostPath).exists;
    if (!exists && !(flags & kCreate)) return setErrno(c, kErrnoNoEntry), -1;
    if (exists && (flags & kCreate) && (flags & kExclusive)) return setErrno(c, kErrnoExists), -1;
    // With both access bits set, reading and writing wins.
    const bool writeOnly = (flags & kWriteOnly) && !(flags & kReadWrite);
    // The modes starting with w empty the file, so they serve only truncation or a new file.
    // Create with write-only, 0x101, gives "wb" for a missing file but "r+b" for an existing one,
    // whose contents must stay. Truncation is tested before append and so wins over it.
    const char* mode = (flags & kTruncate) || ((flags & kCreate) && !exists) ? (writeOnly ? "wb" : "w+b")
                       : flags & kAppend                                    ? (flags & kReadWrite ? "a+b" : "ab")
                       : flags & (kWriteOnly | kReadWrite)                  ? "r+b"
                                                                            : "rb";
    std::FILE* stream = platform::openFile(hostPath, mode);
    if (!stream) return setErrno(c, kErrnoNoEntry), -1;
    const u32 file = crtAddStream(c, stream, hostPath);
    if (!file) return -1;
    const s32 descriptor = g_nextCrtDescriptor++;
    g_crtDescriptors[descriptor] = file;
    return descriptor;
}

namespace crt {

namespace {

// path and mode from the arguments at first and first + 1: a new FILE, or 0 with errno.
u32 openNamed(Cpu& c, int first, bool wide) {
    const std::string mode = guestNameArg(c, first + 1, wide);
    // Only the part before the comma counts, so a letter in an encoding suffix cannot turn a read
    // into a change; "r+" does count as one.
    const bool changes = mode.substr(0, mode.find(',')).find_first_of("wa+") != std::string::npos;
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, first, wide), changes ? PathUse::Change : PathUse::Read);
    return path ? crtOpenStream(c, *path, mode) : 0;
}

void openStream(Cpu& c, bool wide) { returnCdecl(c, openNamed(c, 1, wide)); }

void openStreamS(Cpu& c, bool wide) {
    const u32 file = openNamed(c, 2, wide);
    // Written on failure too, so the guest's FILE variable is then 0 and not left with an old
    // value.
    if (const u32 out = arg(c, 1)) c.memory->wr32(out, file);
    returnCdecl(c, file ? 0 : kErrnoNoEntry);
}

void openDescriptor(Cpu& c, bool wide) {
    const u32 flags = arg(c, 2);
    // The flags by which crtOpenDescriptor may create or alter a file. Exclusive alone, 0x400,
    // does neither and is left out.
    const bool changes = flags & (0x1 | 0x2 | 0x8 | 0x100 | 0x200);
    const std::optional<std::string> path = crtHostPath(c, guestNameArg(c, 1, wide), changes ? PathUse::Change : PathUse::Read);
    returnCdecl(c, path ? static_cast<u32>(crtOpenDescriptor(c, *path, flags)) : kEof);
}

}  // namespace

void returnZero(Cpu& c) { returnCdecl(c, 0); }

void fopen(Cpu& c) { openStream(c, false); }
void wfopen(Cpu& c) { openStream(c, true); }
void fopen_s(Cpu& c) { openStreamS(c, false); }
void wfopen_s(Cpu& c) { openStreamS(c, true); }
void open(Cpu& c) { openDescriptor(c, false); }
void wopen(Cpu& c) { openDescriptor(c, true); }

void acrt_iob_func(Cpu& c) {
    crtInitStdStreams();
    const u32 index = arg(c, 1);
    returnCdecl(c, index < 3 ? g_crtStdStreams[index] : 0);
}

void fclose(Cpu& c) {
    const CrtStream* s = crtFindStream(arg(c, 1));
    if (!s) return returnCdecl(c, kEof);
    // A standard stream keeps its entry, so later output still reaches the log. For a file, s
    // points to an erased entry after this call and must not be used.
    if (s->kind == kCrtFile) closeFileStream(arg(c, 1));
    returnCdecl(c, 0);
}

void fflush(Cpu& c) {
    // A standard stream has no host stream, so a flush leaves its unfinished line pending.
    if (std::FILE* f = hostStream(arg(c, 1), kCrtAny)) std::fflush(f);
    returnCdecl(c, 0);
}

// Whole items only: items up to a piece in size are read a piece's worth of items at a time,
// larger ones piece by piece.
void fread(Cpu& c) {
    const u32 buffer = arg(c, 1), size = arg(c, 2), count = arg(c, 3);
    // A size of 0 stops here, before the division by size below.
    std::FILE* f = size ? hostStream(arg(c, 4), kCrtRead) : nullptr;
    if (!f) return returnCdecl(c, 0);
    if (size > kPiece) {
        // With 250000 bytes left and items of 100000, the third read is short and the result is 2.
        u32 items = 0;
        while (items < count && readPieces(f, buffer + items * size, size) == size) ++items;
        return returnCdecl(c, items);
    }
    // Items of 12 bytes go 5461 to a piece, which is 65532 bytes, so no item is split between two
    // reads.
    const u32 perPiece = kPiece / size;
    std::vector<u8> piece(static_cast<size_t>(std::min(count, perPiece)) * size);
    u32 items = 0;
    while (items < count) {
        const u32 want = std::min(count - items, perPiece);
        const u32 got = static_cast<u32>(std::fread(piece.data(), size, want, f));
        c.memory->writeBlock(buffer + items * size, piece.data(), got * size);
        items += got;
        if (got < want) break;
    }
    returnCdecl(c, items);
}

void fwrite(Cpu& c) {
    const u32 size = arg(c, 2);
    if (!size) return returnCdecl(c, 0);
    // The product is taken in 64 bits, since 0x10000 items of 0x10000 bytes would be 0 in 32. The
    // division drops an item written only in part.
    returnCdecl(c, static_cast<u32>(writePieces(arg(c, 4), arg(c, 1), u64{size} * arg(c, 3)) / size));
}

// The host's line, at most n - 1 bytes, a piece at a time; the buffer is untouched when nothing
// was read.
void fgets(Cpu& c) {
    const u32 buffer = arg(c, 1), n = arg(c, 2);
    // The size is tested as a signed number, so 0 or a negative one gives 0 before the stream is
    // touched.
    std::FILE* f = static_cast<s32>(n) >= 1 ? hostStream(arg(c, 3), kCrtRead) : nullptr;
    if (!f) return returnCdecl(c, 0);
    std::vector<char> piece(std::min(n, kPiece));
    u32 done = 0;
    bool any = false;
    while (done < n - 1) {
        // The host's fgets counts its NUL in the size. For n of 100000 the rooms are 65536 and
        // then 34465, for 65535 and 34464 characters.
        const u32 room = std::min(n - 1 - done, kPiece - 1) + 1;
        if (!std::fgets(piece.data(), static_cast<int>(room), f)) break;
        any = true;
        const u32 length = static_cast<u32>(std::strlen(piece.data()));
        c.memory->writeBlock(buffer + done, piece.data(), length);
        done += length;
        if (!length || piece[length - 1] == '\n') break;
    }
    if (!any) return returnCdecl(c, 0);
    // At most n - 1 bytes are stored by now, so the NUL stays within the guest's n.
    c.memory->wr8(buffer + done, 0);
    returnCdecl(c, buffer);
}

void fputs(Cpu& c) {
    const std::string s = c.memory->readString(arg(c, 1), 4096);
    crtWriteStream(arg(c, 2), s.data(), static_cast<u32>(s.size()));
    returnCdecl(c, 0);
}

void fputc(Cpu& c) {
    const char byte = static_cast<char>(arg(c, 1));
    // The byte is returned unsigned, so writing 0xFF gives 255 and is not mistaken for kEof.
    returnCdecl(c, crtWriteStream(arg(c, 2), &byte, 1) == 1 ? static_cast<u8>(byte) : kEof);
}

void fgetc(Cpu& c) {
    std::FILE* f = hostStream(arg(c, 1), kCrtRead);
    returnCdecl(c, f ? static_cast<u32>(std::fgetc(f)) : kEof);
}

void ungetc(Cpu& c) {
    std::FILE* f = hostStream(arg(c, 2), kCrtRead);
    returnCdecl(c, f ? static_cast<u32>(std::ungetc(static_cast<int>(arg(c, 1)), f)) : kEof);
}

void getwc(Cpu& c) {
    std::FILE* f = hostStream(arg(c, 1), kCrtRead);
    if (!f) return returnCdecl(c, kWideEof);
    const int low = std::fgetc(f);
    if (low == EOF) return returnCdecl(c, kWideEof);
    const int high = std::fgetc(f);
    // The low byte comes first in the file: 0x41 and then 0x30 give 0x3041. A single byte left at
    // the end counts as the end.
    returnCdecl(c, high == EOF ? kWideEof : static_cast<u32>(low | high << 8));
}

void putwc(Cpu& c) {
    const char bytes[2] = {static_cast<char>(arg(c, 1)), static_cast<char>(arg(c, 1) >> 8)};
    const u32 file = arg(c, 2);
    const bool written = crtWriteStream(file, bytes, 1) == 1 && crtWriteStream(file, bytes + 1, 1) == 1;
    returnCdecl(c, written ? arg(c, 1) & 0xFFFF : kWideEof);
}

void ungetwc(Cpu& c) {
    if (std::FILE* f = hostStream(arg(c, 2), kCrtRead)) std::fseek(f, -2, SEEK_CUR);
    returnCdecl(c, arg(c, 1) & 0xFFFF);
}

void feof(Cpu& c) {
    std::FILE* f = hostStream(arg(c, 1), kCrtAny);
    // A FILE without a host stream counts as ended, so a loop that reads standard input until feof
    // stops.
    returnCdecl(c, !f || std::feof(f) ? 1 : 0);
}

void ferror(Cpu& c) {
    std::FILE* f = hostStream(arg(c, 1), kCrtAny);
    returnCdecl(c, !f || std::ferror(f) ? 1 : 0);
}

void fseek(Cpu& c) { returnCdecl(c, seekStream(arg(c, 1), arg(c, 2), arg(c, 3))); }
void fseeki64(Cpu& c) { returnCdecl(c, seekStream(arg(c, 1), arg(c, 2), arg(c, 4))); }
void ftell(Cpu& c) { returnCdecl(c, position(arg(c, 1))); }
// The 32-bit position is widened with its sign, so a failure stays -1 in 64 bits.
void ftelli64(Cpu& c) { returnCdecl64(c, static_cast<u64>(static_cast<s64>(static_cast<s32>(position(arg(c, 1)))))); }
void setvbuf(Cpu& c) { returnCdecl(c, 0); }

void fileno(Cpu& c) { returnCdecl(c, static_cast<u32>(crtDescriptorOf(arg(c, 1)))); }
void fdopen(Cpu& c) { returnCdecl(c, crtStreamOfDescriptor(static_cast<s32>(arg(c, 1)))); }

void close(Cpu& c) {
    const s32 descriptor = static_cast<s32>(arg(c, 1));
    const u32 file = crtStreamOfDescriptor(descriptor);
    const CrtStream* s = crtFindStream(file);
    if (!s) return returnCdecl(c, kEof);
    if (s->kind == kCrtFile) closeFileStream(file);
    // For a file the descriptors are already gone, and erasing a missing key does nothing.
    g_crtDescriptors.erase(descriptor);
    returnCdecl(c, 0);
}

void read(Cpu& c) {
    std::FILE* f = hostStream(crtStreamOfDescriptor(static_cast<s32>(arg(c, 1))), kCrtRead);
    returnCdecl(c, f ? static_cast<u32>(readPieces(f, arg(c, 2), arg(c, 3))) : kEof);
}

void write(Cpu& c) {
    returnCdecl(c, static_cast<u32>(writePieces(crtStreamOfDescriptor(static_cast<s32>(arg(c, 1))), arg(c, 2), arg(c, 3))));
}

void lseeki64(Cpu& c) {
    const u32 file = crtStreamOfDescriptor(static_cast<s32>(arg(c, 1)));
    // Both are tested first, because the answer below is the position after the seek and not the
    // seek's own result.
    if (!hostStream(file, kCrtAny) || !validWhence(arg(c, 4))) return returnCdecl64(c, ~0ull);
    seekStream(file, arg(c, 2), arg(c, 4));
    returnCdecl64(c, static_cast<u64>(static_cast<s64>(static_cast<s32>(position(file)))));
}

// A size above 4 GiB is refused (22) and changes nothing.
void chsize_s(Cpu& c) {
    const u32 file = crtStreamOfDescriptor(static_cast<s32>(arg(c, 1)));
    std::FILE* f = hostStream(file, kCrtAny);
    if (!f) return returnCdecl(c, kBadDescriptor);
    const u64 size = arg64(c, 2);
    // Bytes still in the host's buffer would otherwise be written after the resize and could make
    // the file longer again.
    std::fflush(f);
    returnCdecl(c, size <= (u64{1} << 32) && platform::resizeFile(crtFindStream(file)->path, size) ? 0 : kErrnoInvalid);
}

// The streams are opened in binary mode, so that is the earlier mode reported, and there is
// nothing to switch.
void setmode(Cpu& c) { returnCdecl(c, kBinaryMode); }

void get_osfhandle(Cpu& c) {
    setErrno(c, kBadDescriptor);
    returnCdecl(c, kEof);
}

}  // namespace crt

}  // namespace mh
