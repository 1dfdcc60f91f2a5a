// Starting the runtime beside the launcher in the working folder, and watching it: the window
// hides while the game runs, a restart into a co-op session is followed, an abnormal end is
// reported, and the window comes back.
#include "launcher/app/app.h"

namespace launcher {

std::vector<std::string> runtimeArguments(const Settings& s, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--iso", s.disc, "--volume", std::to_string(s.volume)};
    if (s.fullscreen) args.push_back("--fullscreen");
    else args.insert(args.end(), {"--window", std::to_string(s.windowWidth) + "x" + std::to_string(s.windowHeight)});
    if (!s.widescreen) args.push_back("--no-widescreen");
    if (s.sixtyFps) args.push_back("--no-interp");
    if (s.instantDisc) args.push_back("--fast-disc");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::string abnormalEndNotice(std::uint32_t code) {
    return "The game closed unexpectedly (code " + std::to_string(code) + "). Its log is zprx.log.";
}

bool startProcess(platform::ProcessHandle& process, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const std::filesystem::path& workingFolder,
                  std::string& error) {
    // Each argument reaches the program whole, as it stands: no quoting to undo.
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessHandle started = platform::kNoProcess;
    unsigned long code = 0;
    if (!platform::startChild(program.string(), argv, workingFolder.string(), started, code)) {
        error = "couldn't start " + program.filename().string() + " (error " + std::to_string(code) + ")";
        return false;
    }
    process = started;
    return true;
}

void App::startGame(const std::vector<std::string>& extra) {
    if (&extra != &pendingArgs) pendingArgs = extra;
    const std::filesystem::path program = programFolder / platform::kRuntimeProgram;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(program, ec))) {
        setNotice(std::string(platform::kRuntimeProgram) + " isn't next to the launcher.");
        return;
    }
    needsBuild = Setup::needsBuild(programFolder, utf8Path(settings.disc));
    if (needsBuild) {
        startBuild();   // the game starts with pendingArgs once the build is done
        return;
    }
    const std::vector<std::string> args = runtimeArguments(settings, pendingArgs);
    pendingArgs.clear();
    saveSettings(gameFolder / kSettingsFile);   // the runtime reads its settings from it
    // The runtime's new copy for a co-op session is left to this process when the runtime ends.
    platform::adoptOrphans();
    std::string error;
    if (!startProcess(gameProcess, program, args, gameFolder, error)) {
        setNotice("The game didn't start: " + error + ".");
        return;
    }
    gameRunning = true;
    platform::hideWindow(window);
}

bool App::watchGame() {
    if (gameProcess != platform::kNoProcess) {
        platform::ProcessExit exit;
        if (!platform::processExited(gameProcess, exit)) return true;
        gameProcess = platform::kNoProcess;
        // The runtime started a new copy of itself for a co-op session: that copy is watched
        // as the first was. Without one the code is reported like any other.
        if (!exit.bySignal && exit.code == platform::exitStatusSeen(platform::kRestartExitCode))
            gameProcess = platform::childLeftBy(exit.id, platform::kRuntimeProgram);
        platform::reapAdoptedChildren();   // whatever else the game left behind and has ended
        if (gameProcess != platform::kNoProcess) return true;
        if (exit.code != 0 || exit.bySignal) setNotice(abnormalEndNotice(static_cast<std::uint32_t>(exit.code)));
    }
    gameRunning = false;
    showAgain();
    return false;
}

void App::showAgain() {
    platform::showWindow(window);
    platform::raiseWindow(window);
}

}  // namespace launcher
