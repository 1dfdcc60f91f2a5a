// The device tests' world: guest memory and a small game module record whose SDK names and
// hooked originals record what the device handlers call.
#pragma once
#include <string>
#include <vector>

#include "ctx.h"

namespace hw_fixture {

using rt::Ctx;
using rt::u32;

// Guest addresses of the module's named functions.
inline constexpr u32 kOSSetInterruptHandler = 0x80003100;
inline constexpr u32 kAIDHandler = 0x80003120;
inline constexpr u32 kAISHandler = 0x80003140;

// What the module's functions were called with, in order ("name r3 r4").
extern std::vector<std::string> g_calls;

// Installs guest memory and the record with every name (once), clears the call log.
void install();
// Same, but the record names none of the audio functions AIInit needs.
void installWithoutAudioNames();

// Runs the host handler registered under the SDK name on the context.
void hle(const char* name, Ctx& c);
// Runs every queued interrupt closure on the calling thread.
void runInterrupts();
// A guest entry address whose function appends "tag r3 r4" to the call log.
u32 recorder(const char* tag);

}  // namespace hw_fixture
