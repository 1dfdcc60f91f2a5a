// The install of a downloaded release over the programs in the program folder P, its
// rollback, and the clean-up at start-up.
#include <algorithm>
#include <fstream>
#include <optional>

#include "launcher/app/update/updater.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

constexpr std::uint64_t kDownloadCap = std::uint64_t{1} << 30;
constexpr std::size_t kSignatureCap = 4096;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string cantWriteIn(const fs::path& folder) {
  return "can't write in " + utf8(folder) + " (choose a folder of your own, not Program Files)";
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// One file the install replaced: where it is, and where its old version went (empty when
// there was none). A folder the install made is a file without an old version.
struct Handled {
  fs::path file, backup;
};

// The handled files, noted in P/update before each change and marked finished at the end, so
// the next start can undo an install that was cut off. Each entry is the byte lengths of the
// two paths on a line, then the paths themselves and a line break.
class Journal {
 public:
  static fs::path path(const fs::path& programFolder) { return programFolder / "update" / "handled.txt"; }

  bool create(const fs::path& programFolder) {
    out.open(path(programFolder), std::ios::binary | std::ios::trunc);
    return bool(out);
  }
  bool add(const Handled& entry) {
    const std::string file = utf8(entry.file), backup = utf8(entry.backup);
    out << file.size() << ' ' << backup.size() << '\n' << file << backup << '\n';
    return bool(out.flush());
  }
  void finish() { out << "finished\n" << std::flush; }

  // The entries of an install that did not finish; nothing when there was none.
  static std::vector<Handled> readUnfinished(const fs::path& programFolder) {
    std::ifstream in(path(programFolder), std::ios::binary);
    std::vector<Handled> entries;
    std::string line;
    while (std::getline(in, line)) {
      if (line == "finished") return {};
      std::size_t fileSize = 0, backupSize = 0;
      if (std::sscanf(line.c_str(), "%zu %zu", &fileSize, &backupSize) != 2) break;
      std::string paths(fileSize + backupSize, '\0');
      if (!in.read(paths.data(), static_cast<std::streamsize>(paths.size())) || in.get() != '\n') break;  // torn
      const auto asPath = [](std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); };
      entries.push_back({asPath(std::string_view(paths).substr(0, fileSize)),
                         asPath(std::string_view(paths).substr(fileSize))});
    }
    return entries;
  }

 private:
  std::ofstream out;
};

struct NotRestored {
  fs::path file, backup;
  std::string error;
};

// Undoes the handled files from the last to the first: a new file is removed (a new folder
// only when empty), an old version renamed back over its file (never removed first, so a
// failure leaves a file in place).
std::vector<NotRestored> rollBack(const std::vector<Handled>& handled, UpdateFiles& files) {
  std::vector<NotRestored> failures;
  for (auto it = handled.rbegin(); it != handled.rend(); ++it) {
    std::string error;
    if (it->backup.empty()) files.remove(it->file);
    else if (!files.rename(it->backup, it->file, error)) failures.push_back({it->file, it->backup, error});
  }
  return failures;
}

// Notes what a rollback could not restore in setup.log; the message names the files.
std::string reportNotRestored(const std::vector<NotRestored>& failures, const fs::path& logFile) {
  if (failures.empty()) return {};
  std::ofstream log(logFile, std::ios::app);
  std::string names;
  for (const NotRestored& f : failures) {
    log << "update: couldn't restore " << utf8(f.file) << " from its backup " << utf8(f.backup) << ": " << f.error
        << '\n';
    names += (names.empty() ? "" : ", ") + utf8(f.file.filename());
  }
  return "; couldn't restore " + names + " (their old versions are named in setup.log)";
}

// The folder of the unpacked release: the one top folder, or the unpacked folder itself when
// it holds none. Two top folders are not a release.
std::optional<fs::path> releaseRoot(const fs::path& unpacked) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::directory) folders.push_back(it->path());
  if (ec || folders.size() > 1) return std::nullopt;
  return folders.empty() ? unpacked : folders[0];
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool isRelease(const fs::path& root) {
  return isRegularFile(root / platform::kLauncherProgram) && isRegularFile(root / platform::kRuntimeProgram);
}

