// A co-op session: a run started with a room code. Reads the co-op options at start-up,
// opens the relay session and its status thread, and starts the runtime again as a
// session when the player hosts or joins from a game that runs alone.
#pragma once
#include <string>
#include <vector>

#include "runtime/coop/relay/relay_client.h"

namespace rt::coop {

// The co-op options of a command line, and the arguments a restart hands on.
struct CoopArgs {
    bool host = false;
    std::string code;          // normalised; empty without a (valid) last host or join option
    bool nameGiven = false;
    std::string name;          // its first 24 bytes
    std::vector<std::string> kept;
};
CoopArgs readCoopArgs(int argc, char** argv);
// The new run's arguments: the program, the kept ones, then the role option and the code.
std::vector<std::string> restartArguments(const std::string& program, const std::vector<std::string>& kept, bool host,
                                          const std::string& code);

// What the status thread remembers between looks at the client.
struct StatusWatch {
    ::coop::RelayState state = ::coop::RelayState::NotConnected;
    int ping = -1;
};
// One look: logs a change of state and the first measured ping.
void statusStep(StatusWatch& watch, const ::coop::RelayClient& client);
[[noreturn]] void statusThread();

// Marks the run as a session whose partner link is set up by the caller (tests).
void setSession(bool on);
::coop::RelayClient& relay();
const std::vector<std::string>& keptArgs();
// Called with a valid code, on the main thread. Outside a session it does not return when
// the new process started.
void restartInSession(bool host, const std::string& code);

}  // namespace rt::coop
