// zprx: loads the game module, prepares guest memory and the main program, wires up the
// runtime's services and hands the main thread to the frontend.
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/discord.h"
#include "runtime/core/boot.h"
#include "runtime/core/crash.h"
#include "runtime/core/dol.h"
#include "runtime/core/game.h"
#include "runtime/core/log.h"
#include "runtime/core/options.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/frontend.h"
#include "runtime/hw/audio.h"
#include "runtime/hw/dvd.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
    rt::hostTimingInit();
    rt::StartupOptions opt;
    rt::readStartupEnvironment(opt);
    // Fills the same opt after the environment has been read, so the command line has the last
    // word on a field that both write.
    rt::parseStartupOptions(argc, argv, opt);
    if (opt.trace) rt::setTraceOn(true);
    if (opt.fastDisc) platform::setEnv("ZPR_FAST_DISC", "1");
    rt::g_discImagePath = opt.iso;

    if (!rt::loadGameModule(opt.headless)) return 1;
    if (!opt.headless) rt::logOpen("zprx.log");
    rt::coop::parseArgs(argc, argv);
    if (!opt.headless) rt::discord::start();
    rt::installCrashHandlers();
    rt::audioOpen(!opt.headless && !opt.mute, opt.volume);
    if (!rt::allocGuestMemory()) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    rt::setModuleMem();

    std::vector<rt::u8> program;
    std::string label;
    // A program file wins over the disc: with both given, the program comes from opt.dol and
    // opt.iso is still opened as the disc further down. With neither, orig/main.dol is read; only
    // an image on its own supplies the program too.
    if (!opt.dol.empty() || opt.iso.empty()) {
        label = opt.dol.empty() ? "orig/main.dol" : opt.dol;
        if (!rt::readFile(label, program)) {
            std::fprintf(stderr, "can't read %s\n", label.c_str());
            return 1;
        }
    } else {
        label = "main.dol (disc)";
        if (!rt::readDolFromDisc(opt.iso, program)) {
            std::fprintf(stderr, "can't read the program from %s\n", opt.iso.c_str());
            return 1;
        }
    }
    rt::u32 entry = 0;
    if (!rt::loadDol(program, entry)) {
        std::fprintf(stderr, "bad DOL %s\n", label.c_str());
        return 1;
    }
    rt::writeBootBlock(rt::bootBlockFor(opt.iso));
    // Without an image the start goes on with no disc opened. dvdOpenImage reports failure through
    // its text; an empty string means success.
    if (!opt.iso.empty()) {
        std::string error = rt::dvdOpenImage(opt.iso);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }

    rt::startServices(rt::kStartupServices, opt.mods);
    if (const char* spec = platform::getEnv("ZPR_WATCH")) {
        rt::u32 address, length;
        // address and length have no initial values, so they are used only when the parse
        // succeeds.
        if (rt::parseWatchSpec(spec, address, length)) rt::watchWrites(address, length);
        else rt::logPrintf("[watch] ZPR_WATCH=%s is not an address[:length]; no watch\n", spec);
    }
    rt::logPrintf("[boot] %s entry %08X\n", label.c_str(), entry);
    if (opt.watch > 0) {
        rt::setTraceOn(true);
        try {
            // Detached, so nothing joins it later. std::thread throws when no thread can be
            // created; that costs only the watch, and the start continues.
            std::thread(rt::watchThreadMain, opt.watch).detach();
        } catch (const std::system_error& e) {
            rt::logPrintf("[watch] no watch thread: %s\n", e.what());
        }
    }
    // Stored before runFrontend receives gameThreadMain, so the entry address is in place by the
    // time that function can run.
    rt::g_bootEntry = entry;
    rt::runFrontend(argc, argv, opt.headless, opt.frames, rt::gameThreadMain);
}
