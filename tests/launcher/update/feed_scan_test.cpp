// The feed scan, the version comparison and the version string.
#include <gtest/gtest.h>

#include <climits>

#include "launcher/app/update/updater.h"
#include "platform/platform.h"

namespace {

using launcher::jsonString;

// The position is both input and output: each call searches from it and leaves it behind the value
// found, so a loop can walk through all values of one key. The second key also shows that a space
// before the colon is accepted.
TEST(JsonString, SuccessivePositionsGiveSuccessiveValues) {
  const std::string text = R"({"u": "a", "x": 1, "u" : "b", "u":"c\"d"})";
  std::size_t pos = 0;
  EXPECT_EQ(jsonString(text, "u", pos), "a");
  EXPECT_EQ(jsonString(text, "u", pos), "b");
  EXPECT_EQ(jsonString(text, "u", pos), "c\\");  // escapes are not decoded: the value ends at the next quote
  // The search now stands behind the escaped quote, in the rest of the third value. No further key
  // follows, so the next call finds nothing.
  EXPECT_NE(pos, std::string::npos);
  EXPECT_EQ(jsonString(text, "u", pos), "");
  EXPECT_EQ(pos, std::string::npos);
  EXPECT_EQ(jsonString(text, "u", pos), "");  // stays not found
  EXPECT_EQ(pos, std::string::npos);
}

TEST(JsonString, Table) {
  struct Row {
    const char* text;
    const char* key;
    const char* value;
    // Tells an empty value from no value: both return empty text, and only the position differs,
    // being npos when nothing was found.
    bool found;
  } rows[] = {
      {R"({"tag_name": "v1.2.0"})", "tag_name", "v1.2.0", true},
      {R"({"tag_name"})", "tag_name", "", false},                          // no colon after the key
      {R"(["tag_name", "x"] )", "tag_name", "", false},                    // a colon nowhere after it
      {R"({"tag_name": null, "name": "n"})", "tag_name", "name", true},    // not a string: the next quoted text
      {R"({"tag_name": 12})", "tag_name", "", false},                      // nothing quoted after the colon
      {R"({"tag_name": "open)", "tag_name", "", false},                    // no closing quote
      {R"({"tag": "a"})", "tag_name", "", false},
      {R"({"tag_name": ""})", "tag_name", "", true},
  };
  for (const Row& r : rows) {
    std::size_t pos = 0;
    EXPECT_EQ(jsonString(r.text, r.key, pos), r.value) << r.text;
    EXPECT_EQ(pos != std::string::npos, r.found) << r.text;
  }
}

// Three numbers are compared from left to right as numbers, so 1.10.0 is newer than 1.9.9 although
// it sorts before it as text. Missing numbers count as 0, which makes 1.1 equal to 1.1.0, and text
// after a number, such as "-beta", is ignored.
TEST(IsNewer, Table) {
  struct Row {
    const char* candidate;
    const char* current;
    // False covers equal versions as well as older ones, so pairs that must be equal appear in
    // both orders or beside a row that differs by one step.
    bool newer;
  } rows[] = {
      {"1.10.0", "1.9.9", true},       {"1.9.9", "1.10.0", false},
      {"1.1", "1.1.0", false},         {"1.1.0", "1.1", false},
      {"2.0.0-beta", "2.0.0", false},  {"2.0.0", "2.0.0-beta", false},
      {"1.1.1", "1.1.0", true},        {"2", "1.1.0", true},
      {"garbage", "0.0.0", false},     {"0.0.1", "garbage", true},  // unreadable text is 0
      {"1.x.5", "1.0.0", false},       {"1.x.5", "0.9.0", true},    // numbers after an unreadable one are 0
      {" 1. 2", "1.1.9", true},        {"-1.0.0", "0.0.0", false},
      {"999999999999.0.0", "2147483647.0.0", false},               // twelve digits saturate
      {"999999999999.0.1", "2147483647.0.0", true},
      {"999999999999.0.0", "2147483646.9.9", true},
      {"1.1.0.9", "1.1.0", false},                                 // only three numbers count
      {"", "", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(launcher::Updater::isNewer(r.candidate, r.current), r.newer) << r.candidate << " vs " << r.current;
}

// An archive counts only if its address is longer than the suffix and the same address with ".sig"
// is listed too. With a and b both signed, b wins as the later one; with b unsigned, the choice
// stays with a.
TEST(ReadFeed, ChoosesTheLastSignedArchiveOfThisPlatform) {
  const std::string s = platform::kReleaseArchiveSuffix;
  const auto feed = [](const std::string& tag, std::initializer_list<std::string> urls) {
    std::string body = "{\"tag_name\": \"" + tag + "\", \"assets\": [";
    // The comma after the last entry is not strict JSON, but the scan only looks for keys and
    // quoted values and does not mind it.
    for (const std::string& u : urls) body += "{\"browser_download_url\": \"" + u + "\"},";
    return body + "]}";
  };
  struct Row {
    // The tag is expected without its first v or V, and only one is removed: "vv3" becomes "v3".
    std::string body, tag, archive;
  } rows[] = {
      {feed("v1.2.0", {"https://h/a" + s, "https://h/a" + s + ".sig"}), "1.2.0", "https://h/a" + s},
      {feed("V2", {}), "2", ""},
      {feed("vv3", {}), "v3", ""},
      {feed("1.0", {"https://h/a-windows-x64.zip", "https://h/a-windows-x64.zip.sig"}), "1.0", ""},
      {feed("1", {"https://h/a" + s, "https://h/a" + s + ".sig", "https://h/b" + s, "https://h/b" + s + ".sig"}), "1",
       "https://h/b" + s},
      {feed("1", {"https://h/a" + s, "https://h/a" + s + ".sig", "https://h/b" + s}), "1", "https://h/a" + s},
      {feed("1", {s, s + ".sig"}), "1", ""},                      // the suffix alone
      {feed("1", {"x" + s, "x" + s + ".sig"}), "1", "x" + s},     // one character more is enough
      {feed("1", {"https://h/a" + s}), "1", ""},                  // no signature
      {"{\"assets\": []}", "", ""},
  };
  for (const Row& r : rows) {
    const launcher::FeedRelease release = launcher::readFeed(r.body);
    EXPECT_EQ(release.tag, r.tag) << r.body;
    EXPECT_EQ(release.archive, r.archive) << r.body;
  }
}

TEST(OwnVersion, FakeVersionReplacesItWhenNotEmpty) {
  // An empty value counts as not set, so the built-in version is returned.
  platform::setEnv("ZPRX_FAKE_VERSION", "");
  EXPECT_EQ(launcher::ownVersion(), "1.1.0");
  platform::setEnv("ZPRX_FAKE_VERSION", "0.0.1");
  EXPECT_EQ(launcher::ownVersion(), "0.0.1");
}

}  // namespace
