// The https client against the loopback server.
#include "update_fixture.h"

namespace {

using namespace update_test;

// Every test starts its own server and makes fetch trust that server's certificate through
// ZPRX_UPDATE_CA. The variable belongs to the process, so SetUp sets it again for each test, even
// after one that replaced it.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override { platform::setEnv("ZPRX_UPDATE_CA", server.caFile().c_str()); }

  // The body, or the error text after "error: ".
  std::string get(const std::string& url, std::uint64_t* length = nullptr) {
    // Folds success and failure into one string, so a table row can expect either. On failure the
    // bytes already received are dropped: /cut yields only its error text.
    std::string body, error;
    const bool ok = launcher::fetch(
        url, [&](const char* d, std::size_t n) { return body.append(d, n), true; }, length, error);
    return ok ? body : "error: " + error;
  }

  FeedServer server;
};

TEST_F(Fetch, ErrorsTable) {
  struct Row {
    std::string url, result;
  } rows[] = {
      {server.url("/missing"), "error: the server answered 404"},
      {"https://127.0.0.1:1/feed", "error: couldn't reach the server (7)"},
      // A label longer than 63 characters: the resolver refuses it without asking any server.
      {"https://" + std::string(64, 'a') + ".invalid/feed", "error: couldn't reach the server (6)"},
      {"", "error: a bad address"},
      {"https://", "error: a bad address"},
      {"no address at all", "error: a bad address"},
      {"ftp://127.0.0.1/x", "error: a bad address"},
      {"http" + server.url("/chunked").substr(5), "error: a bad address"},   // http:// to the same server
      {server.url("/redirect-http/chunked"), "error: couldn't ask the server (1)"},
      {server.url("/loop"), "error: couldn't ask the server (47)"},
      {server.url("/cut"), "error: the download broke off (18)"},
      {server.url("/redirect-https/chunked"), "hello chunked"},
  };
  for (const Row& r : rows) EXPECT_EQ(get(r.url), r.result) << r.url;
}

TEST_F(Fetch, UntrustedCertificateIsRefused) {
  platform::setEnv("ZPRX_UPDATE_CA", "");
  EXPECT_EQ(get(server.url("/chunked")), "error: couldn't ask the server (60)");
}

TEST_F(Fetch, LengthComesFromContentLengthOnly) {
  // A marker value: the chunked answer carries no length, so fetch must leave it untouched.
  std::uint64_t length = 12345;
  EXPECT_EQ(get(server.url("/chunked"), &length), "hello chunked");
  EXPECT_EQ(length, 12345u);
  writeBytes(server.files() / "f", "abc");
  EXPECT_EQ(get(server.url("/redirect-https/files/f"), &length), "abc");  // the final answer's, not the redirect's
  EXPECT_EQ(length, 3u);
}

TEST_F(Fetch, LengthBeyondSixtyFourBitsSaturates) {
  std::uint64_t length = 0;
  EXPECT_EQ(get(server.url("/huge-length"), &length), "yyy");
  EXPECT_EQ(length, UINT64_MAX);
}

TEST_F(Fetch, SinkThatSaysNoStops) {
  std::string error;
  // The sink returns 1 < 2 on its first call and 2 < 2 on its second, so the second refuses. A
  // count of exactly 2 also shows that no call follows the refusal.
  int calls = 0;
  EXPECT_FALSE(launcher::fetch(server.url("/big"), [&](const char*, std::size_t) { return ++calls < 2; }, nullptr, error));
  EXPECT_EQ(error, "stopped");
  EXPECT_EQ(calls, 2);
}

TEST_F(Fetch, SendsItsNameAndAcceptHeader) {
  EXPECT_EQ(get(server.url("/headers")),
            "User-Agent: ZPRXRecompiled-Launcher\nAccept: application/vnd.github+json, application/octet-stream, */*\n");
}

}  // namespace
