/*
 * Calls the C runtime's file functions by name with arguments in guest memory, then checks the
 * return value, errno, the record filled in and the real files on disk. Names go in through
 * guestBytes or guestUnits, and records are guest blocks read back at fixed byte offsets. A
 * failure of -1 appears as 0xFFFFFFFF because results are compared as unsigned. errno keeps its
 * value between calls, so several tests clear it before checking the next failure. The last test
 * runs a compiled mod that uses the same functions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "crt_guest.h"
#include "game_folder.h"
#include "modhost/win/crt_files.h"
#include "modhost/win/text.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;
using mh::s32;
namespace fs = std::filesystem;

// Adds an empty folder named list, which the search test fills and the status test reads as a
// directory.
class CrtFiles : public GameFolder {
protected:
    void SetUp() override {
        GameFolder::SetUp();
        std::filesystem::create_directories("list");
    }
};

// A whole number of seconds, so it survives conversion to the records' time fields without
// rounding.
constexpr auto kKnownTime = std::chrono::sys_seconds{std::chrono::seconds{1700000000}};

void setTime(const std::string& path) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(kKnownTime));
}

// A folder's own last write, in seconds since 1970: Windows lets no folder time be set here.
u32 timeOf(const std::string& path) {
    // The file clock may count from another epoch, so the time is converted to the system clock
    // before the fraction of a second is cut off.
    const auto time = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return static_cast<u32>(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// The name follows 20 bytes of fields: attributes at 0, three times at 4, 8 and 12, and the size
// at 16. With 260 bytes of name the record takes 280.
std::string findName(u32 record) { return guest().readString(record + 20, 260); }

TEST_F(CrtFiles, SearchesListTheFolderOnceWithTheirOwnHandles) {
    file("list/a.txt", "abc");
    file("list/b.txt", "de");
    setTime("list/a.txt");
    const u32 folderTime = timeOf("list");
    const u32 record = mh::host().alloc(280), pattern = guestBytes("list\\*.*");
    // Read before the search, so the expected handle does not depend on how many searches ran
    // earlier.
    const s32 first = mh::g_nextCrtFind;
    const s32 handle = static_cast<s32>(crt("_findfirst32", {pattern, record}));
    EXPECT_EQ(handle, first);
    EXPECT_EQ(findName(record), ".");
    EXPECT_EQ(guest().rd32(record), 0x10u);
    for (u32 k = 4; k <= 12; k += 4) EXPECT_EQ(guest().rd32(record + k), folderTime);   // the folder's own time
    EXPECT_EQ(crt("_findnext32", {static_cast<u32>(handle), record}), 0u);
    EXPECT_EQ(findName(record), "..");
    file("list/late.txt", "x");   // not seen: the listing was taken at the start
    // A set, because the order in which the two files are listed is not part of the check.
    std::set<std::string> names;
    while (crt("_findnext32", {static_cast<u32>(handle), record}) == 0) {
        names.insert(findName(record));
        if (findName(record) == "a.txt") {
            // 0x20 is the archive attribute of an ordinary file; the folder entries above carry
            // 0x10, the directory attribute.
            EXPECT_EQ(guest().rd32(record), 0x20u);
            EXPECT_EQ(guest().rd32(record + 16), 3u);
            EXPECT_EQ(guest().rd32(record + 12), 1700000000u);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
    // Running out of entries sets errno to 2, ENOENT, and the Windows last error to 18,
    // ERROR_NO_MORE_FILES.
    EXPECT_EQ(errnoValue(), 2u);
    EXPECT_EQ(mh::lastError(cpu()), 18u);
    EXPECT_EQ(crt("_findclose", {static_cast<u32>(handle)}), 0u);
    EXPECT_EQ(crt("_findclose", {static_cast<u32>(handle)}), 0xFFFFFFFFu);

    // errno is still 2 from the end of the listing, so without this reset the next check would
    // prove nothing.
    setErrnoValue(0);
    EXPECT_EQ(crt("_findfirst32", {guestBytes("missing\\*.*"), record}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 2u);
    EXPECT_EQ(crt("_findfirst32", {guestBytes("list\\*.none"), record}), 0xFFFFFFFFu);
    // The wide record has the same 20 bytes of fields, then 260 two-byte units: 20 + 520 = 540.
    const u32 wide = mh::host().alloc(540);
    EXPECT_EQ(static_cast<s32>(crt("_wfindfirst32", {guestUnits(u"list/b*"), wide})), first + 1);   // failures used no handle
    EXPECT_EQ(mh::readGuestWide(wide + 20, 260), u"b.txt");
    EXPECT_EQ(crt("_findnext32", {12345, record}), 0xFFFFFFFFu);
}

TEST_F(CrtFiles, StatusRecordsCarryTheItemsOwnTime) {
    file("three.bin", "123");
    setTime("three.bin");
    const u32 record = mh::host().alloc(56);
    EXPECT_EQ(crt("_stat64", {guestBytes("three.bin"), record}), 0u);
    // 0x81B6 is octal 100666: a regular file, readable and writable. The folder below gives
    // 0x41FF, octal 40777.
    EXPECT_EQ(guest().rd16(record + 6), 0x81B6u);
    EXPECT_EQ(guest().rd16(record + 8), 1u);
    EXPECT_EQ(guest().rd64(record + 24), 3u);
    for (u32 k = 32; k <= 48; k += 8) EXPECT_EQ(guest().rd64(record + k), 1700000000u);
    EXPECT_EQ(crt("_wstat64", {guestUnits(u"list"), record}), 0u);
    EXPECT_EQ(guest().rd16(record + 6), 0x41FFu);
    EXPECT_EQ(guest().rd64(record + 24), 0u);
    // A marker in the first field, to show whether a failed call writes to the record.
    guest().wr32(record, 0xABCD);
    EXPECT_EQ(crt("_stat64", {guestBytes("missing"), record}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 2u);
    EXPECT_EQ(guest().rd32(record), 0xABCDu);   // untouched
    setErrnoValue(0);
    // No file is open under descriptor 77. The call fails, yet errno is expected to stay at 0.
    EXPECT_EQ(crt("_fstat64", {77, record}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 0u);
    const u32 f = crt("fopen", {guestBytes("three.bin"), guestBytes("rb")});
    ASSERT_NE(f, 0u);
    EXPECT_EQ(crt("_fstat64", {crt("_fileno", {f}), record}), 0u);
    EXPECT_EQ(guest().rd64(record + 24), 3u);
    crt("fclose", {f});
}

TEST_F(CrtFiles, FoldersRemovalAndRenaming) {
    EXPECT_EQ(crt("_mkdir", {guestBytes("temp/made")}), 0u);
    EXPECT_TRUE(fs::is_directory("temp/made"));
    EXPECT_EQ(crt("_mkdir", {guestBytes("temp/made")}), 0xFFFFFFFFu);
    // 17 is EEXIST. The missing parent in the next call gives 2, ENOENT, because only the last
    // folder of a path is created.
    EXPECT_EQ(errnoValue(), 17u);
    EXPECT_EQ(crt("_wmkdir", {guestUnits(u"temp/no/parent")}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 2u);
    file("temp/old.txt", "old");
    file("temp/other.txt", "other");
    // Mode 2 asks for write access, while mode 0 in the next call asks only whether the file
    // exists.
    EXPECT_EQ(crt("_access", {guestBytes("temp/old.txt"), 2}), 0u);
    EXPECT_EQ(crt("_waccess", {guestUnits(u"temp/none.txt"), 0}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 2u);
    // rename keeps an existing target, as the Microsoft runtime does
    EXPECT_EQ(crt("rename", {guestBytes("temp/old.txt"), guestBytes("temp/other.txt")}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 13u);
    EXPECT_TRUE(fs::exists("temp/old.txt"));
    EXPECT_EQ(crt("_wrename", {guestUnits(u"temp/old.txt"), guestUnits(u"temp/new.txt")}), 0u);
    EXPECT_TRUE(fs::exists("temp/new.txt"));
    setErrnoValue(0);
    // The old name went away with the rename, so this fails; errno is expected to stay 0 here.
    EXPECT_EQ(crt("remove", {guestBytes("temp/old.txt")}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 0u);
    EXPECT_EQ(crt("_unlink", {guestBytes("temp/new.txt")}), 0u);
    EXPECT_EQ(crt("_wremove", {guestUnits(u"temp/made")}), 0u);   // an empty folder
    EXPECT_FALSE(fs::exists("temp/made"));
    EXPECT_EQ(crt("_mkdir", {guestBytes("made")}), 0xFFFFFFFFu);   // the game's own folder is only read
    EXPECT_EQ(errnoValue(), 13u);
}

TEST_F(CrtFiles, NamesOutsideTheGameAreRefused) {
    const u32 record = mh::host().alloc(56);
    for (const char* name : {"../outside.txt", "/etc/passwd"}) {
        setErrnoValue(0);
        EXPECT_EQ(crt("_stat64", {guestBytes(name), record}), 0xFFFFFFFFu) << name;
        EXPECT_EQ(errnoValue(), 13u) << name;
        EXPECT_EQ(crt("fopen", {guestBytes(name), guestBytes("w")}), 0u) << name;
        EXPECT_EQ(errnoValue(), 13u) << name;
    }
    // Mode "w" creates a file when it succeeds, so the parent folder is checked for one.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "outside.txt"));
}

TEST_F(CrtFiles, TheCurrentFolderAndAbsoluteNames) {
    // With a null buffer the runtime allocates the block itself and returns it.
    const u32 block = crt("_getcwd", {0, 0});
    EXPECT_EQ(guest().readString(block, 300), "C:\\ZPRX");
    EXPECT_EQ(mh::host().blockSize(block), 272u);   // 260 bytes, padded
    const u32 small = guestBytes("....");
    // Four bytes hold three characters and the terminator, so the path is cut to "C:\" and the
    // call still succeeds.
    EXPECT_EQ(crt("_getcwd", {small, 4}), small);
    EXPECT_EQ(guest().readString(small, 8), "C:\\");
    EXPECT_EQ(mh::readGuestWide(crt("_wgetcwd", {0, 0}), 300), u"C:\\ZPRX");
    const u32 buffer = mh::host().alloc(32), name = guestBytes("a/b");
    // The full name "C:\ZPRX\a\b" has 11 characters, so 11 bytes leave no room for the terminator
    // and 12 are just enough.
    EXPECT_EQ(crt("_fullpath", {buffer, name, 11}), 0u);
    EXPECT_EQ(crt("_fullpath", {buffer, name, 12}), buffer);
    EXPECT_EQ(guest().readString(buffer, 32), "C:\\ZPRX\\a\\b");
    // A leading slash does not restart at the root: the name is joined to the current folder,
    // which leaves two backslashes. A name with a drive is kept as it is.
    EXPECT_EQ(guest().readString(crt("_fullpath", {0, guestBytes("/x"), 0}), 32), "C:\\ZPRX\\\\x");
    EXPECT_EQ(mh::readGuestWide(crt("_wfullpath", {0, guestUnits(u"D:\\y"), 0}), 32), u"D:\\y");
}

TEST_F(CrtFiles, AModKeepsItsSaveFile) {
    // The name appears in brackets before each line the mod logs, which the checks below match in
    // full.
    mh::host().modName = "saver";
    const mh::Module* m = mh::host().loadDll(std::string(MODHOST_CRT_MODS) + "/files_mod.dll");
    ASSERT_NE(m, nullptr);
    cpu().call(m->exports.at("keepSave"));
    EXPECT_EQ(countLogged("[saver] wrote 6\n"), 1);
    // The mod prints attributes in hexadecimal and the mode in octal, so these are the 0x20 and
    // 0x81B6 of the tests above.
    EXPECT_EQ(countLogged("[saver] found slot.txt (6 bytes, attributes 20)\n"), 1);
    EXPECT_EQ(countLogged("[saver] status mode 100666 size 6\n"), 1);
    EXPECT_EQ(countLogged("[saver] cwd C:\\ZPRX\n"), 1);
    // The mod wrote to resource\gd_PC\SAVEDATA, and the host keeps that folder under saves/pc.
    std::ifstream saved("saves/pc/SAVEDATA/slot.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "saved!");
}

}  // namespace
