// ZPRXLauncher: the launcher's window over its application library.
#include "launcher/app/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Threads still waiting (a check for updates) cannot hold the end of the process.
    platform::exitNow(launcher::run(std::vector<std::string>(argv + 1, argv + argc)));
}
