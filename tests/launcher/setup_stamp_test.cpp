// The setup stamp beside the module, the decision whether a build is needed, and where the
// shipped tools and the work folder are.
#include <gtest/gtest.h>


#include "launcher/setup/embedded_files.h"
#include "launcher/setup/setup.h"
#include "platform/platform.h"
#include "setup_fixture.h"
#include "common/read_file.h"
#include "runtime/abi.h"

namespace {


// Pins the exact text of the file, so a change in key order or the closing line end fails here
// even if the reader still copes with it. The negative time shows that this field is signed,
// unlike the size.
TEST(SetupStamp, WrittenAndReadBack) {
  zprxtest::TempFolder dir;
  launcher::Setup::Stamp s{"1.1.0/abi1", "/games/disc.iso", "0123456789abcdef0123456789abcdef01234567", 1459978240, -1234};
  launcher::Setup::writeStamp(dir / "zprx_game.txt", s);
  EXPECT_EQ(readFileText(dir / "zprx_game.txt"),
            "version=1.1.0/abi1\ndisc=/games/disc.iso\nsize=1459978240\ntime=-1234\n"
            "sha1=0123456789abcdef0123456789abcdef01234567\n");
  const launcher::Setup::Stamp r = launcher::Setup::readStamp(dir / "zprx_game.txt");
  EXPECT_EQ(r.version, s.version);
  EXPECT_EQ(r.disc, s.disc);
  EXPECT_EQ(r.sha1, s.sha1);
  EXPECT_EQ(r.size, s.size);
  EXPECT_EQ(r.time, s.time);
}

// Each line is split at its first equals sign, so "sha1=ab=cd" gives "ab=cd", and the CR before
// the line end is dropped. Lines without a sign and unknown keys are passed over. A number is read
// as far as its digits go: "12x" gives 12 and "z" gives 0.
TEST(SetupStamp, ReadingToleratesOrderExtraLinesAndBadNumbers) {
  zprxtest::TempFolder dir;
  zprxtest::writeFile(dir / "a.txt", "sha1=ab=cd\r\n\nnoequals\nextra=1\nsize=12x\ntime=z\ndisc=d=e\nversion=v\n");
  const launcher::Setup::Stamp r = launcher::Setup::readStamp(dir / "a.txt");
  EXPECT_EQ(r.version, "v");
  EXPECT_EQ(r.disc, "d=e");
  EXPECT_EQ(r.sha1, "ab=cd");
  EXPECT_EQ(r.size, 12u);
  EXPECT_EQ(r.time, 0);
  // A missing file is no error: it reads as an empty stamp.
  const launcher::Setup::Stamp missing = launcher::Setup::readStamp(dir / "none.txt");
  EXPECT_EQ(missing.version, "");
  EXPECT_EQ(missing.size, 0u);
}

TEST(SetupStamp, CurrentStampOfAMissingDisc) {
  const launcher::Setup::Stamp s = launcher::Setup::currentStamp("/nonexistent/disc.iso");
  // The stamp names the module interface's version, and a module built for x86-64 level 3
  // says so, so another processor builds again.
  const std::string version = "1.1.0/abi" + std::to_string(rt::kGameAbi);
  EXPECT_EQ(s.version, __builtin_cpu_supports("x86-64-v3") ? version + "/x86-64-v3" : version);
  // A disc that can't be read gets the largest size and the smallest time, so its stamp can't be
  // mistaken for the zero size of a stamp that was never written.
  EXPECT_EQ(s.size, ~std::uint64_t{0});
  EXPECT_EQ(s.time, INT64_MIN);
  EXPECT_EQ(s.sha1, "");
}

// Goes from nothing to a finished build and then changes one thing at a time. A build is needed
// until both the module and a matching stamp exist.
TEST(SetupStamp, NeedsBuildComparesPathSizeAndTime) {
  zprxtest::TempFolder dir;
  const auto disc = dir / "disc.iso";
  zprxtest::writeFile(disc, "image");
  EXPECT_TRUE(launcher::Setup::needsBuild(dir.path(), disc));  // no module
  zprxtest::writeFile(dir / "zprx_game.so", "module");
  EXPECT_TRUE(launcher::Setup::needsBuild(dir.path(), disc));  // no stamp
  launcher::Setup::Stamp s = launcher::Setup::currentStamp(disc);
  s.sha1 = "whatever";  // not compared
  launcher::Setup::writeStamp(dir / "zprx_game.txt", s);
  EXPECT_FALSE(launcher::Setup::needsBuild(dir.path(), disc));
  // Renaming keeps the size and the time, so only the path differs from the stamp.
  std::filesystem::rename(disc, dir / "moved.iso");
  EXPECT_TRUE(launcher::Setup::needsBuild(dir.path(), dir / "moved.iso"));
  // The disc is back at the stamped path but now has 13 bytes instead of 5. The size alone settles
  // it, even where the file time is too coarse to change.
  zprxtest::writeFile(disc, "image, longer");
  EXPECT_TRUE(launcher::Setup::needsBuild(dir.path(), disc));
}

// A folder counts only when it holds both clang and ld.lld. The game's own folder comes first,
// then llvm beside the game folder, and when neither counts the answer is the game's own path.
TEST(SetupStamp, ToolsFolderIsTheGamesOwnOrBesideItsParent) {
  zprxtest::TempFolder dir;
  const auto game = dir / "game";
  std::filesystem::create_directories(game);
  EXPECT_EQ(launcher::Setup::toolsDir(game), game / "tools" / "llvm");  // neither holds the tools
  for (const char* tool : {"clang", "ld.lld"}) zprxtest::writeFile(dir / "llvm" / tool, "");
  EXPECT_EQ(launcher::Setup::toolsDir(game), dir / "llvm");
  // The parent path of "game/" is "game" itself, so without special care the search would look
  // inside the game folder instead of beside it.
  EXPECT_EQ(launcher::Setup::toolsDir(game.string() + "/"), dir / "llvm");  // a trailing separator
  zprxtest::writeFile(game / "tools" / "llvm" / "clang", "");
  EXPECT_EQ(launcher::Setup::toolsDir(game), dir / "llvm");  // the own folder lacks the linker
  zprxtest::writeFile(game / "tools" / "llvm" / "ld.lld", "");
  EXPECT_EQ(launcher::Setup::toolsDir(game), game / "tools" / "llvm");
}

TEST(SetupStamp, WorkFolderFollowsTheUserDataFolder) {
  const char* saved = platform::getEnv("XDG_DATA_HOME");
  // The values are copied before the first setEnv, because a pointer into the environment may not
  // outlive a change to it.
  const std::string keep = saved ? saved : "";
  const char* home = platform::getEnv("HOME");
  const std::string keepHome = home ? home : "";
  platform::setEnv("XDG_DATA_HOME", "/data");
  EXPECT_EQ(launcher::Setup::workFolderFor("/games/z"), std::filesystem::path("/data/ZPRXRecompiled/build"));
  // An empty or relative setting never makes a path relative to the current folder.
  platform::setEnv("XDG_DATA_HOME", "");
  // HOME has to be empty too, or the answer would come from there and not from the game folder.
  platform::setEnv("HOME", "");
  EXPECT_EQ(launcher::Setup::workFolderFor("/games/z"), std::filesystem::path("/games/z/setup_work"));
  platform::setEnv("XDG_DATA_HOME", "relative");
  EXPECT_EQ(launcher::Setup::workFolderFor("/games/z"), std::filesystem::path("/games/z/setup_work"));
  // XDG_DATA_HOME is still "relative" here, so this shows it being passed over in favour of HOME.
  platform::setEnv("HOME", "/home/p");
  EXPECT_EQ(launcher::Setup::workFolderFor("/games/z"), std::filesystem::path("/home/p/.local/share/ZPRXRecompiled/build"));
  // A variable that was not set before is removed, not left empty, so later tests in this process
  // find the environment as it was.
  saved ? platform::setEnv("XDG_DATA_HOME", keep.c_str()) : platform::unsetEnv("XDG_DATA_HOME");
  home ? platform::setEnv("HOME", keepHome.c_str()) : platform::unsetEnv("HOME");
}

TEST(EmbeddedFiles, CarryTheRepositorysFilesByteForByte) {
  EXPECT_EQ(launcher::kEmbeddedFilesCount, 7u);
  EXPECT_EQ(launcher::embeddedText("glue.cpp"), readFileText(ZPRX_SOURCE_DIR "/src/runtime/module/glue.cpp"));
  EXPECT_EQ(launcher::embeddedText("include/runtime/ctx.h"), readFileText(ZPRX_SOURCE_DIR "/include/runtime/ctx.h"));
  EXPECT_EQ(launcher::embeddedText("include/runtime/host_cpu.h"), readFileText(ZPRX_SOURCE_DIR "/include/runtime/host_cpu.h"));
  const std::string names = launcher::embeddedText("names.txt");
  // A search from the end limited to position 0 matches only at the start, so this checks the
  // heading line.
  EXPECT_EQ(names.rfind("# address name library unit tier", 0), 0u);
  EXPECT_NE(names.find("\r\n"), std::string::npos);  // carried with its CR LF line ends
  EXPECT_EQ(launcher::embeddedText("patchpoints.txt"), readFileText(ZPRX_SOURCE_DIR "/src/launcher/setup/data/patchpoints.txt"));
  // Names match exactly: another case, a leading "./", a shortened path or a lacking extension
  // finds nothing, and the answer is then empty text.
  for (const char* other : {"Glue.cpp", "./glue.cpp", "runtime/ctx.h", "", "names"})
    EXPECT_EQ(launcher::embeddedText(other), "") << other;
}

}  // namespace