// The release's plain files relative to its root, links and other kinds left out.
std::optional<std::vector<fs::path>> releaseFiles(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
    fs::path rel = it->path().lexically_relative(root);
    if (rel.empty() || rel.has_root_path() || std::find(rel.begin(), rel.end(), "..") != rel.end()) return std::nullopt;
    files.push_back(std::move(rel));
  }
  if (ec) return std::nullopt;
  return files;
}

// A backup's file name: the name with its ".old" or ".old.old<digits>" ending cut; empty
// when the name has neither.
std::string backedUpName(const std::string& name) {
  const std::size_t last = name.rfind(".old");
  if (last == std::string::npos || last == 0) return {};
  const std::string_view digits = std::string_view(name).substr(last + 4);
  if (digits.empty()) return name.substr(0, last);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || last < 5 ||
      name.compare(last - 4, 4, ".old") != 0)
    return {};
  return name.substr(0, last - 4);
}

// In one folder: every file whose extension begins with ".old" goes, but a backup whose file
// is missing is put back.
void removeBackups(const fs::path& folder, UpdateFiles& files) {
  std::error_code ec;
  std::vector<fs::path> backups;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::regular && utf8(it->path().extension()).starts_with(".old"))
      backups.push_back(it->path());
  std::sort(backups.begin(), backups.end());
  for (const fs::path& backup : backups) {
    const std::string name = backedUpName(utf8(backup.filename()));
    const fs::path file = folder / std::u8string(name.begin(), name.end());
    std::string error;
    if (!name.empty() && !present(file)) files.rename(backup, file, error);  // a failure leaves it for later
    else files.remove(backup);
  }
}

// The install from the first change in P on: each file's old version moved aside, the new
// one copied in; any failure restores every handled file.
void replaceFiles(Updater::Shared& shared, const fs::path& programFolder, const fs::path& root,
                  const std::vector<fs::path>& release) {
  UpdateFiles& files = *shared.files;
  Journal journal;
  std::vector<Handled> handled;
  const auto fail = [&](const std::string& message) {
    const std::vector<NotRestored> failures = rollBack(handled, files);
    if (failures.empty()) journal.finish();  // else the next start tries the rollback again
    shared.set(UpdateState::Failed, message + reportNotRestored(failures, shared.logFile), !failures.empty());
  };
  if (!journal.create(programFolder)) return shared.set(UpdateState::Failed, cantWriteIn(programFolder));
  for (const fs::path& rel : release) {
    const fs::path source = root / rel, file = programFolder / rel;
    const std::string name = utf8(file.filename());
    // Folders the release brings count as new files, so a rollback removes them (when empty).
    std::vector<fs::path> folders;
    for (fs::path folder = file.parent_path(); folder != programFolder && !present(folder); folder = folder.parent_path())
      folders.push_back(folder);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      if (!journal.add({*it, {}})) return fail(cantWriteIn(programFolder));
      handled.push_back({*it, {}});
    }
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    fs::path backup;
    if (present(file)) {
      backup = fs::path(file) += ".old";
      files.remove(backup);
      if (present(backup)) backup = fs::path(file) += ".old.old" + std::to_string(platform::steadyNowNs());
    }
    if (!journal.add({file, backup})) return fail(cantWriteIn(programFolder));
    std::string error;
    if (!backup.empty() && !files.rename(file, backup, error)) return fail("couldn't replace " + name + ": " + error);
    handled.push_back({file, backup});
    if (!files.copy(source, file, error)) return fail("couldn't write " + name + ": " + error);
  }
  journal.finish();
  shared.set(UpdateState::Done, "");
}

