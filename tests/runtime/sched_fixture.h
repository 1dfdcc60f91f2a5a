// The scheduler tests' world: the hand-written test module loaded as the game, the test's
// own thread booted as the boot thread, guest entry points that run host bodies, an event
// log, and a checker that never more than one host thread runs guest code.
//
// Scheduler state lives for the process: every test runs in a process of its own (CTest
// runs each discovered test alone).
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ctx.h"

namespace sched_fixture {

using rt::Ctx;
using rt::s32;
using rt::u32;

inline constexpr u32 kBootThread = 0x80100000;
inline constexpr u32 kBootPriority = 16;
inline constexpr u32 kIrqLog = 0x80005000;
inline constexpr u32 kUnlinkRuns = 0x80005100;
inline constexpr u32 kQueueA = 0x80006000;
inline constexpr u32 kQueueB = 0x80006010;

// Module function addresses.
inline constexpr u32 kSpin = 0x80004000;
inline constexpr u32 kSpinFor = 0x80004040;
inline constexpr u32 kEnableByMtmsr = 0x80004080;
inline constexpr u32 kEnableByOS = 0x800040C0;
inline constexpr u32 kRestoreByOS = 0x80004100;
inline constexpr u32 kIrqHandler = 0x80004140;
inline constexpr u32 kThreadEntry = 0x80004440;
inline constexpr u32 kOSExitThread = 0x80004830;
inline constexpr u32 kOSLink = 0x80004840;
inline constexpr u32 kOSUnlink = 0x80004880;
inline constexpr u32 kOSSetArenaHi = 0x80004900;
inline constexpr u32 kOSInitAlloc = 0x80004910;
inline constexpr u32 kOSCreateHeap = 0x80004920;
inline constexpr u32 kOSGetSoundMode = 0x80004940;

// Loads the module and installs its host handlers (once per process).
void loadModule();
// loadModule, then boots the calling thread through the game's __OSThreadInit with EE set.
void boot();

// A guest entry address whose function runs body on the calling context (inside a guest
// section of the checker).
u32 entry(std::function<void(Ctx&)> body);

// Guest OSThread record and stack of test thread i.
u32 threadAddr(int i);
u32 stackTop(int i);
// OSCreateThread through its host handler; returns its r3.
u32 create(int i, u32 entryAddr, u32 priority, u32 attr = 0, u32 param = 0);

// Runs a named host handler on the context.
void hle(const char* name, Ctx& c);
// Calls a named host handler as guest code does: on the calling thread's own context, with
// the arguments from r3 on; returns r3.
u32 os(const char* name, std::initializer_list<u32> args = {});

// Event log, written by whichever thread holds the CPU.
void note(const std::string& text);
std::vector<std::string> notes();

// The checker: a host thread is inside guest code from the entry of a host guest function
// (entry bodies, interrupt closures, the boot thread's test body) until it calls into the
// scheduler, which may give the CPU away.
struct GuestSection {
    GuestSection();
    ~GuestSection();
    GuestSection(const GuestSection&) = delete;
    GuestSection& operator=(const GuestSection&) = delete;

  private:
    bool entered;   // this section counted the thread in (an enclosing one had not)
};
// Runs a scheduler call outside the caller's guest section.
void released(const std::function<void()>& fn);
int sectionViolations();   // times a second host thread entered guest code
long sectionEntries();

// The runtime's mutexes are all free.
bool noRuntimeMutexHeld();

}  // namespace sched_fixture
