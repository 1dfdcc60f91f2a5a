// The first-run build of the game module: disc check, extraction, recompile, compile, link and
// install, on a thread of its own while the launcher's window keeps drawing.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/setup/disc_check.h"
#include "launcher/setup/extraction.h"
#include "launcher/setup/module_build.h"
#include "launcher/setup/step_context.h"
#include "launcher/setup/tool_runner.h"

namespace launcher {


// One source of the compile step, its path relative to the work folder.
struct SourceFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// The compilers run at once: one per hardware thread, bounded by one per 350 MiB available
// (or per 2 GiB installed when that allows more), and by 32.
std::uint32_t jobCount(std::uint64_t hardwareThreads, std::uint64_t availableMemory, std::uint64_t totalMemory);
// The work folder's generated sources and the glue, largest first.
std::vector<SourceFile> compileList(const std::filesystem::path& workFolder);
// The linker's response file: each object quoted, "/" separators, CR LF line ends.
std::string responseFileText(const std::vector<std::string>& objects);
// Time left of a running build: elapsed x (1 - progress) / progress once more than 8 % is done
// after more than 10 seconds; otherwise the stored value.
float secondsLeftEstimate(bool running, float progress, float elapsed, float stored);
// The link step's progress estimate after so many seconds.
float linkEstimate(float seconds);

class Setup {
 public:
  struct Status {
    bool running = false;
    bool done = false;
    bool failed = false;
    bool cancelled = false;
    std::int32_t step = 0;
    float stepFraction = 0;
    float progress = 0;
    std::string message;
    std::string error;
    std::string note;
    float elapsed = 0;
    float secondsLeft = -1;
  };

  // What describes the disc a module was built from, kept beside the module.
  struct Stamp {
    std::string version;
    std::string disc;
    std::string sha1;
    std::uint64_t size = 0;
    std::int64_t time = 0;
  };

  // The game-specific inputs of a build; the defaults are the built-in ones.
  struct Config {
    std::string names;          // the SDK name map handed to the recompiler
    std::string expectedDisc;   // SHA-1 of the known good dump, 40 lowercase digits
    std::string expectedProgram;  // SHA-1 of its program (main.dol and the code modules)
    DiscIdentity disc;            // the game ID the disc must carry
  };

  using Clock = std::function<std::int64_t()>;  // steady time in nanoseconds

  explicit Setup(Config config = defaultConfig(), Clock clock = {});
  ~Setup();
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  static Config defaultConfig();
  static std::string stepName(std::int32_t step);
  static inline constexpr float kStepWeights[5] = {0.02f, 0.01f, 0.05f, 0.91f, 0.01f};

  void start(const std::filesystem::path& gameFolder, const std::filesystem::path& discPath,
             const std::filesystem::path& logPath);
  Status status() const;
  bool cancel();
  // Waits for the setup thread to end (the command line's way to follow a build).
  void wait();

  static bool needsBuild(const std::filesystem::path& gameFolder, const std::filesystem::path& discPath);
  static Stamp currentStamp(const std::filesystem::path& discPath);
  static Stamp readStamp(const std::filesystem::path& file);
  static void writeStamp(const std::filesystem::path& file, const Stamp& stamp);
  static std::filesystem::path toolsDir(const std::filesystem::path& folder);
  static std::filesystem::path workFolderFor(const std::filesystem::path& gameFolder);

  // Reporting, used by every step.
  void setStep(std::int32_t step, float fraction, const std::string& message);
  bool fail(const std::string& text);
  void log(const std::string& text);

 private:
  void run();
  bool checkDisc(std::string& digest);
  bool extract(std::vector<std::uint8_t>& program, std::vector<ExtractedModule>& modules, std::string& digest);
  bool recompile(const std::vector<std::uint8_t>& program, std::vector<ExtractedModule>& modules);
  bool compile();
  bool link();
  bool install(const Stamp& stamp);
  StepContext stepContext(std::int32_t step);
  void setNote(const std::string& note);
  void finish(bool success);
  float secondsSinceStart() const;

  Config config;
  Clock clock;
  std::filesystem::path gameFolder, discPath, workFolder, logPath;
  ModuleToolchain tools;
  std::thread thread;
  std::atomic<bool> busy{false};
  std::atomic<bool> cancelRequested{false};
  mutable std::mutex statusMutex;
  Status state;
  std::int64_t startTime = 0;
  std::vector<std::string> objects;
};

}  // namespace launcher
