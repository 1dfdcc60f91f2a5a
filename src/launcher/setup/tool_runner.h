// Running the compiler and the linker as child processes, each with a log of its own, all of
// a step's tools ending together.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace launcher {

// One started tool.
struct ToolProcess {
  platform::ProcessHandle process = platform::kNoProcess;
  std::uint64_t index = 0;  // position of its source in the compile list
  std::filesystem::path logFile;
};

// The tools of one step. Closing the job, destroying it, or the launcher's end kills every
// tool still in it.
class ToolJob {
 public:
  ToolJob() = default;
  ~ToolJob() { stop(); }
  ToolJob(const ToolJob&) = delete;
  ToolJob& operator=(const ToolJob&) = delete;

  std::vector<ToolProcess> running;  // in the order they were started

  // Kills every running tool (waiting up to 5 s for each) and empties the list.
  void stop();
};

// Starts argv[0] in the working folder with standard output and error into the log. True
// when it was started (added to the job's running list); else false with the error text.
bool runTool(ToolJob& job, const std::vector<std::string>& argv, const std::filesystem::path& workDir,
             const std::filesystem::path& logPath, std::uint64_t index, std::string& error);

// The exit code of an ended tool, removing it from the job, or nothing while it runs.
bool collectTool(ToolJob& job, std::size_t position, int& exitCode);

// Waits until a tool of the job ends or the time passes.
void waitForTools(const ToolJob& job, int timeoutMs);

// The file's first n lines, each followed by "\n"; empty when it cannot be read.
std::string readFirstLines(const std::filesystem::path& file, std::uint64_t n);

}  // namespace launcher
