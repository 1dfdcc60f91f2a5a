// The C runtime's process-level entries: errno and its texts, the calls that end the program
// (here only the mod's current entry), the start-up and exit tables, the environment and shell
// queries, and the random numbers.
#include <mutex>
#include <random>

#include "modhost/win/api.h"
#include "modhost/win/crt.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/win/text.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"

namespace mh {

u32 g_randState = 1;

namespace {

[[noreturn]] void assertionFailed(const std::string& message, const std::string& file, u32 line) {
    throw ModFault("assertion failed: " + message + " (" + file + ":" + std::to_string(static_cast<s32>(line)) + ")");
}

// Calls the non-zero entries of [first, end) in order; stops at the first non-zero result when
// asked to and gives it.
u32 runTable(Cpu& c, bool stopOnError) {
    for (u32 at = arg(c, 1), end = arg(c, 2); at < end; at += 4) {
        const u32 function = c.memory->rd32(at);
        if (!function) continue;
        const u32 result = c.call(function);
        if (stopOnError && result) return result;
    }
    return 0;
}

}  // namespace

namespace crt {

void errnoAddress(Cpu& c) { returnCdecl(c, crtThreadData(c)); }
void doserrno(Cpu& c) { returnCdecl(c, crtThreadData(c) + kCrtDosErrno); }

void get_errno(Cpu& c) {
    c.memory->wr32(arg(c, 1), c.memory->rd32(crtThreadData(c)));
    returnCdecl(c, 0);
}

void set_errno(Cpu& c) {
    setErrno(c, arg(c, 1));
    returnCdecl(c, 0);
}

void strerror(Cpu& c) {
    const u32 buffer = crtThreadData(c) + kCrtErrorText;
    putGuestString(buffer, "error " + std::to_string(static_cast<s32>(arg(c, 1))), 128);
    returnCdecl(c, buffer);
}

void abort(Cpu&) { throw ModFault("abort()"); }
void exit(Cpu& c) { throw ModFault("exit(" + std::to_string(static_cast<s32>(arg(c, 1))) + ")"); }
void assert_(Cpu& c) { assertionFailed(guestNameArg(c, 1, false), guestNameArg(c, 2, false), arg(c, 3)); }
void wassert(Cpu& c) { assertionFailed(guestNameArg(c, 1, true), guestNameArg(c, 2, true), arg(c, 3)); }
void purecall(Cpu&) { throw ModFault("pure virtual function call"); }
void terminate(Cpu&) { throw ModFault("std::terminate"); }
void invalid_parameter(Cpu&) { throw ModFault("invalid parameter to a C runtime function"); }

// As CreateThread: security, stack size, start, argument, flags (4: suspended), id pointer.
void beginthreadex(Cpu& c) {
    u32 id = 0;
    const u32 handle = createThread(arg(c, 3), arg(c, 4), arg(c, 2), arg(c, 5) & 4, &id);
    if (handle && arg(c, 6)) c.memory->wr32(arg(c, 6), id);
    returnCdecl(c, handle);
}

void endthreadex(Cpu& c) { exitThread(arg(c, 1)); }

void system(Cpu& c) { returnCdecl(c, 0xFFFFFFFF); }
void getenv(Cpu& c) { returnCdecl(c, 0); }

void initterm(Cpu& c) {
    runTable(c, false);
    returnCdecl(c, 0);
}

void initterm_e(Cpu& c) { returnCdecl(c, runTable(c, true)); }

void initialize_onexit_table(Cpu& c) {
    for (u32 k = 0; k < 3; ++k) c.memory->wr32(arg(c, 1) + 4 * k, 0);
    returnCdecl(c, 0);
}

// Registered functions are kept and never run: mods are never unloaded.
void register_onexit_function(Cpu& c) {
    host().exitFunctions.push_back(arg(c, 2));
    returnCdecl(c, 0);
}

void atexit(Cpu& c) {
    host().exitFunctions.push_back(arg(c, 1));
    returnCdecl(c, 0);
}

void rand(Cpu& c) {
    g_randState = g_randState * 214013u + 2531011u;
    returnCdecl(c, g_randState >> 16 & 0x7FFF);
}

void srand(Cpu& c) {
    g_randState = arg(c, 1);
    returnCdecl(c, 0);
}

void rand_s(Cpu& c) {
    static std::once_flag made;
    static std::mt19937 engine;
    std::call_once(made, [] { engine.seed(std::random_device{}()); });
    c.memory->wr32(arg(c, 1), static_cast<u32>(engine()));
    returnCdecl(c, 0);
}

// 0x80000000 stays itself, in unsigned arithmetic.
void abs(Cpu& c) {
    const u32 v = arg(c, 1);
    returnCdecl(c, v >> 31 ? 0 - v : v);
}

}  // namespace crt

}  // namespace mh
