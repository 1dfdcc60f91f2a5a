// The launcher program's entry: its command line, start-up, main loop and shutdown.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace launcher {

class App;

// The command line's modes: update-only wins over build-only, build-only over picture mode.
enum class Mode { Window, Picture, BuildOnly, UpdateOnly };

struct CommandLine {
    bool shot = false;
    std::string shotPath;
    std::string shotScreen = "main";
    bool buildOnly = false;
    bool updateOnly = false;

    Mode mode() const;
};

// The options among the words after the program's name; all other words are ignored.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// Called once a pass of the main loop, after the events (a test host drives the App with it).
using PassHook = std::function<void(App&)>;

// The whole run with the words after the program's name: start-up, the mode or the main
// loop, shutdown; the program's exit code.
int run(const std::vector<std::string>& args, const PassHook& eachPass = {});

}  // namespace launcher
