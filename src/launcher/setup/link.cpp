// Link step: the objects, listed in a response file in the order they were compiled, into
// the game module in the work folder.
#include <chrono>
#include <cmath>
#include <fstream>

#include "launcher/setup/setup.h"
#include "runtime/abi.h"

namespace launcher {

namespace fs = std::filesystem;

std::string responseFileText(const std::vector<std::string>& objects) {
  std::string text;
  for (std::string path : objects) {
    for (char& c : path)
      if (c == '\\') c = '/';
    text += "\"" + path + "\"\r\n";
  }
  return text;
}

// The linker's progress isn't measured, so the bar follows elapsed time, ever more slowly towards
// 1: about 0.63 after 1.5 seconds and 0.86 after 3.
float linkEstimate(float seconds) { return 1.0f - std::exp(-seconds / 1.5f); }

bool Setup::link() {
  setStep(4, 0, "");
  {
    // The block closes the stream, so the list is completely written before the linker reads it.
    std::ofstream rsp(workFolder / "objs.rsp", std::ios::binary | std::ios::trunc);
    rsp << responseFileText(objects);
  }
  ToolJob job;
  std::string error;
  if (!runTool(job, moduleLinkCommand(tools, {"@objs.rsp"}, rt::kModuleFile), workFolder, workFolder / "link.log", 0,
               error))
    return fail(error);
  const std::int64_t t0 = clock();
  int exitCode = 1;
  waitForTools(job, 100);
  // Index 0 is the one tool this job runs; a cancel is looked at between waits.
  while (!collectTool(job, 0, exitCode)) {
    if (cancelRequested) {
      job.stop();
      return fail("cancelled");
    }
    setStep(4, linkEstimate(static_cast<float>(static_cast<double>(clock() - t0) / 1e9)), "");
    waitForTools(job, 100);
  }
  if (exitCode != 0) {
    log("linker error:\n" + readFirstLines(workFolder / "link.log", 20));
    return fail("The linker stopped. The details are in setup.log.");
  }
  std::error_code ec;
  log("linked " + formatMB(fs::file_size(workFolder / rt::kModuleFile, ec)));
  // Replaces the estimate with the full bar once the linker has succeeded.
  setStep(4, 1, "");
  return true;
}

}  // namespace launcher
