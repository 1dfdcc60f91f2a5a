// mhrun: loads the mods of a working folder as the runtime's start-up does, on guest memory of
// its own, and prints the log lines. ZPR_MODS, ZPR_PC_EXE, ZPR_MOD_PARTIAL and ZPR_MOD_DUMP
// act as in the runtime.
//   mhrun FOLDER [MILLISECONDS]
// MILLISECONDS (0 by default): how long the mods' threads may run before it ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/mods/mods.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mhrun FOLDER [MILLISECONDS]\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::current_path(argv[1], error);
    if (error) {
        std::fprintf(stderr, "mhrun: can't enter %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    if (!rt::allocGuestMemory()) {
        std::fprintf(stderr, "mhrun: out of memory\n");
        return 1;
    }
    loadMods();
    if (argc == 3) std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[2], nullptr, 10)));
    // Mod threads may still wait for the guest lock: end without running destructors under them.
    std::fflush(stdout);
    platform::exitNow(0);
}
