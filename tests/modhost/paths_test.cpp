#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_folder.h"
#include "modhost/win/paths.h"
#include "runtime_standin.h"

namespace {

namespace fs = std::filesystem;
using modhost_test::countLogged;

// A player's working folder, made the current folder for the test.
struct WorkingFolder : testing::Test {
    zprxtest::TemporaryFolder base{"modhost_paths"};
    fs::path root = base / "work";
    fs::path outside = root.string() + "_outside";   // shares the root's name as a prefix
    fs::path before = fs::current_path();
    WorkingFolder() {
        fs::create_directories(root);
        fs::current_path(root);
    }
    ~WorkingFolder() override { fs::current_path(before); }
    static void file(const fs::path& path, const std::string& text = "x") {
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

struct NameCase {
    const char* name;
    const char* mapped;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ModPathNames : public WorkingFolder, public testing::WithParamInterface<NameCase> {};

TEST_P(ModPathNames, MapToTheirHostPath) { EXPECT_EQ(mh::mapModPath(GetParam().name), GetParam().mapped); }

INSTANTIATE_TEST_SUITE_P(
    Table, ModPathNames,
    testing::Values(NameCase{"C:\\ZPRX\\config.ini", "config.ini"}, NameCase{"C:\\ZPRX", "."}, NameCase{"C:\\ZPRX\\", "."},
                    NameCase{"c:/zprx", "."}, NameCase{"C:\\ZPRXdata\\a", "C:/ZPRXdata/a"},
                    NameCase{".\\.\\data\\a.bin", "data/a.bin"}, NameCase{"./", ""}, NameCase{"D:\\data\\a.bin", "D:/data/a.bin"},
                    NameCase{"..\\a.bin", "../a.bin"}, NameCase{"Resource\\gd_PC\\SAVEDATA\\slot.bin", "saves/pc/SAVEDATA/slot.bin"},
                    NameCase{"resource/gd_PC/SAVEDATA2/a", "saves/pc/SAVEDATA2/a"},
                    NameCase{"C:\\ZPRX\\resource\\gd_PC\\PRS\\A.prs", "resource/gd_PC/PRS/A.prs"},
                    NameCase{"resource/gd_PC/", "resource/gd_PC/"}, NameCase{"/abs/x", "/abs/x"}));

TEST_F(WorkingFolder, ASaveNameMakesTheSaveFolderEvenWhenNothingIsOpened) {
    mh::mapModPath("Resource\\gd_PC\\SAVEDATA\\slot.bin");
    EXPECT_TRUE(fs::is_directory("saves/pc/SAVEDATA"));
}

TEST_F(WorkingFolder, AGameFileComesFromAnExplicitReplacementThenTheLastModThenTheDisc) {
    const char* name = "C:\\ZPRX\\resource\\gd_PC\\PRS\\A.prs";
    EXPECT_EQ(mh::mapModPath(name), "resource/gd_PC/PRS/A.prs");
    file("orig/disc/PRS/A.prs");
    EXPECT_EQ(mh::mapModPath(name), "orig/disc/PRS/A.prs");
    file("mods/a/gd_PC/PRS/A.prs");
    file("mods/b/gd_PC/PRS/A.prs");
    fs::create_directories("mods/b/gd_PC/PRS/B.prs");   // a folder is no replacement
    file("orig/disc/PRS/B.prs");
    mh::g_replacementDirs = {"mods/b/gd_PC", "mods/a/gd_PC"};   // b was loaded last
    EXPECT_EQ(mh::mapModPath(name), "mods/b/gd_PC/PRS/A.prs");
    EXPECT_EQ(mh::mapModPath("resource/gd_PC/PRS/B.prs"), "orig/disc/PRS/B.prs");
    mh::addFileReplacement("resource\\gd_PC\\PRS\\a.prs", "mods/c/missing.prs");
    EXPECT_EQ(mh::mapModPath(name), "mods/c/missing.prs");
    mh::addFileReplacement("\\Resource\\gd_PC\\prs\\A.PRS", "");
    EXPECT_EQ(mh::mapModPath(name), "mods/b/gd_PC/PRS/A.prs");
    EXPECT_EQ(mh::normalizeGamePath("\\Resource\\gd_PC\\PRS\\A.prs"), mh::normalizeGamePath("prs/a.prs"));
}

struct FullCase {
    const char* name;
    const char* win32;
    const char* crt;
};

TEST(ModPaths, EmulatedAbsoluteNames) {
    for (const FullCase& c : {FullCase{"a/b.txt", "C:\\ZPRX\\a\\b.txt", "C:\\ZPRX\\a\\b.txt"},
                              FullCase{"/a/b.txt", "C:/a/b.txt", "C:\\ZPRX\\\\a\\b.txt"}, FullCase{"D:x", "D:x", "D:x"},
                              FullCase{"", "C:\\ZPRX\\", "C:\\ZPRX\\"}, FullCase{"\\a", "C:\\a", "C:\\ZPRX\\\\a"}}) {
        EXPECT_EQ(mh::fullPathName(c.name), c.win32) << c.name;
        EXPECT_EQ(mh::crtFullPath(c.name), c.crt) << c.name;
    }
}

TEST(ModPaths, SearchPatternsSplitAtTheirLastSlash) {
    using Split = std::pair<std::string, std::string>;
    EXPECT_EQ(mh::splitFindPattern("data\\*.*"), Split("data", "*"));
    EXPECT_EQ(mh::splitFindPattern("a/b\\c?.bin"), Split("a/b", "c?.bin"));
    EXPECT_EQ(mh::splitFindPattern("*.txt"), Split(".", "*.txt"));
    EXPECT_EQ(mh::splitFindPattern("\\x"), Split("", "x"));
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.pattern << " on " << c.name; }

class ModPathWildcards : public testing::TestWithParam<MatchCase> {};

TEST_P(ModPathWildcards, Match) {
    EXPECT_EQ(mh::wildcardMatch(GetParam().pattern, GetParam().name), GetParam().matches) << GetParam().pattern << " " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModPathWildcards,
    testing::Values(MatchCase{"*", ".", true}, MatchCase{"*", "..", true}, MatchCase{"*", "", true},
                    MatchCase{"*.TXT", "notes.txt", true}, MatchCase{"*.txt", "notes.txt.bak", false},
                    MatchCase{"?", ".", true}, MatchCase{"?", "..", false}, MatchCase{"?", "", false},
                    MatchCase{"a*", "", false}, MatchCase{"a*b*c", "aXbYc", true}, MatchCase{"a*b*c", "abc", true},
                    MatchCase{"a*b*c", "abcd", false}, MatchCase{"a**c", "ac", true}, MatchCase{"A?C", "abc", true},
                    MatchCase{"*a", "banana", true}, MatchCase{"ab", "a", false}, MatchCase{"[", "[", true},
                    MatchCase{"*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

struct ConfineCase {
    const char* name;
    mh::PathUse use;
    bool allowed;
};

constexpr auto kRead = mh::PathUse::Read, kChange = mh::PathUse::Change;

void PrintTo(const ConfineCase& c, std::ostream* out) { *out << (c.use == kRead ? "read " : "change ") << c.name; }

class ModPathConfinement : public WorkingFolder, public testing::WithParamInterface<ConfineCase> {
protected:
    void SetUp() override {
        file("launcher.ini");
        file("zprx.log");
        file("saves/card.raw");
        file("orig/disc/PRS/A.prs");
        file("mods/a/data.txt");
        fs::create_directories(outside);
        fs::create_directory_symlink(outside, "mods/a/escape");
        mh::setPathRoots("mods");
    }
};

TEST_P(ModPathConfinement, OnlyTheAllowedFoldersAreReached) {
    const ConfineCase& c = GetParam();
    const auto path = mh::confinedModPath(c.name, c.use);
    EXPECT_EQ(path.has_value(), c.allowed) << c.name << (path ? " gave " + *path : "");
    EXPECT_EQ(countLogged("may not"), c.allowed ? 0 : 1) << c.name;
    if (path) {
        EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModPathConfinement,
    testing::Values(ConfineCase{"C:\\ZPRX\\launcher.ini", kRead, true}, ConfineCase{"C:\\ZPRX\\launcher.ini", kChange, false},
                    ConfineCase{"zprx.log", kChange, false}, ConfineCase{"saves\\card.raw", kRead, true},
                    ConfineCase{"saves\\card.raw", kChange, false}, ConfineCase{"mods\\a\\out.txt", kChange, true},
                    ConfineCase{"Resource\\gd_PC\\SAVEDATA\\slot.bin", kChange, true},
                    ConfineCase{"C:\\ZPRX\\temp\\x.tmp", kChange, true}, ConfineCase{"resource\\gd_PC\\PRS\\A.prs", kRead, true},
                    ConfineCase{"resource\\gd_PC\\PRS\\A.prs", kChange, false}, ConfineCase{"..\\outside.txt", kRead, false},
                    ConfineCase{"resource/gd_PC/../../x", kRead, true}, ConfineCase{"resource/gd_PC/../../../x", kRead, false},
                    ConfineCase{"mods\\a\\..\\..\\..\\x", kRead, false},
                    ConfineCase{"/etc/passwd", kRead, false}, ConfineCase{"C:\\Windows\\win.ini", kRead, false},
                    ConfineCase{"D:\\data\\a.bin", kRead, false}, ConfineCase{"\\\\server\\share\\f", kRead, false},
                    ConfineCase{"\\\\.\\PhysicalDrive0", kRead, false}, ConfineCase{"CON", kChange, false},
                    ConfineCase{"mods\\a\\NUL.txt", kChange, false}, ConfineCase{"com1", kRead, false},
                    ConfineCase{"mods\\a\\data.txt:stream", kChange, false}, ConfineCase{"mods\\a\\escape\\f", kRead, false},
                    ConfineCase{"mods", kRead, true}, ConfineCase{"mods", kChange, false}, ConfineCase{"", kChange, false},
                    ConfineCase{"orig\\disc\\PRS\\new.prs", kChange, false}));

TEST_F(WorkingFolder, AMissingNameIsFoundWhateverItsCase) {
    file("mods/a/Data/Level.BIN");
    mh::setPathRoots("mods");
    EXPECT_EQ(mh::confinedModPath("MODS\\A\\data\\level.bin", kRead), (fs::current_path() / "mods/a/Data/Level.BIN").string());
    // A new file in a folder found by case keeps its own name.
    EXPECT_EQ(mh::confinedModPath("mods\\A\\DATA\\new.txt", kChange), (fs::current_path() / "mods/a/Data/new.txt").string());
    file("mods/a/Data/level.bin");   // two candidates: neither is taken
    EXPECT_EQ(mh::confinedModPath("mods\\a\\Data\\LEVEL.bin", kRead), (fs::current_path() / "mods/a/Data/LEVEL.bin").string());
}

TEST_F(WorkingFolder, AModFolderThatIsALinkIsItsOwnRoot) {
    fs::create_directories(outside);
    fs::create_directories("mods");
    fs::create_directory_symlink(outside, "mods/linked");
    mh::setPathRoots("mods");
    EXPECT_FALSE(mh::confinedModPath("mods\\linked\\save.dat", kChange));
    mh::addModFolderRoot("mods/linked");
    EXPECT_TRUE(mh::confinedModPath("mods\\linked\\save.dat", kChange));
}

}  // namespace
