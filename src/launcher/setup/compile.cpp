// Compile step: every generated source and the glue, largest first, on as many compilers at
// once as the processors and the memory allow.
#include <algorithm>

#include "launcher/setup/setup.h"

namespace launcher {

namespace fs = std::filesystem;

// Takes the smallest of the processor count, what the memory carries and 32, but at least 1, so
// zeros still give one compiler. Memory counts as the larger of one job per 350 MiB available and
// one per 2 GiB in total: 16 threads with 4 GiB available of 16 GiB give 11 and 8, so 11 jobs.
std::uint32_t jobCount(std::uint64_t hardwareThreads, std::uint64_t availableMemory, std::uint64_t totalMemory) {
  const std::uint64_t byMemory = std::max<std::uint64_t>(
      {1, availableMemory / 367001600, totalMemory / 2147483648ull});
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({std::max<std::uint64_t>(hardwareThreads, 1),
                                                             static_cast<std::uint32_t>(byMemory), 32}));
}

std::vector<SourceFile> compileList(const fs::path& workFolder) {
  std::vector<SourceFile> list;
  std::error_code ec;
  // A missing gen folder sets ec and ends the loop before its first pass instead of throwing.
  for (fs::directory_iterator it(workFolder / "gen", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".cpp")
      list.push_back({fs::path("gen") / it->path().filename(), it->file_size(ec)});
  list.push_back({"glue.cpp", fs::file_size(workFolder / "glue.cpp", ec)});
  // A failed file_size returns the largest value, which would sort the glue first and swamp the
  // progress total.
  if (ec) list.back().size = 0;
  // Starting with the largest keeps a long compile from running alone at the end.
  std::stable_sort(list.begin(), list.end(), [](const SourceFile& a, const SourceFile& b) { return a.size > b.size; });
  return list;
}

bool Setup::compile() {
  setStep(3, 0, "");
  const std::vector<SourceFile> sources = compileList(workFolder);
  std::uint64_t totalBytes = 0;
  for (const SourceFile& s : sources) totalBytes += s.size;
  std::uint64_t available = 0, total = 0;
  platform::memoryStatus(available, total);
  const std::uint32_t jobs = jobCount(platform::hardwareThreads(), available, total);
  log("compiling " + std::to_string(sources.size()) + " files (" + formatMB(totalBytes) + ") with " +
      std::to_string(jobs) + " at a time");

  std::error_code ec;
  fs::create_directories(workFolder / "obj", ec);
  ModuleSources set;
  // Relative like the object paths below, since each compiler runs in workFolder.
  set.includeDirs = {"include", "gen"};
  set.objectDir = "obj";
  ToolJob job;
  // Filled in the order of starting, for link(); cleared so that a second run doesn't list an
  // object twice.
  objects.clear();
  std::size_t next = 0, done = 0;
  std::uint64_t doneBytes = 0;
  for (;;) {
    // Tested before the cancel, so a cancel after the last file was collected doesn't fail the
    // step.
    if (next == sources.size() && job.running.empty()) {
      log("compiled");
      return true;
    }
    if (cancelRequested) {
      job.stop();
      return fail("cancelled");
    }
    while (job.running.size() < jobs && next < sources.size()) {
      const fs::path& source = sources[next].path;
      const std::string object = (fs::path("obj") / source.stem()).string() + ".o";
      const fs::path logFile = workFolder / "obj" / (source.stem().string() + ".log");
      std::string error;
      if (!runTool(job, moduleCompileCommand(tools, source.string(), object, set), workFolder, logFile, next, error)) {
        job.stop();
        return fail(error);
      }
      objects.push_back(object);
      ++next;
    }
    waitForTools(job, 250);
    for (std::size_t i = 0; i < job.running.size();) {
      // A copy, because collecting takes the entry out of job.running; for the same reason i
      // advances only past tools still running.
      const ToolProcess tool = job.running[i];
      int exitCode = 1;
      if (!collectTool(job, i, exitCode)) {
        ++i;
        continue;
      }
      // Compilers finish in any order; the index given at the start leads back to the source.
      const SourceFile& source = sources[tool.index];
      if (exitCode != 0) {
        log("compiler error in " + source.path.string() + ":\n" + readFirstLines(tool.logFile, 12));
        job.stop();
        return fail("The compiler stopped on " + source.path.filename().string() + ". The details are in setup.log.");
      }
      doneBytes += source.size;
      ++done;
    }
    setStep(3, static_cast<float>(totalBytes ? static_cast<double>(doneBytes) / static_cast<double>(totalBytes) : 0),
            std::to_string(done) + " of " + std::to_string(sources.size()) + " files");
  }
}

}  // namespace launcher
