// Files updated in place: an existing file opens without being truncated, a missing one is
// told apart from one that cannot be opened, creation never replaces a file, and writes at
// offsets land where they are asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "common/read_file.h"

namespace {

namespace fs = std::filesystem;

TEST(UpdateFile, OpensCreatesReadsAndWritesInPlace) {
  const fs::path dir = fs::temp_directory_path() / ("zprx_update_" + std::to_string(platform::currentProcessId()));
  fs::remove_all(dir);
  platform::createFolders((dir / "a" / "b").string());
  ASSERT_TRUE(fs::is_directory(dir / "a" / "b"));
  const fs::path file = dir / "a" / "card.raw";

  platform::UpdateFile* f = nullptr;
  EXPECT_EQ(platform::openFileForUpdate(file.string(), f), platform::UpdateOpen::Missing);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(platform::openFileForUpdate((dir / "a" / "b").string(), f), platform::UpdateOpen::Refused);

  std::ofstream(file, std::ios::binary) << "0123456789";
  EXPECT_EQ(platform::createFileForUpdate(file.string()), nullptr);   // never over an existing file
  EXPECT_EQ(readFileText(file), "0123456789");

  ASSERT_EQ(platform::openFileForUpdate(file.string(), f), platform::UpdateOpen::Opened);
  EXPECT_EQ(readFileText(file), "0123456789");   // opening truncates nothing
  char buf[8] = {};
  EXPECT_EQ(platform::readFileAt(f, 6, buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_TRUE(platform::writeFileAtDurably(f, 2, "ab", 2));
  EXPECT_TRUE(platform::writeFileAtDurably(f, 12, "z", 1));
  platform::closeUpdateFile(f);
  EXPECT_EQ(readFileText(file), std::string("01ab456789\0\0z", 13));

  std::vector<std::uint8_t> prefix;
  ASSERT_TRUE(platform::readFilePrefix(file.string(), 4, prefix));
  EXPECT_EQ(std::string(prefix.begin(), prefix.end()), "01ab");
  EXPECT_FALSE(platform::readFilePrefix((dir / "none").string(), 4, prefix));

  platform::UpdateFile* created = platform::createFileForUpdate((dir / "new.raw").string());
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(platform::writeFileAtDurably(created, 0, "x", 1));
  platform::closeUpdateFile(created);
  EXPECT_EQ(readFileText(dir / "new.raw"), "x");
  fs::remove_all(dir);
}

}  // namespace
