/*
 * Fills StartupOptions from two sources, each of which changes just the fields it finds a setting
 * for. The environment has to be read first, so that the command line can override it.
 */
#include "runtime/core/options.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace rt {

void readStartupEnvironment(StartupOptions& o) {
    // Being set is what counts; the variable's text is not looked at.
    if (platform::getEnv("ZPR_MUTE")) o.mute = true;
    if (platform::getEnv("ZPR_MODS")) o.mods = true;
    // A percentage: "50" becomes 0.5, and text that is no number becomes 0.
    if (const char* v = platform::getEnv("ZPR_VOLUME")) o.volume = static_cast<float>(std::strtod(v, nullptr) / 100.0);
}

void parseStartupOptions(int argc, char** argv, StartupOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Null at the last argument, which ends the chain below before the options that take a
        // value. Those advance i past the value, so it is not parsed as an option itself.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        if (is("--mute")) o.mute = true;
        else if (is("--mods")) o.mods = true;
        else if (is("--trace")) o.trace = true;
        else if (is("--headless")) o.headless = true;
        else if (is("--fast-disc")) o.fastDisc = true;
        else if (!value) continue;
        else if (is("--dol")) o.dol = argv[++i];
        else if (is("--iso")) o.iso = argv[++i];
        else if (is("--watch")) o.watch = std::atoi(argv[++i]);
        else if (is("--volume")) o.volume = static_cast<float>(std::strtod(argv[++i], nullptr) / 100.0);
        else if (is("--frames")) o.frames = std::strtoull(argv[++i], nullptr, 10);
    }
}

}  // namespace rt
