/*
 * Checks how a file name given by a mod becomes a path on the host, in two stages. mapModPath
 * translates the name alone: the emulated C:\ZPRX folder, save names, and game files that a mod or
 * the disc supplies. confinedModPath then decides whether the mod may read or change the result,
 * and needs setPathRoots to have run in the test's folder. Tests that touch files run in a working
 * folder of their own, so relative names such as mods/a resolve there. Large tables hold the cases
 * that depend on the name alone, and single tests cover those that need particular files or links.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_folder.h"
#include "modhost/win/paths.h"
#include "platform/platform.h"
#include "runtime_standin.h"

namespace {

namespace fs = std::filesystem;
using modhost_test::countLogged;

// A player's working folder, made the current folder for the test.
struct WorkingFolder : testing::Test {
    // Members are set up in this order: root needs base, and before must take the old current
    // folder ahead of the constructor body, which changes it.
    zprxtest::TemporaryFolder base{"modhost_paths"};
    fs::path root = base / "work";
    // With root /t/work this is /t/work_outside: a check that compares text without the following
    // slash would take it for a part of root.
    fs::path outside = root.string() + "_outside";   // shares the root's name as a prefix
    fs::path before = fs::current_path();
    WorkingFolder() {
        fs::create_directories(root);
        fs::current_path(root);
    }
    // Runs before the members are destroyed, so the process has left the folder by the time base
    // goes.
    ~WorkingFolder() override { fs::current_path(before); }
    static void file(const fs::path& path, const std::string& text = "x") {
        // A bare name such as "launcher.ini" has an empty parent, and there is no folder to make
        // for it.
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next step looks at it.
        std::ofstream(path) << text;
    }
    // A link to a folder; false where the system makes none (the Windows build's library).
    static bool linkFolder(const fs::path& target, const fs::path& link) {
        std::error_code ec;
        fs::create_directory_symlink(target, link, ec);
        return !ec;
    }
};

struct NameCase {
    const char* name;
    const char* mapped;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of NameCase; without
// it a case would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ModPathNames : public WorkingFolder, public testing::WithParamInterface<NameCase> {};

TEST_P(ModPathNames, MapToTheirHostPath) { EXPECT_EQ(mh::mapModPath(GetParam().name), GetParam().mapped); }

// The emulated root counts only as a whole part, so C:\ZPRXdata keeps its drive. The root itself
// gives "." but "./" gives an empty name. Save folders match by their beginning, which takes in
// SAVEDATA2. A.prs stays under resource/gd_PC because no mod or disc file exists here. A part of
// three dots is kept, although ending dots are dropped elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Table, ModPathNames,
    testing::Values(NameCase{"C:\\ZPRX\\config.ini", "config.ini"}, NameCase{"C:\\ZPRX", "."}, NameCase{"C:\\ZPRX\\", "."},
                    NameCase{"c:/zprx", "."}, NameCase{"C:\\ZPRXdata\\a", "C:/ZPRXdata/a"},
                    NameCase{".\\.\\data\\a.bin", "data/a.bin"}, NameCase{"./", ""}, NameCase{"D:\\data\\a.bin", "D:/data/a.bin"},
                    NameCase{"..\\a.bin", "../a.bin"}, NameCase{"Resource\\gd_PC\\SAVEDATA\\slot.bin", "saves/pc/SAVEDATA/slot.bin"},
                    NameCase{"resource/gd_PC/SAVEDATA2/a", "saves/pc/SAVEDATA2/a"},
                    NameCase{"C:\\ZPRX\\resource\\gd_PC\\PRS\\A.prs", "resource/gd_PC/PRS/A.prs"},
                    NameCase{"resource/gd_PC/", "resource/gd_PC/"}, NameCase{"/abs/x", "/abs/x"},
                    // Windows drops the dots and blanks that end a part.
                    NameCase{"mods\\a.\\b. .", "mods/a/b"}, NameCase{"C:\\ZPRX. \\config.ini ", "config.ini"},
                    NameCase{"Resource.\\gd_PC \\SAVEDATA.\\slot.bin", "saves/pc/SAVEDATA/slot.bin"},
                    NameCase{".\\..\\a", "../a"}, NameCase{"a\\...\\b", "a/.../b"}));

TEST_F(WorkingFolder, ASaveNameMakesTheSaveFolderEvenWhenNothingIsOpened) {
    // The result is dropped on purpose: the folder is made by the mapping itself, so a mod can
    // create its first save there.
    mh::mapModPath("Resource\\gd_PC\\SAVEDATA\\slot.bin");
    EXPECT_TRUE(fs::is_directory("saves/pc/SAVEDATA"));
}

TEST_F(WorkingFolder, AGameFileComesFromAnExplicitReplacementThenTheLastModThenTheDisc) {
    const char* name = "C:\\ZPRX\\resource\\gd_PC\\PRS\\A.prs";
    // With no candidate on disk the name just loses its emulated root.
    EXPECT_EQ(mh::mapModPath(name), "resource/gd_PC/PRS/A.prs");
    file("orig/disc/PRS/A.prs");
    EXPECT_EQ(mh::mapModPath(name), "orig/disc/PRS/A.prs");
    file("mods/a/gd_PC/PRS/A.prs");
    file("mods/b/gd_PC/PRS/A.prs");
    fs::create_directories("mods/b/gd_PC/PRS/B.prs");   // a folder is no replacement
    file("orig/disc/PRS/B.prs");
    // Searched from the front, so the mod loaded last has to stand first.
    mh::g_replacementDirs = {"mods/b/gd_PC", "mods/a/gd_PC"};   // b was loaded last
    EXPECT_EQ(mh::mapModPath(name), "mods/b/gd_PC/PRS/A.prs");
    // mods/b has only a folder of that name and mods/a has nothing, so the search falls through to
    // the disc.
    EXPECT_EQ(mh::mapModPath("resource/gd_PC/PRS/B.prs"), "orig/disc/PRS/B.prs");
    // An explicit replacement wins even though missing.prs doesn't exist: it is not checked. The
    // key is normalised, so case, the kind of slash and a leading slash make no difference.
    mh::addFileReplacement("resource\\gd_PC\\PRS\\a.prs", "mods/c/missing.prs");
    EXPECT_EQ(mh::mapModPath(name), "mods/c/missing.prs");
    // An empty target removes the replacement, and the mods' folders count again.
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
    // The pattern *.* becomes *, since on Windows it also matches names without a dot.
    EXPECT_EQ(mh::splitFindPattern("data\\*.*"), Split("data", "*"));
    EXPECT_EQ(mh::splitFindPattern("a/b\\c?.bin"), Split("a/b", "c?.bin"));
    EXPECT_EQ(mh::splitFindPattern("*.txt"), Split(".", "*.txt"));
    // A slash at the front gives an empty folder, unlike a pattern without any slash, which gives
    // ".".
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

// The pattern must cover the whole name, ignoring case. In "*a" on "banana" the star has to grow
// past the first two a's to reach the last. "?" needs exactly one character and "[" is an ordinary
// one. The last case has many stars and no b to find: a matcher that retried every star in turn
// would practically never finish.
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
    // Runs after the WorkingFolder constructor, so these relative names land in the new folder.
    // Files are placed both inside and outside the areas open to changes.
    void SetUp() override {
        file("launcher.ini");
        file("zprx.log");
        file("saves/card.raw");
        file("orig/disc/PRS/A.prs");
        file("mods/a/data.txt");
        fs::create_directories(outside);
        linked = linkFolder(outside, "mods/a/escape");
        // Each case has its own working folder, so the roots are set again, with the tree already
        // in place.
        mh::setPathRoots("mods");
    }
    bool linked = false;
};

TEST_P(ModPathConfinement, OnlyTheAllowedFoldersAreReached) {
    const ConfineCase& c = GetParam();
    // Without the link, "escape" would be just a missing name below mods/a, and the case would
    // test nothing about leaving the folder.
    if (!linked && std::string(c.name).find("escape") != std::string::npos) GTEST_SKIP() << "no links here";
    const auto path = mh::confinedModPath(c.name, c.use);
    EXPECT_EQ(path.has_value(), c.allowed) << c.name << (path ? " gave " + *path : "");
    // A refusal has to log exactly one line, and an allowed name none, so a mod's author can see
    // why a call failed.
    EXPECT_EQ(countLogged("may not"), c.allowed ? 0 : 1) << c.name;
    if (path) {
        // An absolute result keeps its meaning if the current folder changes later.
        EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
    }
}

// The ".." parts are resolved before the check: resource/gd_PC/../../x is x in the working folder
// and may be read, one more ".." leaves it. Changes are allowed below mods, the save folder and
// temp, but not to mods itself. Device names are refused in any folder, also with an extension
// (NUL.txt), as are names with a stream after a colon.
INSTANTIATE_TEST_SUITE_P(
    Table, ModPathConfinement,
    testing::Values(ConfineCase{"C:\\ZPRX\\launcher.ini", kRead, true}, ConfineCase{"C:\\ZPRX\\launcher.ini", kChange, false},
                    ConfineCase{"zprx.log", kChange, false}, ConfineCase{"saves\\card.raw", kRead, true},
                    ConfineCase{"saves\\card.raw", kChange, false}, ConfineCase{"mods\\a\\out.txt", kChange, true},
                    ConfineCase{"MODS\\A\\out.txt", kChange, true}, ConfineCase{"c:\\zprx\\Mods\\a\\out.txt", kChange, true},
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
                    ConfineCase{"orig\\disc\\PRS\\new.prs", kChange, false},
                    // A part that Windows would end otherwise than it reads: checked as Windows names it.
                    ConfineCase{"orig\\disc.\\PRS\\new.prs", kChange, false}, ConfineCase{"mods.\\a\\out.txt", kChange, true},
                    ConfineCase{"zprx.log.", kChange, false}, ConfineCase{"mods\\a\\NUL. ", kChange, false},
                    ConfineCase{"mods\\.. ", kChange, false}, ConfineCase{"mods\\a\\...\\..\\..\\x", kChange, false},
                    ConfineCase{"mods\\ \\x", kChange, false}));

// Found by the confinement where the file system keeps case, by the file system itself where
// it ignores case.
TEST_F(WorkingFolder, AMissingNameIsFoundWhateverItsCase) {
    file("mods/a/Data/Level.BIN");
    mh::setPathRoots("mods");
    const auto found = mh::confinedModPath("MODS\\A\\data\\level.bin", kRead);
    ASSERT_TRUE(found);
    // Compares the files and not the spelling, because a system that ignores case may hand back
    // the name as it was asked for.
    EXPECT_TRUE(fs::equivalent(*found, "mods/a/Data/Level.BIN")) << *found;
    // A new file in a folder found by case keeps its own name.
    const auto created = mh::confinedModPath("mods\\A\\DATA\\new.txt", kChange);
    ASSERT_TRUE(created);
    EXPECT_TRUE(fs::equivalent(fs::path(*created).parent_path(), "mods/a/Data")) << *created;
    EXPECT_EQ(fs::path(*created).filename(), "new.txt");
    // There the second file below would be the same file as Level.BIN, so two candidates can't
    // exist.
    if (platform::kNamesIgnoreCase) return;
    file("mods/a/Data/level.bin");   // two candidates: neither is taken
    // LEVEL.bin fits both files and equals neither, so the path keeps the spelling asked for and
    // names no existing file.
    EXPECT_EQ(mh::confinedModPath("mods\\a\\Data\\LEVEL.bin", kRead), (fs::current_path() / "mods/a/Data/LEVEL.bin").string());
}

// What a name with a part ending in a dot or a blank reaches is the item Windows names by it.
TEST_F(WorkingFolder, APartEndingInADotOrABlankNamesThePartWithout) {
    file("mods/a/data.txt");
    mh::setPathRoots("mods");
    // Both endings go: "a. " loses a blank and a dot, "data.txt." a dot, and the path reaches the
    // existing file instead of a new one beside it.
    const auto path = mh::confinedModPath("mods\\a. \\data.txt.", kChange);
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::equivalent(*path, "mods/a/data.txt")) << *path;
}

// A replacement file is the host's path, which may be absolute (on Windows with its drive).
TEST_F(WorkingFolder, AReplacementAtAnAbsoluteHostPathIsReached) {
    file("mods/a/B.prs");
    mh::setPathRoots("mods");
    const fs::path target = fs::current_path() / "mods" / "a" / "B.prs";
    // Registered without resource\gd_PC and asked for with it below; both normalise to the same
    // key.
    mh::addFileReplacement("PRS\\B.prs", target.string());
    const auto path = mh::confinedModPath("resource\\gd_PC\\PRS\\B.prs", kRead);
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::equivalent(*path, target)) << *path;
    // The replacements belong to the process and not to the fixture, so this one is taken out
    // again for later tests.
    mh::addFileReplacement("PRS\\B.prs", "");
}

TEST_F(WorkingFolder, AModFolderThatIsALinkIsItsOwnRoot) {
    fs::create_directories(outside);
    fs::create_directories("mods");
    if (!linkFolder(outside, "mods/linked")) GTEST_SKIP() << "no links here";
    mh::setPathRoots("mods");
    // The link leads to a folder outside mods, so the name is refused as long as only mods is a
    // root.
    EXPECT_FALSE(mh::confinedModPath("mods\\linked\\save.dat", kChange));
    // Registers the mod's own folder as a further root; the same name is then allowed, though
    // save.dat doesn't exist yet.
    mh::addModFolderRoot("mods/linked");
    EXPECT_TRUE(mh::confinedModPath("mods\\linked\\save.dat", kChange));
}

}  // namespace
