#include "runtime/coop/coop.h"

#include <cstring>

#include "runtime/core/log.h"

namespace rt::coop {

// The relay client and the co-op game hooks are not part of this build: a room code on the
// command line is reported and the run goes on alone.
void parseArgs(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--coop-host") == 0 || std::strcmp(argv[i], "--coop-join") == 0)
            logPrintf("[coop] %s %s: co-op is not available in this build; playing alone\n", argv[i], argv[i + 1]);
}

bool inSession() { return false; }

void installHooks() {}

bool soloInit() { return false; }

bool chatOpen() { return false; }

void padFrame(PadStatus*) {}

}  // namespace rt::coop
