// The order in which start-up wires up the services once the program is loaded, through a
// recorder of the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/coop/coop.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle.h"
#include "runtime/core/overrides.h"
#include "runtime/mods/mods.h"
#include "runtime/patches/game_fixes.h"
#include "runtime/startup.h"

namespace {

// The recorder's lambdas must convert to plain function pointers and so cannot capture anything.
// The log and the session answer are globals for that reason.
std::vector<std::string> g_calls;
bool g_inSession = false;

// The entries are positional and must follow the field order of StartupServices; a swapped pair of
// one type would compile and log the wrong names.
const rt::StartupServices kRecorder = {
    [] { g_calls.push_back("registerDolFunctions"); },
    [] { g_calls.push_back("hleInstall"); },
    [] { g_calls.push_back("loadMods"); },
    [] { g_calls.push_back("interpSelectFromEnv"); },
    [] { g_calls.push_back("gameFixesInit"); },
    [] {
        g_calls.push_back("coop::inSession");
        return g_inSession;
    },
    [] { g_calls.push_back("coop::installHooks"); },
    [] { g_calls.push_back("coop::soloInit"); },
};

TEST(BootServices, RunInTheirOrder) {
    const std::vector<std::string> head = {"registerDolFunctions", "hleInstall"};
    const std::vector<std::string> tail = {"interpSelectFromEnv", "gameFixesInit", "coop::inSession"};
    // Runs all four combinations. The mods flag decides only whether loadMods appears, right after
    // hleInstall. The session answer picks the last call: installHooks in a session, soloInit
    // outside one.
    for (bool mods : {false, true}) {
        for (bool session : {false, true}) {
            // The log must be emptied for each combination, or calls from the one before would
            // remain in it.
            g_calls.clear();
            g_inSession = session;
            rt::startServices(kRecorder, mods);
            std::vector<std::string> expected = head;
            if (mods) expected.push_back("loadMods");
            expected.insert(expected.end(), tail.begin(), tail.end());
            expected.push_back(session ? "coop::installHooks" : "coop::soloInit");
            EXPECT_EQ(g_calls, expected) << "mods " << mods << ", session " << session;
        }
    }
}

// The program's table holds each service in its own slot.
TEST(BootServices, TheRuntimeTableNamesTheRealServices) {
    // The order test uses only the recorder, so the real table is checked here by comparing
    // function addresses, without starting any service.
    const rt::StartupServices& s = rt::kStartupServices;
    EXPECT_EQ(s.registerDolFunctions, &rt::registerDolFunctions);
    EXPECT_EQ(s.hleInstall, &rt::hleInstall);
    EXPECT_EQ(s.loadMods, &::loadMods);
    EXPECT_EQ(s.interpSelectFromEnv, &rt::interpSelectFromEnv);
    EXPECT_EQ(s.gameFixesInit, &rt::gameFixesInit);
    EXPECT_EQ(s.coopInSession, &rt::coop::inSession);
    EXPECT_EQ(s.coopInstallHooks, &rt::coop::installHooks);
}

}  // namespace
