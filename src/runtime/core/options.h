// The runtime's start-up settings from the environment and the command line.
#pragma once
#include <string>

#include "ctx.h"

namespace rt {

struct StartupOptions {
    bool mute = false;
    bool mods = false;
    float volume = 1.0f;     // 1.0 = 100 %
    std::string dol;         // "--dol"
    std::string iso;         // "--iso"
    bool headless = false;
    bool trace = false;      // "--trace"
    bool fastDisc = false;   // "--fast-disc"
    u64 frames = 0;          // 0 = no limit
    int watch = 0;           // seconds; 0 = no watch thread
};

// ZPR_MUTE, ZPR_MODS and ZPR_VOLUME, read before the options, which may override them.
void readStartupEnvironment(StartupOptions& o);
// The options from argv[1] on; unknown arguments are left for the frontend and co-op, and
// an option that needs a value and stands last is ignored.
void parseStartupOptions(int argc, char** argv, StartupOptions& o);

}  // namespace rt
