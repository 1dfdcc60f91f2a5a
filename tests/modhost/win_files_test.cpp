/*
 * Calls the mod host's kernel32 file functions as a mod would, with strings, records and results
 * in guest memory, and compares the outcome with the real files on disk. The fixture prepares a
 * game folder, which the guest sees as C:\ZPRX and against which relative paths resolve. Errors
 * come back through the last-error value, so a test reads it right after the call that failed. The
 * final test has a compiled mod DLL do the same work through kernel32 and the C runtime together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "crt_guest.h"
#include "game_folder.h"
#include "modhost/win/text.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;
namespace fs = std::filesystem;

// GENERIC_READ alone and with GENERIC_WRITE. The all-ones value is INVALID_HANDLE_VALUE and
// equally the failure result of GetFileAttributes and SetFilePointer.
constexpr u32 kInvalid = 0xFFFFFFFF, kRead = 0x80000000, kReadWrite = 0xC0000000;

// Resolves the name on each call and runs the address on the guest CPU, so name lookup and
// argument passing are tested along with the function.
u32 win32(const char* name, std::initializer_list<u32> args) {
    return cpu().call(mh::host().procAddress("kernel32.dll", name), args);
}
u32 lastError() { return mh::lastError(cpu()); }

class WinFiles : public GameFolder {
protected:
    void SetUp() override {
        // The base goes first, since "dir" is a relative path and belongs in the folder it sets
        // up.
        GameFolder::SetUp();
        std::filesystem::create_directories("dir");
    }
};

TEST_F(WinFiles, CreationDispositions) {
    struct Case {
        u32 disposition;
        bool exists;
        u32 access;
        bool opened;
        u32 error;
        std::string after;   // the file's contents after the open (and a write of "W")
    };
    // Dispositions 1 to 5 are CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS and
    // TRUNCATE_EXISTING; 0 and 6 lie outside and give 87, invalid parameter. The other errors are
    // 2 not found, 80 file exists and 183 already exists, which OPEN_ALWAYS sets although it
    // succeeds. Where the old contents survive the open, writing "W" at position 0 turns "old"
    // into "Wld".
    const std::vector<Case> cases = {
        {1, true, kReadWrite, false, 80, "old"},  {1, false, kReadWrite, true, 0, "W"},
        {2, true, kReadWrite, true, 0, "W"},      {2, false, kRead, true, 0, "W"},
        {3, true, kReadWrite, true, 0, "Wld"},    {3, true, kRead, true, 0, "old"},   // read-only: the write does nothing
        {3, false, kReadWrite, false, 2, ""},     {4, true, kReadWrite, true, 183, "Wld"},
        {4, false, kReadWrite, true, 0, "W"},     {5, true, kReadWrite, true, 0, "W"},
        {5, false, kReadWrite, false, 2, ""},     {0, true, kReadWrite, false, 87, "old"},
        {6, false, kReadWrite, false, 87, ""},
    };
    const u32 name = guestBytes("temp\\case.txt"), w = guestBytes("W"), done = mh::host().alloc(4);
    for (const Case& k : cases) {
        fs::remove("temp/case.txt");
        if (k.exists) file("temp/case.txt", "old");
        // A leftover value no case expects, so an error of 0 shows that the successful open itself
        // cleared it.
        mh::setLastError(cpu(), 1234);
        const u32 h = win32("CreateFileA", {name, k.access, 0, 0, k.disposition, 0, 0});
        EXPECT_EQ(h != kInvalid, k.opened) << k.disposition << " " << k.exists;
        EXPECT_EQ(lastError(), k.error) << k.disposition << " " << k.exists;
        if (h != kInvalid) {
            // Preset so that the count has to be written even when it is 0.
            guest().wr32(done, 99);
            EXPECT_EQ(win32("WriteFile", {h, w, 1, done, 0}), 1u);
            EXPECT_EQ(guest().rd32(done), k.after.find('W') != std::string::npos ? 1u : 0u);   // "rb" takes no write
            EXPECT_EQ(win32("CloseHandle", {h}), 1u);
        }
        EXPECT_EQ(fs::exists("temp/case.txt") ? contents("temp/case.txt") : "", k.after) << k.disposition << " " << k.exists;
    }
}

TEST_F(WinFiles, ReadingSizesPositionsAndInformation) {
    file("data.bin", "0123456789");
    const u32 name = guestUnits(u"data.bin");
    const u32 h = win32("CreateFileW", {name, kRead, 0, 0, 3, 0, 0}), buffer = guestBytes("........"), done = mh::host().alloc(8);
    ASSERT_NE(h, kInvalid);
    EXPECT_EQ(win32("GetFileSize", {h, done}), 10u);
    EXPECT_EQ(guest().rd32(done), 0u);
    EXPECT_EQ(win32("ReadFile", {h, buffer, 4, done, 0}), 1u);
    EXPECT_EQ(guest().rd32(done), 4u);
    EXPECT_EQ(guest().readString(buffer, 4), "0123");
    const u32 high = mh::host().alloc(4);
    // A distance of -2 from the end (method 2) of 10 bytes is 8. The 1 here must not enter the
    // sum, and the call overwrites it with the high half of the new position, 0.
    guest().wr32(high, 1);
    EXPECT_EQ(win32("SetFilePointer", {h, static_cast<u32>(-2), high, 2}), 8u);   // the high dword is not used
    EXPECT_EQ(guest().rd32(high), 0u);
    EXPECT_EQ(win32("SetFilePointer", {h, 0, 0, 3}), kInvalid);
    EXPECT_EQ(lastError(), 87u);
    EXPECT_EQ(win32("SetFilePointerEx", {h, 0, 0, done, 7}), 0u);
    EXPECT_EQ(win32("SetFilePointerEx", {h, 10, 0, done, 0}), 1u);
    EXPECT_EQ(guest().rd64(done), 10u);
    EXPECT_EQ(win32("ReadFile", {h, buffer, 4, done, 0}), 1u);   // past the end: TRUE, nothing read
    EXPECT_EQ(guest().rd32(done), 0u);
    EXPECT_EQ(win32("GetFileSizeEx", {h, done}), 1u);
    EXPECT_EQ(guest().rd64(done), 10u);
    EXPECT_EQ(win32("GetFileType", {h}), 1u);
    EXPECT_EQ(win32("GetFileType", {0x12345}), 2u);
    EXPECT_EQ(win32("FlushFileBuffers", {h}), 1u);

    // 52 bytes is the size of BY_HANDLE_FILE_INFORMATION: attributes at 0, volume serial at 28,
    // low half of the size at 36, link count at 40 and the two halves of the file index from 44.
    const u32 h2 = win32("CreateFileW", {name, kRead, 0, 0, 3, 0, 0}), info = mh::host().alloc(52), info2 = mh::host().alloc(52);
    EXPECT_EQ(win32("GetFileInformationByHandle", {h, info}), 1u);
    EXPECT_EQ(win32("GetFileInformationByHandle", {h2, info2}), 1u);
    EXPECT_EQ(guest().rd32(info), 0x20u);
    EXPECT_EQ(guest().rd32(info + 28), 29124u);
    EXPECT_EQ(guest().rd32(info + 36), 10u);
    EXPECT_EQ(guest().rd32(info + 40), 1u);
    EXPECT_EQ(guest().rd64(info + 44), guest().rd64(info2 + 44));   // the same index for the same name
    EXPECT_EQ(win32("FindClose", {h2}), 1u);   // closes a file handle too
    EXPECT_EQ(win32("FindClose", {h2}), 0u);
    win32("CloseHandle", {h});
    EXPECT_EQ(win32("ReadFile", {h, buffer, 4, done, 0}), 0u);
    EXPECT_EQ(lastError(), 6u);
}

TEST_F(WinFiles, FoldersAsHandlesAndAttributes) {
    const u32 dir = guestUnits(u"dir");
    EXPECT_EQ(win32("CreateFileW", {dir, kRead, 0, 0, 3, 0, 0}), kInvalid);
    EXPECT_EQ(lastError(), 5u);
    // 0x02000000 is FILE_FLAG_BACKUP_SEMANTICS; without it, opening a folder fails with 5, access
    // denied.
    const u32 h = win32("CreateFileW", {dir, kRead, 0, 0, 3, 0x02000000, 0}), info = mh::host().alloc(52);
    ASSERT_NE(h, kInvalid);
    EXPECT_EQ(win32("GetFileInformationByHandle", {h, info}), 1u);
    EXPECT_EQ(guest().rd32(info), 0x10u);
    EXPECT_EQ(guest().rd32(info + 36), 0u);
    EXPECT_EQ(win32("GetFileType", {h}), 1u);
    // The handle is open, yet reading from a folder reports 6, invalid handle, as for a closed
    // one.
    EXPECT_EQ(win32("ReadFile", {h, info, 4, 0, 0}), 0u);
    EXPECT_EQ(lastError(), 6u);
    EXPECT_EQ(win32("GetFileAttributesW", {dir}), 0x10u);
    file("f.txt", "abc");
    EXPECT_EQ(win32("GetFileAttributesA", {guestBytes("f.txt")}), 0x20u);
    EXPECT_EQ(win32("GetFileAttributesA", {guestBytes("none")}), kInvalid);
    EXPECT_EQ(lastError(), 2u);
    const u32 record = mh::host().alloc(36);
    EXPECT_EQ(win32("GetFileAttributesExW", {guestUnits(u"f.txt"), 0, record}), 1u);
    EXPECT_EQ(guest().rd32(record + 32), 3u);
    // The absolute path with backslashes and the relative one with a slash name the same folder,
    // so the second create finds it there.
    EXPECT_EQ(win32("CreateDirectoryA", {guestBytes("C:\\ZPRX\\temp\\new"), 0}), 1u);
    EXPECT_EQ(win32("CreateDirectoryW", {guestUnits(u"temp/new"), 0}), 0u);
    EXPECT_EQ(lastError(), 183u);
    EXPECT_EQ(win32("DeleteFileW", {guestUnits(u"temp/new")}), 1u);   // an empty folder goes too
    EXPECT_EQ(win32("RemoveDirectoryW", {guestUnits(u"temp/new")}), 0u);
    EXPECT_EQ(lastError(), 3u);
    EXPECT_EQ(win32("DeleteFileW", {guestUnits(u"temp/none")}), 0u);
    EXPECT_EQ(lastError(), 2u);
    EXPECT_EQ(win32("CreateHardLinkW", {0, 0, 0}), 0u);
    EXPECT_EQ(lastError(), 50u);
    // Disposition 2 would create the file, so both the refusal and the parent folder on disk are
    // checked.
    EXPECT_EQ(win32("CreateFileA", {guestBytes("../escape.txt"), kReadWrite, 0, 0, 2, 0, 0}), kInvalid);
    EXPECT_EQ(lastError(), 5u);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.txt"));
}

TEST_F(WinFiles, MovesAndCopiesKeepWhatTheyMust) {
    file("temp/a.txt", "A");
    file("temp/b.txt", "B");
    const u32 a = guestUnits(u"temp/a.txt"), b = guestUnits(u"temp/b.txt"), c = guestUnits(u"temp/c.txt");
    EXPECT_EQ(win32("CopyFileW", {a, b, 1}), 0u);
    EXPECT_EQ(contents("temp/b.txt"), "B");
    // Flags 0 refuse an existing target; the 1 used further down is MOVEFILE_REPLACE_EXISTING. For
    // CopyFileW a last argument of 1 means the opposite: fail if the target exists.
    EXPECT_EQ(win32("MoveFileExW", {a, b, 0}), 0u);
    EXPECT_EQ(lastError(), 183u);
    EXPECT_EQ(contents("temp/a.txt"), "A");
    EXPECT_EQ(win32("CopyFileW", {a, c, 1}), 1u);
    EXPECT_EQ(win32("MoveFileExW", {a, b, 1}), 1u);
    EXPECT_EQ(contents("temp/b.txt"), "A");
    EXPECT_FALSE(fs::exists("temp/a.txt"));
    EXPECT_EQ(contents("temp/c.txt"), "A");
}

TEST_F(WinFiles, SearchesAndNames) {
    file("dir/one.txt", "1");
    file("dir/two.txt", "22");
    // Room for a WIN32_FIND_DATAA; the name starts at 44 and the low half of the size lies at 32.
    // The wide record has the same offsets but takes 592 bytes.
    const u32 record = mh::host().alloc(320);
    const u32 h = win32("FindFirstFileA", {guestBytes("dir\\*.*"), record});
    ASSERT_NE(h, kInvalid);
    EXPECT_EQ(guest().readString(record + 44, 260), ".");
    EXPECT_EQ(guest().rd32(record), 0x10u);
    EXPECT_EQ(win32("FindNextFileA", {h, record}), 1u);
    EXPECT_EQ(guest().readString(record + 44, 260), "..");
    // "." and ".." have to come first, but the order of the real entries is left open, hence a
    // set.
    std::set<std::string> names;
    while (win32("FindNextFileA", {h, record})) names.insert(guest().readString(record + 44, 260));
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(lastError(), 18u);
    EXPECT_EQ(win32("FindClose", {h}), 1u);
    EXPECT_EQ(win32("FindFirstFileA", {guestBytes("missing\\*"), record}), kInvalid);
    EXPECT_EQ(lastError(), 2u);
    const u32 wide = mh::host().alloc(592);
    const u32 h2 = win32("FindFirstFileExW", {guestUnits(u"dir/t?o.txt"), 0, wide, 0, 0, 0});
    ASSERT_NE(h2, kInvalid);
    EXPECT_EQ(mh::readGuestWide(wide + 44, 260), u"two.txt");
    EXPECT_EQ(guest().rd32(wide + 32), 2u);
    EXPECT_EQ(win32("FindNextFileW", {h2, wide}), 0u);

    const u32 buffer = mh::host().alloc(64), part = mh::host().alloc(4);
    // "C:\ZPRX\a\" has 10 characters and "b.txt" 5, so the length is 15 and the file part starts
    // at buffer + 10. A buffer of 15 has no room for the terminator, and the result becomes the
    // size needed, 16.
    EXPECT_EQ(win32("GetFullPathNameA", {guestBytes("a/b.txt"), 20, buffer, part}), 15u);
    EXPECT_EQ(guest().readString(buffer, 64), "C:\\ZPRX\\a\\b.txt");
    EXPECT_EQ(guest().rd32(part), buffer + 10);
    EXPECT_EQ(win32("GetFullPathNameA", {guestBytes("a/b.txt"), 15, buffer, part}), 16u);
    EXPECT_EQ(win32("GetCurrentDirectoryA", {4, buffer}), 3u);
    EXPECT_EQ(guest().readString(buffer, 64), "C:\\");
    EXPECT_EQ(win32("GetCurrentDirectoryW", {0, 0}), 0u);
    EXPECT_EQ(win32("GetTempPathW", {64, buffer}), 13u);
    EXPECT_EQ(mh::readGuestWide(buffer, 64), u"C:\\ZPRX\\temp\\");
    EXPECT_EQ(win32("GetDiskFreeSpaceExW", {0, part, 0, 0}), 1u);
}

TEST_F(WinFiles, AModKeepsItsSaveThroughKernel32AndTheCRuntime) {
    mh::host().modName = "keeper";
    const mh::Module* m = mh::host().loadDll(std::string(MODHOST_CRT_MODS) + "/save_mod.dll");
    ASSERT_NE(m, nullptr);
    cpu().call(m->exports.at("save"));
    for (const char* line : {"[keeper] wrote 19 bytes\n", "[keeper] fread 19: level 7, 1234 rings\n", "[keeper] ReadFile 5: level\n",
                             "[keeper] listed 2 files\n", "[keeper] deleted 1\n"})
        EXPECT_EQ(countLogged(line), 1) << line;
    // The log shows what the mod saw from inside; these two look at what is left on the host's
    // disk.
    EXPECT_EQ(contents("saves/pc/SAVEDATA/slot.bin"), "level 7, 1234 rings");
    EXPECT_FALSE(fs::exists("saves/pc/SAVEDATA/moved.bin"));
}

}  // namespace
