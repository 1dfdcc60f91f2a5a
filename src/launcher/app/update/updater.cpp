#include "launcher/app/update/updater.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/https.h"
#include "platform/platform.h"

namespace launcher {
namespace {

constexpr std::size_t kFeedCap = 8 * 1024 * 1024;

// The built-in feed: the latest release of the project's repository, unless a test points
// the launcher at a feed of its own. An empty setting leaves no address.
std::string feedAddress() {
  if (const char* feed = platform::getEnv("ZPRX_UPDATE_FEED"); feed && *feed) return feed;
  const std::string host = ZPRX_UPDATE_HOST, owner = ZPRX_UPDATE_OWNER, repository = ZPRX_UPDATE_REPOSITORY;
  if (host.empty() || owner.empty() || repository.empty()) return {};
  return "https://" + host + "/repos/" + owner + "/" + repository + "/releases/latest";
}

// Reads the numbers of a version text one after the other, each followed by one separator
// character. A number that can't be read counts as 0, and so does every one after it;
// numbers beyond the 32-bit range saturate.
class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text(text) {}
  std::int64_t next() {
    if (failed) return 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t digits = pos;
    std::int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
      value = std::min<std::int64_t>(value * 10 + (text[pos] - '0'), std::int64_t{INT32_MAX} + 1);
    if (pos == digits) {
      failed = true;
      return 0;
    }
    ++pos;  // the separator, whatever it is
    return negative ? std::max<std::int64_t>(-value, INT32_MIN) : std::min<std::int64_t>(value, INT32_MAX);
  }

 private:
  std::string_view text;
  std::size_t pos = 0;
  bool failed = false;
};

// The scan of jsonString on the key in its quotes, the value left in the text.
std::string_view quotedValue(std::string_view text, std::string_view quotedKey, std::size_t& pos) {
  const std::size_t match = text.find(quotedKey, pos);
  const std::size_t colon = match == text.npos ? match : text.find(':', match);
  const std::size_t open = colon == text.npos ? colon : text.find('"', colon + 1);
  const std::size_t close = open == text.npos ? open : text.find('"', open + 1);
  if (close == text.npos) {
    pos = std::string::npos;
    return {};
  }
  pos = close + 1;
  return text.substr(open + 1, close - open - 1);
}

}  // namespace

std::string ownVersion() {
  const char* fake = platform::getEnv("ZPRX_FAKE_VERSION");
  return fake && *fake ? fake : "1.1.0";
}

bool fetch(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink, std::uint64_t* length,
           std::string& error) {
  const char* ca = platform::getEnv("ZPRX_UPDATE_CA");
  return platform::httpsGet(url, ca ? ca : "", sink, length, error);
}

std::string jsonString(const std::string& text, const std::string& key, std::size_t& pos) {
  return std::string(quotedValue(text, '"' + key + '"', pos));
}

FeedRelease readFeed(const std::string& body) {
  FeedRelease release;
  std::size_t pos = 0;
  release.tag = jsonString(body, "tag_name", pos);
  if (!release.tag.empty() && (release.tag[0] == 'v' || release.tag[0] == 'V')) release.tag.erase(0, 1);

  // The last archive of this platform that comes with its signature.
  const std::string_view suffix = platform::kReleaseArchiveSuffix;
  const std::string signatureSuffix = std::string(suffix) + ".sig";
  std::vector<std::string_view> archives;
  std::unordered_set<std::string_view> signatures;
  for (pos = 0;;) {
    const std::string_view url = quotedValue(body, "\"browser_download_url\"", pos);
    if (pos == std::string::npos) break;
    if (url.size() > suffix.size() && url.ends_with(suffix)) archives.push_back(url);
    else if (url.ends_with(signatureSuffix)) signatures.insert(url);
  }
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
    if (signatures.count(std::string(*it) + ".sig")) {
      release.archive = *it;
      break;
    }
  }
  return release;
}

void runCheck(Updater::Shared& shared, const std::string& version) {
  std::string body, error;
  const bool ok = fetch(
      feedAddress(),
      [&](const char* data, std::size_t size) {
        body.append(data, size);
        return body.size() < kFeedCap;
      },
      nullptr, error);
  if (!ok) {
    shared.set(UpdateState::Idle, error);
    return;
  }
  const FeedRelease release = readFeed(body);
  std::lock_guard lock(shared.mutex);
  shared.latest = release.tag;
  shared.assetUrl = release.archive;
  shared.signatureUrl = release.archive.empty() ? "" : release.archive + ".sig";
  shared.state = !release.archive.empty() && Updater::isNewer(release.tag, version) ? UpdateState::Available
                                                                                   : UpdateState::UpToDate;
}

void Updater::Shared::set(UpdateState newState, const std::string& newMessage, bool leftUnrestored) {
  std::lock_guard lock(mutex);
  state = newState;
  message = newMessage;
  unrestored = leftUnrestored;
}

Updater::Updater(std::shared_ptr<UpdateFiles> files) : shared(std::make_shared<Shared>()) {
  shared->files = std::move(files);
  shared->publicKey = updatePublicKey();
}

Updater::~Updater() {
  if (!thread.joinable()) return;
  bool installing;
  {
    std::lock_guard lock(shared->mutex);
    shared->leaving = true;
    installing = shared->state == UpdateState::Unpacking || shared->state == UpdateState::Installing;
  }
  // Once unpacking began the install runs to Done or Failed, so the programs are never left
  // half replaced; a check or a download ends with the process (the next start removes it).
  if (installing) thread.join();
  else thread.detach();
}

void Updater::setPublicKey(const std::string& hex) { shared->publicKey = hex; }
void Updater::setLogFile(const std::filesystem::path& file) { shared->logFile = file; }

void Updater::check(const std::string& version) {
  if (thread.joinable()) return;
  if (shared->publicKey.empty()) {
    setState(UpdateState::Idle, "this build takes no updates");
    return;
  }
  setState(UpdateState::Checking, "");
  thread = std::thread([s = shared, version] { runCheck(*s, version); });
}

Updater::Status Updater::status() const {
  std::lock_guard lock(shared->mutex);
  return {shared->state, shared->latest, shared->message, shared->done, shared->total, shared->unrestored};
}

void Updater::setState(UpdateState state, const std::string& message) { shared->set(state, message); }

void Updater::install(const std::filesystem::path& programFolder) {
  if (thread.joinable()) thread.join();
  {
    std::lock_guard lock(shared->mutex);
    if (shared->assetUrl.empty()) return;
    shared->state = UpdateState::Downloading;
    shared->message.clear();
    shared->done = shared->total = 0;
  }
  thread = std::thread([s = shared, programFolder] { runInstall(*s, programFolder); });
}

bool Updater::isNewer(const std::string& candidate, const std::string& current) {
  VersionReader a(candidate), b(current);
  for (int i = 0; i < 3; ++i) {
    const std::int64_t x = a.next(), y = b.next();
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace launcher
