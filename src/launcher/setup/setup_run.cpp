// The setup pipeline, its folders and the stamp that tells whether a module matches a disc.
#include <fstream>

#include "launcher/setup/embedded_files.h"
#include "launcher/setup/known_digests.h"
#include "launcher/setup/module_build.h"
#include "launcher/setup/setup.h"
#include "platform/platform.h"
#include "runtime/abi.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Lies in the game's folder beside the module; needsBuild and run read it, and only run and
// install write it.
constexpr const char* kStampFile = "zprx_game.txt";

// A module built for x86-64 level 3 says so: on another processor the setup builds again.
std::string stampVersion() {
  // With a game ABI of 7 this gives "1.1.0/abi7", plus "/x86-64-v3" on a processor that has it.
  // Both needsBuild and run compare the whole string, so a change in any part causes a new build.
  return "1.1.0/abi" + std::to_string(rt::kGameAbi) + (hostBuildsX86_64v3() ? "/x86-64-v3" : "");
}

// Errors are dropped on purpose: a folder that is already gone is no failure, and leftovers must
// not change a build's result.
void removeAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

// The disc identity is not set here and keeps the defaults of its own type.
Setup::Config Setup::defaultConfig() {
  Config c;
  c.names = embeddedText("names.txt");
  c.expectedDisc = kKnownDiscSha1;
  c.expectedProgram = kKnownProgramSha1;
  return c;
}

// The folder is deleted with everything in it before a recompile and again when the setup
// finishes, so nothing that must last may be put there.
fs::path Setup::workFolderFor(const fs::path& gameFolder) {
  // An unset or empty data folder never means a path relative to the current folder.
  const std::string data = platform::userDataFolder();
  if (!data.empty()) return fs::path(data) / "ZPRXRecompiled" / "build";
  return gameFolder / "setup_work";
}

fs::path Setup::toolsDir(const fs::path& folder) { return shippedToolsDir(folder.string()); }

// Costs only two file queries, as the disc's content isn't read. The digest stays empty; run fills
// it in after checkDisc.
Setup::Stamp Setup::currentStamp(const fs::path& discPath) {
  Stamp s;
  s.version = stampVersion();
  s.disc = discPath.string();
  std::error_code ec;
  const auto size = fs::file_size(discPath, ec);
  // A failed query gives the largest size, and below the smallest time, so the result doesn't pass
  // for an ordinary file's values.
  s.size = ec ? ~std::uint64_t{0} : size;
  const auto time = fs::last_write_time(discPath, ec);
  s.time = ec ? INT64_MIN : static_cast<std::int64_t>(time.time_since_epoch().count());
  return s;
}

// A missing file gives a default stamp, whose empty version never equals a current one. Unknown
// keys and lines without "=" are skipped.
Setup::Stamp Setup::readStamp(const fs::path& file) {
  Stamp s;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The split is at the first "=", so a disc path may contain more of them: "disc=/a=b.iso"
    // gives the value "/a=b.iso".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "version") s.version = value;
    else if (key == "disc") s.disc = value;
    else if (key == "sha1") s.sha1 = value;
    else if (key == "size") s.size = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "time") s.time = std::strtoll(value.c_str(), nullptr, 10);
  }
  return s;
}

void Setup::writeStamp(const fs::path& file, const Stamp& s) {
  std::ofstream out(file, std::ios::trunc);
  out << "version=" << s.version << "\ndisc=" << s.disc << "\nsize=" << s.size << "\ntime=" << s.time
      << "\nsha1=" << s.sha1 << "\n";
}

// Quick test without hashing the disc. A moved or touched image therefore asks for a build, and
// run then settles by digest whether one is really needed.
bool Setup::needsBuild(const fs::path& gameFolder, const fs::path& discPath) {
  std::error_code ec;
  if (!fs::exists(gameFolder / rt::kModuleFile, ec)) return true;
  const Stamp old = readStamp(gameFolder / kStampFile), now = currentStamp(discPath);
  return !(old.version == now.version && old.disc == now.disc && old.size == now.size && old.time == now.time);
}

