/*
 * Runs the start-up steps through a table of function pointers, taking exactly one of the two
 * co-op branches.
 */
#include "runtime/startup.h"

#include "runtime/coop/coop.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/overrides.h"
#include "runtime/mods/mods.h"
#include "runtime/patches/game_fixes.h"

namespace rt {

// Positional, so the entries must follow the struct's member order; swapping two of the same type
// would still compile.
const StartupServices kStartupServices = {
    registerDolFunctions, hleInstall, ::loadMods, interpSelectFromEnv, gameFixesInit,
    coop::inSession,      coop::installHooks, [] { coop::soloInit(); },
};

void startServices(const StartupServices& s, bool mods) {
    s.registerDolFunctions();
    s.hleInstall();
    if (mods) s.loadMods();
    s.interpSelectFromEnv();
    s.gameFixesInit();
    if (s.coopInSession()) s.coopInstallHooks();
    else s.coopSoloInit();
}

}  // namespace rt
