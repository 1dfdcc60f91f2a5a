// The services start-up wires up once the program is in guest memory, in the one order that
// works: the host handlers replace SDK functions before mods patch over them, the interpreter
// selection sees what the mods patched, and the game fixes and the co-op hooks come last.
#pragma once

namespace rt {

struct StartupServices {
    void (*registerDolFunctions)();
    void (*hleInstall)();
    void (*loadMods)();              // only with the mods flag
    void (*interpSelectFromEnv)();
    void (*gameFixesInit)();
    bool (*coopInSession)();
    void (*coopInstallHooks)();      // in a co-op session
    void (*coopSoloInit)();          // otherwise
};

// The runtime's own services.
extern const StartupServices kStartupServices;

// Runs the services in their order.
void startServices(const StartupServices& services, bool mods);

}  // namespace rt
