#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/https.h"

namespace platform {
namespace {

constexpr const char* kUserAgent = "ZPRXRecompiled-Launcher";
constexpr const char* kAccept = "Accept: application/vnd.github+json, application/octet-stream, */*";

struct Transfer {
  CURL* curl = nullptr;
  const std::function<bool(const char*, std::size_t)>* sink = nullptr;
  std::uint64_t* length = nullptr;
  std::optional<std::uint64_t> contentLength;  // of the answer whose headers came last
  bool bodyStarted = false;
  bool refused = false;                          // the final answer was not a 200
  bool stopped = false;                          // the sink said no
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::uint64_t saturatedDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// Every answer on the way (redirects included) starts with its status line, so the length
// kept is always that of the answer being received.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) t.contentLength.reset();
  else if (startsWithNoCase(line, "content-length:")) t.contentLength = saturatedDecimal(line.substr(15));
  return size * count;
}

long answerStatus(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The body of the final answer begins: anything but a 200 ends the transfer before the sink
// sees a byte of it.
bool beginBody(Transfer& t) {
  t.bodyStarted = true;
  if (answerStatus(t.curl) != 200) {
    t.refused = true;
    return false;
  }
  if (t.contentLength && t.length) *t.length = *t.contentLength;
  return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.bodyStarted && !beginBody(t)) return 0;
  if (!(*t.sink)(data, size * count)) {
    t.stopped = true;
    return 0;
  }
  return size * count;
}

bool isHttpsAddress(const std::string& url) {
  CURLU* u = curl_url();
  char* scheme = nullptr;
  const bool ok = u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
  curl_free(scheme);
  curl_url_cleanup(u);
  return ok;
}

std::string numbered(const char* phrase, CURLcode code) {
  return std::string(phrase) + " (" + std::to_string(static_cast<int>(code)) + ")";
}

// curl's result in the launcher's words, with curl's code as the number.
std::string failureText(CURL* curl, CURLcode code, bool bodyStarted) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return "a bad address";
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_NOT_BUILT_IN:
      return numbered("no internet access", code);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return numbered("couldn't reach the server", code);
    // The secured request could not be made: the certificate, the TLS handshake, or a
    // redirect to anything but https.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return numbered("couldn't ask the server", code);
    default:
      break;
  }
  if (bodyStarted) return numbered("the download broke off", code);
  curl_off_t connected = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  if (code == CURLE_OPERATION_TIMEDOUT && connected == 0) return numbered("couldn't reach the server", code);
  return numbered("no answer from the server", code);
}

}  // namespace

bool httpsGet(const std::string& url, const std::string& extraCaFile,
              const std::function<bool(const char*, std::size_t)>& sink, std::uint64_t* length, std::string& error) {
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!isHttpsAddress(url)) {
    error = "a bad address";
    return false;
  }
  Transfer t;
  t.curl = curl_easy_init();
  if (!t.curl) {
    error = numbered("no internet access", CURLE_FAILED_INIT);
    return false;
  }
  t.sink = &sink;
  t.length = length;
  curl_slist* headers = curl_slist_append(nullptr, kAccept);
  CURL* c = t.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Beside the system's certificate folder, which stays in use.
  if (!extraCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, extraCaFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // A complete answer without a body still has its status checked and its length passed on.
  if (code == CURLE_OK && !t.bodyStarted) beginBody(t);
  bool ok = false;
  if (t.refused) error = "the server answered " + std::to_string(answerStatus(c));
  else if (t.stopped) error = "stopped";
  else if (code != CURLE_OK) error = failureText(c, code, t.bodyStarted);
  else ok = true;
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return ok;
}

}  // namespace platform
