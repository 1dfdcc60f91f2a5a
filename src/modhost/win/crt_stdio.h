// The C runtime's streams as the mods see them: opaque 32-byte guest FILE blocks, each with
// its host side. The standard streams are not files: what a mod writes to standard output or
// standard error becomes lines of the log under its name, and standard input is at its end.
#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "modhost/x86/types.h"

namespace mh {

enum CrtStreamKind : u32 { kCrtFile = 0, kCrtStdout = 1, kCrtStderr = 2, kCrtStdin = 3 };

struct CrtStream {
    std::FILE* host = nullptr;   // null for the standard streams
    u32 kind = kCrtFile;
    std::string pending;         // standard output or error text not yet ended by a newline
    std::string path;            // the mapped host path of a file stream
};

// Every stream by its guest FILE address, for all mods and guest threads.
extern std::map<u32, CrtStream> g_crtStreams;
// The standard input, output and error FILEs; 0 until crtInitStdStreams has run.
extern u32 g_crtStdStreams[3];

// Makes the three standard streams on its first call.
void crtInitStdStreams();
CrtStream* crtFindStream(u32 file);
// Writes the bytes to the stream; gives how many were written (0 for a FILE that is no stream).
u32 crtWriteStream(u32 file, const char* bytes, u32 n);

// The guest-buffer output of the formatting entries: the text's length in bytes (UTF-16 units
// for wide output) and whether it fits below n. With always, or when it fits, at most n - 1
// characters and a NUL are stored (nothing for a null buffer or n of 0).
struct CrtPut {
    u32 length;
    bool fits;
};
CrtPut crtPutFormatted(u32 buffer, u32 n, const std::string& text, bool wide, bool always);

}  // namespace mh
