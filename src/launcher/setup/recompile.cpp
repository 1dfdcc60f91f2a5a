// Recompile step: the program and its modules through the recompiler, the generated files
// into the work folder's "gen", the built-in headers and glue beside them.
#include <fstream>

#include "launcher/setup/embedded_files.h"
#include "launcher/setup/setup.h"
#include "recompiler/emit/emitter.h"
#include "recompiler/program.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Both numbers only pass through to emitSources, which is what turns the program into a list of
// named files.
constexpr int kDolSourceFiles = 24;
constexpr std::uint64_t kRelFileWeight = 60000;

// A generated file's name is a plain file name: it can never point outside "gen".
bool isPlainFileName(const std::string& name) {
  // Both slashes and the colon are refused on any platform: "a/b.cpp" would name a subfolder, and
  // on Windows a name with a drive, such as "C:x.cpp", can replace the folder it is joined to.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find(':') == std::string::npos;
}

// Whether the map has a row besides its comment lines.
bool hasNameRows(const std::string& names) {
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    const std::string line = names.substr(start, end - start);
    // A comment needs its # in the first column; an indented one counts as a row. The text "#
    // map\n\r\n" holds one comment and one blank line, so the result is false.
    if (!line.empty() && line[0] != '#' && line.find_first_not_of(" \t\r") != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

bool writeBytes(const fs::path& path, const char* data, std::size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(length));
  // Closing before the test flushes the buffer, so a disc that fills up on the last bytes still
  // gives false. A file that never opened gives false too.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool Setup::recompile(const std::vector<std::uint8_t>& program, std::vector<ExtractedModule>& modules) {
  setStep(2, 0, "Finding every function");
  zprrc::ProgramInput input;
  input.dol = program;
  // Names and bytes are moved out, not copied, so the caller's list is used up here; the program
  // itself is copied and stays with the caller.
  for (ExtractedModule& m : modules) input.rels.push_back({std::move(m.name), std::move(m.bytes)});
  modules.clear();
  input.names = config.names;
  if (!hasNameRows(input.names))
    log("the SDK name map holds no addresses: the game's SDK functions stay unnamed and run as translated code");
  input.patchPoints = embeddedText("patchpoints.txt");

  zprrc::Program recompiled;
  std::string error, notes;
  // The loader's own 0 to 1 is scaled to the first 0.8 of this step.
  const bool loaded = zprrc::loadProgram(input, recompiled, error, &notes,
                                         [this](float f) { setStep(2, f * 0.8f, "Finding every function"); });
  if (!loaded) return fail("The recompiler couldn't read the game's program: " + error);
  // The last character is cut off because log ends the line itself.
  if (!notes.empty()) log(notes.substr(0, notes.size() - 1));
  if (cancelRequested) return fail("cancelled");

  setStep(2, 0.8f, "Translating to C++");
  zprrc::EmitStats stats;
  const auto files = zprrc::emitSources(recompiled, kDolSourceFiles, kRelFileWeight, stats);
  // The emitter isn't handed the cancel flag, so a request made while it runs is first noticed
  // here.
  if (cancelRequested) return fail("cancelled");
  log("recompiled " + std::to_string(stats.functions) + " functions, " + std::to_string(stats.instructions) +
      " instructions, into " + std::to_string(files.size()) + " files");

  const std::string writeFailure = "Couldn't write the recompiled code to " + workFolder.string() +
                                   " (is the disc full? It needs about 1 GB).";
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (cancelRequested) return fail("cancelled");
    const auto& [name, text] = files[i];
    // The "gen" folder must exist by now; run creates it just before this step.
    if (!isPlainFileName(name) || !writeBytes(workFolder / "gen" / name, text.data(), text.size()))
      return fail(writeFailure);
    total += text.size();
    // Writing covers the last twentieth of the step: after the first of 50 files the fraction is
    // 0.95 + 0.05 / 50 = 0.951.
    setStep(2, 0.95f + 0.05f * static_cast<float>(i + 1) / static_cast<float>(files.size()),
            std::to_string(i + 1) + " of " + std::to_string(files.size()) + " files written");
  }
  log("wrote " + formatMB(total) + " of C++");

  for (std::size_t i = 0; i < kEmbeddedFilesCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    const fs::path path = workFolder / f.path;
    // Text entries stay out of the work folder; the patch points, for one, reach the recompiler
    // through embeddedText above.
    if (path.extension() == ".txt") continue;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    writeBytes(path, f.contents, f.length);
  }
  return true;
}

}  // namespace launcher
