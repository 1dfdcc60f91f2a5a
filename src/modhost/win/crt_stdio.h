// The C runtime's streams as the mods see them: opaque 32-byte guest FILE blocks, each with
// its host side. The standard streams are not files: what a mod writes to standard output or
// standard error becomes lines of the log under its name, and standard input is at its end.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "modhost/x86/cpu.h"


namespace mh {

enum CrtStreamKind : u32 { kCrtFile = 0, kCrtStdout = 1, kCrtStderr = 2, kCrtStdin = 3 };
enum CrtDirection : u8 { kCrtAny, kCrtRead, kCrtWrite };

struct CrtStream {
    std::FILE* host = nullptr;   // null for the standard streams
    u32 kind = kCrtFile;
    std::string pending;         // standard output or error text not yet ended by a newline
    std::string path;            // the mapped host path of a file stream
    CrtDirection last = kCrtAny; // the direction of the last transfer since a seek
};

// Every stream by its guest FILE address, for all mods and guest threads.
extern std::map<u32, CrtStream> g_crtStreams;
// The standard input, output and error FILEs; 0 until crtInitStdStreams has run.
extern u32 g_crtStdStreams[3];
// Descriptors from 3 up, each standing for one FILE; 0 to 2 are the standard streams.
extern std::map<s32, u32> g_crtDescriptors;
extern s32 g_nextCrtDescriptor;

// Makes the three standard streams on its first call.
void crtInitStdStreams();
CrtStream* crtFindStream(u32 file);
// Writes the bytes to the stream; gives how many were written (0 for a FILE that is no stream).
u32 crtWriteStream(u32 file, const char* bytes, u32 n);
// The FILE of a descriptor, 0 when it has none.
u32 crtStreamOfDescriptor(s32 descriptor);
// The FILE's descriptor, handed out now when it has none.
s32 crtDescriptorOf(u32 file);

// The host mode of a mod's mode: r, w, a, + and b in their order up to a comma, b added.
std::string crtFopenMode(std::string_view mode);
// Enters the host stream under a new guest FILE block; without one the stream is closed and
// the result is 0 with ENOMEM.
u32 crtAddStream(Cpu& c, std::FILE* stream, const std::string& path);
// Opens the mapped host path: a new FILE, or 0 with ENOENT.
u32 crtOpenStream(Cpu& c, const std::string& hostPath, std::string_view mode);
// Opens the mapped host path by _open's flags: a new descriptor, or -1 with errno.
s32 crtOpenDescriptor(Cpu& c, const std::string& hostPath, u32 flags);

// The guest-buffer output of the formatting entries: the text's length in bytes (UTF-16 units
// for wide output) and whether it fits below n. With always, or when it fits, at most n - 1
// characters and a NUL are stored (nothing for a null buffer or n of 0).
struct CrtPut {
    u32 length;
    bool fits;
};
CrtPut crtPutFormatted(u32 buffer, u32 n, const std::string& text, bool wide, bool always);

}  // namespace mh