// Body of the setup thread. The inner lambda lets a step leave early with false while finish still
// runs afterwards; an exception leaving the thread would end the whole process, so both handlers
// turn it into a failure.
void Setup::run() {
  bool ok = false;
  try {
    log(std::string("setup 1.1.0: building ") + rt::kModuleFile + " from " + discPath.string());
    ok = [this] {
      // Tried before the long work, since install has to write to this folder at the very end.
      const fs::path probe = gameFolder / "zprx_write_test.tmp";
      std::ofstream(probe) << "1";
      std::error_code ec;
      if (!fs::exists(probe, ec))
        return fail("The game's folder can't be written to (" + gameFolder.string() +
                    "). Move the game to a folder of your own, such as Documents, and try again.");
      fs::remove(probe, ec);

      // The module links against the runtime's exports at load time here, so there is no
      // import library to look for; the compiler and the linker must be there.
      tools = findModuleToolchain(gameFolder.string());
      if (!tools.complete())
        return fail("Files the setup needs are missing (tools/llvm, zprx.lib). Extract the whole download again.");

      std::string discDigest;
      if (!checkDisc(discDigest)) return false;
      Stamp stamp = currentStamp(discPath);
      stamp.sha1 = discDigest;
      const Stamp old = readStamp(gameFolder / kStampFile);
      // Same content and same builder version: only the path, size or time differed, so the stamp
      // is refreshed and the next needsBuild returns false.
      if (fs::exists(gameFolder / rt::kModuleFile, ec) && old.version == stamp.version && old.sha1 == stamp.sha1) {
        log("module already built from this disc");
        writeStamp(gameFolder / kStampFile, stamp);
        return true;
      }

      std::vector<std::uint8_t> program;
      std::vector<ExtractedModule> modules;
      std::string programDigest;
      if (!extract(program, modules, programDigest)) return false;
      // The image's digest is compared first. If it differs, an identical program digest is still
      // accepted with a note, because only the program is compiled; otherwise the build stops
      // before the work folder is touched.
      if (config.expectedDisc.empty() && config.expectedProgram.empty()) {
        log("this build knows no digest of the game's disc: its content is not compared");
      } else if (discDigest != config.expectedDisc) {
        if (!config.expectedProgram.empty() && programDigest == config.expectedProgram)
          setNote("Your disc image is not a 1:1 copy of the Redump dump, but the game's program on it is identical.");
        else
          return fail("This disc image is not the Zephyrun (USA) disc the recompiler was made for: its program "
                      "differs. Expected the Redump dump, SHA-1 " + config.expectedDisc + ".");
      }

      // Starts from an empty folder, so compileList can't pick up sources left by an interrupted
      // build.
      removeAll(workFolder);
      fs::create_directories(workFolder / "gen", ec);
      if (!recompile(program, modules)) return false;
      // Asks for the program's memory back before the compilers start.
      program.clear();
      program.shrink_to_fit();
      if (!compile() || !link()) return false;
      return install(stamp);
    }();
  } catch (const std::exception& e) {
    ok = fail(std::string("The recompiler couldn't read the game's program: ") + e.what());
  } catch (...) {
    ok = fail("The setup stopped on an unexpected error. The details are in setup.log.");
  }
  finish(ok);
}

bool Setup::install(const Stamp& stamp) {
  std::error_code ec;
  // The old stamp goes first and the new one is written last, so if the setup dies in between
  // there is no matching stamp and the next start builds again.
  fs::remove(gameFolder / kStampFile, ec);
  // Copied beside the target and renamed over it, so the runtime never loads half a module.
  const fs::path target = gameFolder / rt::kModuleFile;
  const fs::path partial = gameFolder / (std::string(rt::kModuleFile) + ".partial");
  // Copied rather than moved because the work folder may be on another drive, which a rename can't
  // cross. The rename then stays within one folder.
  fs::copy_file(workFolder / rt::kModuleFile, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    // A separate code keeps the cleanup from overwriting the error reported in the message below.
    std::error_code ignored;
    fs::remove(partial, ignored);
    return fail(std::string("Couldn't put ") + rt::kModuleFile + " in the game's folder: " + ec.message() +
                ". Is the game still running?");
  }
  writeStamp(gameFolder / kStampFile, stamp);
  return true;
}

// Last act of the setup thread, for success, failure and cancel alike.
void Setup::finish(bool success) {
  if (!success && cancelRequested) log("cancelled");
  removeAll(workFolder);
  {
    std::lock_guard lock(statusMutex);
    state.running = false;
    state.done = success;
    if (success) {
      state.stepFraction = 1;
      state.progress = 1;
    } else if (cancelRequested) {
      // An error may have been recorded before the cancel request came in; the cancel wins.
      state.failed = false;
      state.cancelled = true;
    }
  }
  log(success ? "done" : "stopped");
  // Cleared last, after the final log line, because from here on start may join this thread and
  // empty the log for a new run.
  busy = false;
}

}  // namespace launcher
