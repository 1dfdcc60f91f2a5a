// A program that starts the way the runtime does and asks for the restart into a session.
// Run without co-op options it restarts itself as a joiner of ABC234; the new run writes
// what it received into the file named by PROBE_OUT.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/session.h"

int main(int argc, char** argv) {
    rt::coop::parseArgs(argc, argv);
    if (!rt::coop::inSession()) {
        rt::coop::restartInSession(false, "ABC234");
        return 1;   // the restart failed
    }
    if (std::FILE* out = std::fopen(platform::getEnv("PROBE_OUT"), "w")) {
        for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fprintf(out, "card=%s\n", platform::getEnv("ZPR_CARD"));
        std::fclose(out);
    }
    platform::exitNow(0);
}
