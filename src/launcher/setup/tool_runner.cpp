/*
 * Starts child processes and tracks them in the job's running list until they are collected or
 * killed. runTool adds an entry, waitForTools sleeps on the handles, and collectTool removes an
 * ended one.
 */
#include "launcher/setup/tool_runner.h"

#include <fstream>

namespace launcher {

void ToolJob::stop() {
  // The emptied list makes a second stop, such as the destructor's, do nothing.
  for (ToolProcess& t : running) platform::killProcess(t.process);
  running.clear();
}

bool runTool(ToolJob& job, const std::vector<std::string>& argv, const std::filesystem::path& workDir,
             const std::filesystem::path& logPath, std::uint64_t index, std::string& error) {
  ToolProcess tool;
  if (!platform::startTool(argv, workDir.string(), logPath.string(), tool.process, error)) return false;
  tool.index = index;
  tool.logFile = logPath;
  job.running.push_back(tool);
  return true;
}

bool collectTool(ToolJob& job, std::size_t position, int& exitCode) {
  // Stands as the code unless processEnded stores another.
  exitCode = 1;
  if (!platform::processEnded(job.running[position].process, exitCode)) return false;
  // Later entries move down one place, so a loop over positions must not advance after true.
  job.running.erase(job.running.begin() + static_cast<std::ptrdiff_t>(position));
  return true;
}

void waitForTools(const ToolJob& job, int timeoutMs) {
  std::vector<platform::ProcessHandle> handles;
  for (const ToolProcess& t : job.running) handles.push_back(t.process);
  platform::waitAnyProcess(handles, timeoutMs);
}

std::string readFirstLines(const std::filesystem::path& file, std::uint64_t n) {
  std::ifstream in(file);
  std::string result, line;
  for (std::uint64_t i = 0; i < n && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result += line + "\n";
  }
  return result;
}

}  // namespace launcher
