// The kernel32 calls of threads, thread-local storage, sleeping and yielding; they pass the
// mod's arguments to the guest threads' own operations.
#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/handles.h"
#include "modhost/win/text.h"
#include "modhost/x86/threads.h"

namespace mh::win {

namespace {

// Each handler reads its arguments with arg, numbered from 1, and passes them to the guest thread
// operations. All but the thread exit finish through returnStdcall, which takes the result and the
// argument count. Suspending, priorities and thread contexts get fixed answers and keep no state.
// TLS and FLS indexes come from one allocator.
constexpr u32 kCreateSuspended = 4;
constexpr u32 kErrorNotSupported = 50;

// The wait's condition never holds, so only the time limit ends it.
void sleepFor(u32 ms) {
    if (ms == 0) yieldGuest();
    else waitGuest([] { return false; }, ms);
}

}  // namespace

void createThreadCall(Cpu& c) {
    u32 id = 0;
    // Only the suspend bit is passed on: flags of 0x10004 arrive as 4.
    const u32 handle = createThread(arg(c, 3), arg(c, 4), arg(c, 2), arg(c, 5) & kCreateSuspended, &id);
    // The id pointer may be null, and a failed creation leaves the guest's word untouched.
    if (const u32 idOut = arg(c, 6); handle && idOut) c.memory->wr32(idOut, id);
    returnStdcall(c, handle, 6);
}

void exitThreadCall(Cpu& c) { exitThread(arg(c, 1)); }

// A handle that is no thread reports 0: the word is cleared before it is asked.
void getExitCodeThread(Cpu& c) {
    const u32 out = arg(c, 2);
    u32 code = 0;
    threadExitCode(arg(c, 1), code);
    c.memory->wr32(out, code);
    returnStdcall(c, 1, 2);
}

void resumeThreadCall(Cpu& c) {
    resumeThread(arg(c, 1));
    returnStdcall(c, 1, 1);
}

void suspendThread(Cpu& c) { returnStdcall(c, 0, 1); }
void getThreadPriority(Cpu& c) { returnStdcall(c, 0, 1); }
void setThreadPriority(Cpu& c) { returnStdcall(c, 1, 2); }

void threadContextCall(Cpu& c) {
    setLastError(c, kErrorNotSupported);
    returnStdcall(c, 0, 2);
}

void getCurrentThread(Cpu& c) { returnStdcall(c, kCurrentThread, 0); }
void getCurrentThreadId(Cpu& c) { returnStdcall(c, currentThreadId(), 0); }
void getCurrentProcessorNumber(Cpu& c) { returnStdcall(c, 0, 0); }

void sleep(Cpu& c) {
    sleepFor(arg(c, 1));
    returnStdcall(c, 0, 1);
}

void sleepEx(Cpu& c) {
    // A zero time returns without the yield that sleep gives.
    if (const u32 ms = arg(c, 1)) sleepFor(ms);
    returnStdcall(c, 0, 2);
}

void switchToThread(Cpu& c) {
    yieldGuest();
    returnStdcall(c, 1, 0);
}

void tlsAllocCall(Cpu& c) { returnStdcall(c, tlsAlloc(), 0); }
void flsAlloc(Cpu& c) { returnStdcall(c, tlsAlloc(), 1); }

void tlsFreeCall(Cpu& c) {
    tlsFree(arg(c, 1));
    returnStdcall(c, 1, 1);
}

void tlsGetValueCall(Cpu& c) {
    // A stored value may itself be 0; Windows callers tell it from a failure by a last error of 0.
    setLastError(c, 0);
    returnStdcall(c, tlsGetValue(arg(c, 1)), 1);
}

void tlsSetValueCall(Cpu& c) {
    tlsSetValue(arg(c, 1), arg(c, 2));
    returnStdcall(c, 1, 2);
}

}  // namespace mh::win
