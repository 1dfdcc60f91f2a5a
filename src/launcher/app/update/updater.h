// The launcher's self-update: the check of the release feed and the install of a newer
// release over the programs in the program folder, each on a thread of its own, reporting
// through one status under a mutex.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

enum class UpdateState : std::int32_t {
  Idle = 0,
  Checking = 1,
  UpToDate = 2,
  Available = 3,
  Downloading = 4,
  Unpacking = 5,
  Installing = 6,
  Done = 7,
  Failed = 8,
};

// The launcher's own version: "1.1.0", or ZPRX_FAKE_VERSION when that is set and not empty.
std::string ownVersion();

// The public key releases are signed with (64 hexadecimal digits), a setting of the program's
// build; empty in a build that takes no updates.
const char* updatePublicKey();

// One GET over https (platform::httpsGet) with the certificate in ZPRX_UPDATE_CA trusted as well.
bool fetch(const std::string& url, const std::function<bool(const char* data, std::size_t size)>& sink,
           std::uint64_t* length, std::string& error);

// The next value of the key in a JSON text from pos on, by plain text search: the quoted text
// after the first colon after "key". pos moves past it; std::string::npos when there is none.
std::string jsonString(const std::string& text, const std::string& key, std::size_t& pos);

// What the release feed offers: the tag without one leading "v" or "V", and the last archive
// of this platform (an address longer than the archive suffix that ends in it) that the
// release also carries a signature for (the address + ".sig"); empty when there is none.
struct FeedRelease {
  std::string tag, archive;
};
FeedRelease readFeed(const std::string& body);

// The file operations of an install, replaceable so tests can make them fail.
struct UpdateFiles {
  virtual ~UpdateFiles() = default;
  // Each false with the system's text for the error.
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
  virtual bool copy(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
  virtual void remove(const std::filesystem::path& file);
};

class Updater {
 public:
  struct Status {
    UpdateState state = UpdateState::Idle;
    std::string latest;   // the release's tag without one leading "v" or "V"
    std::string message;  // the reason of the last failure
    std::uint64_t done = 0, total = 0;
    bool unrestored = false;  // the failed install left files it could not restore
  };

  // Checks releases against the build's key (updatePublicKey).
  explicit Updater(std::shared_ptr<UpdateFiles> files = std::make_shared<UpdateFiles>());
  // Waits for an install that began unpacking; lets any other thread go on to the end of
  // the process.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Set before the first check: another key releases must be signed with, and setup.log in
  // the working folder, where an install notes the files it could not restore.
  void setPublicKey(const std::string& hex);
  void setLogFile(const std::filesystem::path& file);

  // Starts the check of the release feed unless a thread is held (even a finished one).
  void check(const std::string& ownVersion);
  Status status() const;
  void setState(UpdateState state, const std::string& message);
  // Waits for the held thread; then, when the check found a release, starts its install.
  void install(const std::filesystem::path& programFolder);
  // At start-up: rolls back an install that was cut off, puts back backups whose file is
  // missing, removes the other backups and the download folder.
  void cleanLeftovers(const std::filesystem::path& programFolder);

  // Version texts compared as three numbers.
  static bool isNewer(const std::string& candidate, const std::string& current);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared;  // also held by the running thread
  std::thread thread;
};

// What the threads and the owner share: guarded by mutex but for the settings, which are
// fixed before a thread starts.
struct Updater::Shared {
  std::mutex mutex;
  UpdateState state = UpdateState::Idle;
  std::string latest, message;
  std::uint64_t done = 0, total = 0;
  bool unrestored = false;
  std::string assetUrl;      // the chosen archive; empty when the release has none for this platform
  std::string signatureUrl;  // its signature, assetUrl + ".sig"
  bool leaving = false;      // the owner is gone: an install that has not begun unpacking stops
  std::string publicKey;
  std::filesystem::path logFile;
  std::shared_ptr<UpdateFiles> files;

  void set(UpdateState newState, const std::string& newMessage, bool leftUnrestored = false);
};

// The update-only mode, once the check has started: waits for it, prints "latest VERSION:
// newer, installing" or "...: nothing to do" (a failed check's reason also goes to standard
// error), installs a newer release and prints "installed " or "failed: " with the message.
// Returns 1 when the install failed, else 0.
int runUpdateOnly(Updater& updater, const std::filesystem::path& programFolder);

// The thread bodies.
void runCheck(Updater::Shared& shared, const std::string& ownVersion);
void runInstall(Updater::Shared& shared, const std::filesystem::path& programFolder);
// True when the 64 signature bytes are the key's Ed25519 signature of the file.
bool signatureMatches(const std::filesystem::path& file, const std::string& signature, const std::string& publicKeyHex);

}  // namespace launcher