// Downloads the archive to P/update/release.zip and its signature into memory; false after
// reporting the failure.
bool download(Updater::Shared& shared, const fs::path& archive, std::string& signature) {
  std::string assetUrl, signatureUrl;
  {
    std::lock_guard lock(shared.mutex);
    assetUrl = shared.assetUrl;
    signatureUrl = shared.signatureUrl;
  }
  std::string error;
  const auto failed = [&](const std::string& why) {
    shared.set(UpdateState::Failed, "the download failed: " + why);
    return false;
  };
  const auto keep = [&](const char* data, std::size_t size) {
    signature.append(data, size);
    return signature.size() <= kSignatureCap;
  };
  if (!fetch(signatureUrl, keep, nullptr, error)) return failed(error);

  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  std::uint64_t length = 0, written = 0;
  const auto save = [&](const char* data, std::size_t size) {
    if (length > kDownloadCap || size > kDownloadCap - written) return false;
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) return false;
    written += size;
    std::lock_guard lock(shared.mutex);
    shared.done = written;
    shared.total = std::max(shared.total, length);
    return true;
  };
  const bool fetched = out && fetch(assetUrl, save, &length, error);
  out.close();
  if (!out) return failed("couldn't save it");
  if (!fetched) return failed(error);
  return true;
}

}  // namespace

bool UpdateFiles::rename(const fs::path& from, const fs::path& to, std::string& error) {
  return platform::renameFile(from.string(), to.string(), error);
}

bool UpdateFiles::copy(const fs::path& from, const fs::path& to, std::string& error) {
  return platform::copyFile(from.string(), to.string(), error);
}

void UpdateFiles::remove(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

void runInstall(Updater::Shared& shared, const fs::path& programFolder) {
  const fs::path work = programFolder / "update", archive = work / "release.zip", unpacked = work / "unpacked";
  std::error_code ec;
  fs::remove_all(work, ec);
  ec.clear();
  fs::create_directories(unpacked, ec);
  if (ec) return shared.set(UpdateState::Failed, cantWriteIn(programFolder));

  std::string signature;
  if (!download(shared, archive, signature)) return;
  // Nothing that the project's key did not sign is unpacked, let alone run.
  if (!signatureMatches(archive, signature, shared.publicKey))
    return shared.set(UpdateState::Failed, "the download failed: its signature doesn't match");
  {
    std::lock_guard lock(shared.mutex);
    if (shared.leaving) return;  // the launcher is closing; the next start removes the download
    shared.state = UpdateState::Unpacking;
    shared.message.clear();
  }
  if (!platform::unpackArchive(archive.string(), unpacked.string(), (work / "unpack.log").string()))
    return shared.set(UpdateState::Failed, "couldn't unpack the download");
  const std::optional<fs::path> root = releaseRoot(unpacked);
  if (!root || !isRelease(*root))
    return shared.set(UpdateState::Failed, "the download isn't a release of this program");
  const std::optional<std::vector<fs::path>> release = releaseFiles(*root);
  if (!release) return shared.set(UpdateState::Failed, "couldn't unpack the download");
  // A folder in P where the release has a file can't be moved aside and back like a file.
  for (const fs::path& rel : *release) {
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(programFolder / rel, ignored)))
      return shared.set(UpdateState::Failed, "couldn't replace " + utf8(rel.filename()) + ": it is a folder");
  }
  shared.set(UpdateState::Installing, "");
  replaceFiles(shared, programFolder, *root, *release);
}

void Updater::cleanLeftovers(const fs::path& programFolder) {
  // An install cut off in the middle is undone first. Entries whose backup is not there were
  // either restored already or never moved aside.
  std::vector<Handled> handled = Journal::readUnfinished(programFolder);
  std::erase_if(handled, [](const Handled& h) { return !h.backup.empty() && !present(h.backup); });
  if (!reportNotRestored(rollBack(handled, *shared->files), shared->logFile).empty())
    return;  // the backups and the list stay for the next start to try again
  for (const fs::path& folder : {programFolder, programFolder / "tools", programFolder / "tools" / "llvm"})
    removeBackups(folder, *shared->files);
  std::error_code ignored;
  fs::remove_all(programFolder / "update", ignored);
}

}  // namespace launcher
