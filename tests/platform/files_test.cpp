// Atomic file replacement: the new bytes or the old file, never a mix, and no temporary left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "common/read_file.h"

namespace {

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("zprx_files_" + std::to_string(platform::currentProcessId()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "a.ini";
  ASSERT_TRUE(platform::writeFileAtomic(file.string(), std::string(10000, 'x')));
  // Much shorter than the first write, so any old bytes left behind would show up after the new
  // line.
  ASSERT_TRUE(platform::writeFileAtomic(file.string(), "key=1\n"));
  EXPECT_EQ(readFileText(file), "key=1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.ini.tmp"));
  // Empty contents are a valid write and leave an empty file, not a missing one.
  ASSERT_TRUE(platform::writeFileAtomic(file.string(), ""));
  EXPECT_EQ(readFileText(file), "");
  std::filesystem::remove_all(dir);
}

TEST(WriteFileAtomic, MissingFolderFailsAndKeepsNothing) {
  EXPECT_FALSE(platform::writeFileAtomic("/nonexistent-zprx-folder/a.ini", "x"));
}

}  // namespace

namespace {

// The program name is always quoted, other arguments only when empty or holding a space or quote.
// Backslashes double only before a quote, the closing one included: two backslashes and a quote
// become five and a quote, while the one in a\b c stays single.
TEST(WindowsCommandLine, QuotesAsTheSystemParserReadsBack) {
  struct Case { std::vector<std::string> argv; std::string line; } cases[] = {
      {{"C:\\Games\\tools\\llvm\\clang.exe"}, "\"C:\\Games\\tools\\llvm\\clang.exe\""},
      {{"clang.exe", "-c", "gen\\dol_00.cpp"}, "\"clang.exe\" -c gen\\dol_00.cpp"},
      {{"zprx.exe", "--iso", "C:\\My Games\\disc.iso"}, "\"zprx.exe\" --iso \"C:\\My Games\\disc.iso\""},
      {{"p", ""}, "\"p\" \"\""},
      {{"p", "say \"hi\""}, "\"p\" \"say \\\"hi\\\"\""},
      {{"p", "C:\\dir with space\\"}, "\"p\" \"C:\\dir with space\\\\\""},
      {{"p", "a\\\\\"b"}, "\"p\" \"a\\\\\\\\\\\"b\""},
      {{"p", "a\\b c"}, "\"p\" \"a\\b c\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::windowsCommandLine(c.argv), c.line);
  // No length limit: a long path stays whole.
  const std::string longPath(40000, 'x');
  // The 4 are the quoted p, three characters, and the space after it; the long argument needs no
  // quotes.
  EXPECT_EQ(platform::windowsCommandLine({"p", longPath}).size(), 4 + longPath.size());
}

}  // namespace
