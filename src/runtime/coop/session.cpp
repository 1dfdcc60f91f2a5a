/*
 * Decides at start-up whether the run is a co-op session and, if so, starts the one relay client
 * and a thread that logs its state. parseArgs has to come first: it loads the settings, lets the
 * command line override the name and stores the remaining arguments, which restartInSession needs
 * to launch the program again. Hosting or joining inside a session only restarts the client, while
 * outside one a new process takes over.
 */
#include "runtime/coop/session.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/settings.h"
#include "runtime/core/log.h"

namespace rt::coop {

// Owners of the session's process-wide state.
static bool g_coopSession = false;
static std::vector<std::string> g_coopKeptArgs;
static ::coop::RelayClient g_relay;

static const char* roleText(bool host) { return host ? "hosting" : "joining"; }

// A later host or join option replaces an earlier one, role and code together, so an invalid last
// code leaves the code empty. An option with no argument after it falls through to the kept ones.
CoopArgs readCoopArgs(int argc, char** argv) {
    CoopArgs a;
    for (int i = 1; i < argc; ++i) {
        const bool next = i + 1 < argc;
        const bool host = std::strcmp(argv[i], "--coop-host") == 0;
        if (next && (host || std::strcmp(argv[i], "--coop-join") == 0)) {
            a.host = host;
            a.code = ::coop::normalizeCode(argv[++i]);
        } else if (next && std::strcmp(argv[i], "--coop-name") == 0) {
            a.nameGiven = true;
            a.name = std::string(argv[++i]).substr(0, ::coop::kMaxNameBytes);
        } else {
            a.kept.emplace_back(argv[i]);
        }
    }
    return a;
}

// With one kept argument -x, joining ABC234 gives the program, -x, --coop-join, ABC234, which
// readCoopArgs splits again in the new run.
std::vector<std::string> restartArguments(const std::string& program, const std::vector<std::string>& kept, bool host,
                                          const std::string& code) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), kept.begin(), kept.end());
    argv.emplace_back(host ? "--coop-host" : "--coop-join");
    argv.push_back(code);
    return argv;
}

bool inSession() { return g_coopSession; }

void setSession(bool on) { g_coopSession = on; }

::coop::RelayClient& relay() { return g_relay; }

const std::vector<std::string>& keptArgs() { return g_coopKeptArgs; }

void parseArgs(int argc, char** argv) {
    loadSettings();
    CoopArgs a = readCoopArgs(argc, argv);
    if (a.nameGiven) settings().name = a.name;
    // Stored before the early return, because a run without a code may still restart into a
    // session.
    g_coopKeptArgs = std::move(a.kept);
    if (a.code.empty()) return;
    g_coopSession = true;
    // The session's own memory card, created formatted at the game's first access.
    platform::setEnv("ZPR_CARD", "saves/coop/MemoryCardA.raw");
    platform::setEnv("ZPR_CARD_FORMATTED", "1");
    if (!a.host) {
        settings().last_code = a.code;
        saveSettings();
    }
    g_relay.start(a.host, a.code, settings().name, relayEndpoint());
    logPrintf("[coop] %s %s through %s; saves: saves/coop\n", roleText(a.host), a.code.c_str(), settings().relay.c_str());
    std::thread(statusThread).detach();
}

void statusStep(StatusWatch& watch, const ::coop::RelayClient& client) {
    const ::coop::RelayState state = client.state();
    if (state != watch.state) {
        std::string detail;
        if (state == ::coop::RelayState::Connected) detail = ": " + client.partnerName();
        else if (std::string error = client.error(); !error.empty()) detail = ": " + error;
        logPrintf("[coop] %s%s\n", ::coop::stateName(state), detail.c_str());
        watch.state = state;
    }
    const int ping = client.pingMs();
    // watch.ping stays negative until a ping is measured, so the line appears on the change from
    // negative to measured and not at every quarter-second look.
    if (watch.ping < 0 && state == ::coop::RelayState::Connected && ping >= 0) logPrintf("[coop] ping %d ms\n", ping);
    watch.ping = ping;
}

void statusThread() {
    StatusWatch watch;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        statusStep(watch, g_relay);
    }
}

void restartInSession(bool host, const std::string& code) {
    if (!host) {
        // The inner scope releases the lock before saveSettings, which takes the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(writerMutex());
        settings().last_code = code;
    }
    saveSettings();
    if (g_coopSession) {
        g_relay.start(host, code, settings().name, relayEndpoint());
        return;
    }
    // No --coop-name: the new run takes the name from coop.ini, saved above.
    const std::string program = platform::executablePath();
    unsigned long error = 0;
    const long pid = platform::startProcess(program, restartArguments(program, g_coopKeptArgs, host, code), error);
    // After a failed launch the current process simply carries on outside a session.
    if (pid < 0) {
        logPrintf("[coop] couldn't start the game again in co-op (error %lu)\n", error);
        return;
    }
    logPrintf("[coop] starting again as a co-op session (%s %s, process %lu)\n", roleText(host), code.c_str(),
              static_cast<unsigned long>(pid));
    // The launcher follows the new process when it sees this code; no exit-time clean-up runs.
    platform::exitNow(platform::kRestartExitCode);
}

}  // namespace rt::coop
