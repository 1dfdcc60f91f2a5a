/*
 * Exercises the runtime's streams and file descriptors on real files in a temporary folder. Files
 * are opened from the host side by path, then read, written and closed through guest calls;
 * results are checked in guest memory and by reading the file back with the host's own streams. A
 * stream is closed before its file is read back, since buffered bytes may not have reached the
 * disk. Standard output and error go to the log instead, and descriptor numbers run on across
 * tests, so they are compared with the next number at the start.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_folder.h"
#include "crt_guest.h"
#include "modhost/win/crt_stdio.h"
#include "runtime_standin.h"

namespace {

using namespace modhost_test;
using mh::s32;
namespace fs = std::filesystem;

// Each case in a fresh temporary folder.
class CrtStdio : public ::testing::Test {
protected:
    zprxtest::TemporaryFolder temp{"zprx-crt-stdio"};
    // Refers to the path through temp, so it must stay declared after it: members are initialized
    // in order of declaration.
    const fs::path& folder = temp.path();

    // The temporary stream is destroyed at the end of its statement, so the bytes are on disk
    // before the path is returned. Binary mode keeps CR LF as given.
    std::string file(const std::string& name, const std::string& bytes) const {
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string contents(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    u32 open(const std::string& path, const char* mode) { return mh::crtOpenStream(cpu(), path, mode); }
};

// Copies exactly n bytes, zeros included, where readString ends at a terminator.
std::string guestText(u32 at, u32 n) {
    std::string s(n, '\0');
    guest().readBlock(at, s.data(), n);
    return s;
}

TEST_F(CrtStdio, ModesAreFilteredToBinaryOnes) {
    struct Case {
        const char* mode;
        std::string host;
    };
    // The filter keeps the opening letter and the plus, drops t, c, n and S, cuts at a comma and
    // makes sure of one b: "rtcnS" becomes "rb", and "wb+" stays as it is. An empty mode turns
    // into "b", which the open below refuses.
    for (const Case& k : {Case{"rt", "rb"}, {"w+", "w+b"}, {"r, ccs=UTF-8", "rb"}, {"a+b", "a+b"}, {"rtcnS", "rb"}, {"", "b"}, {"wb+", "wb+"}})
        EXPECT_EQ(mh::crtFopenMode(k.mode), k.host) << k.mode;
    const std::string path = file("crlf.txt", "a\r\nb");
    const u32 f = open(path, "rt"), buffer = mh::host().alloc(8);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(crt("fread", {buffer, 1, 8, f}), 4u);   // CR LF reaches the mod as two bytes
    EXPECT_EQ(guestText(buffer, 4), "a\r\nb");
    EXPECT_EQ(crt("fclose", {f}), 0u);
    EXPECT_EQ(crt("fclose", {f}), 0xFFFFFFFFu);
    for (const char* refused : {"", "x", "rw", "+"}) {
        setErrnoValue(0);
        EXPECT_EQ(open(path, refused), 0u) << refused;
        EXPECT_EQ(errnoValue(), 2u);
    }
    EXPECT_EQ(open((folder / "missing" / "x").string(), "r"), 0u);
}

// The writes add up to the 18 that ftell reports: 6 bytes from fwrite, 1 from fputc, which keeps
// only the low byte 7A of 17A, 2 from putwc, low byte first, and 9 from fputs, which adds no
// newline.
TEST_F(CrtStdio, ReadsWritesAndSeeks) {
    const std::string path = (folder / "data.bin").string();
    const u32 f = open(path, "w+"), buffer = guestBytes("ABCDEFGHIJ");
    EXPECT_EQ(crt("fwrite", {buffer, 3, 2, f}), 2u);
    EXPECT_EQ(crt("fputc", {0x17A, f}), 0x7Au);
    EXPECT_EQ(crt("putwc", {0x263A, f}), 0x263Au);
    EXPECT_EQ(crt("fputs", {guestBytes("line\nnext"), f}), 0u);
    EXPECT_EQ(crt("ftell", {f}), 18u);
    crt("_ftelli64", {f});
    EXPECT_EQ(result64(), 18u);
    // Reading right after writing, without a seek between, reads on from the position.
    EXPECT_EQ(crt("fgetc", {f}), 0xFFFFFFFFu);
    EXPECT_EQ(crt("feof", {f}), 1u);
    EXPECT_EQ(crt("_fseeki64", {f, 0, 1, 0}), 0u);   // the high word is not used: position 0
    EXPECT_EQ(crt("ftell", {f}), 0u);
    EXPECT_EQ(crt("fseek", {f, 6, 3}), 0xFFFFFFFFu);   // a whence the host never sees
    // Offset 6 is just after "ABCDEF", so the 7A byte comes next and the wide character after it.
    // ungetwc must put both of its bytes back for the second getwc to match.
    EXPECT_EQ(crt("fseek", {f, 6, 0}), 0u);
    EXPECT_EQ(crt("fgetc", {f}), 0x7Au);
    EXPECT_EQ(crt("getwc", {f}), 0x263Au);
    EXPECT_EQ(crt("ungetwc", {0x263A, f}), 0x263Au);
    EXPECT_EQ(crt("getwc", {f}), 0x263Au);
    const u32 line = guestBytes("ZZZZZZZZZZ");
    EXPECT_EQ(crt("fgets", {line, 10, f}), line);
    EXPECT_EQ(guest().readString(line, 10), "line\n");
    // The size includes the terminator, so 3 yields two characters. The call with size 0 must
    // consume nothing, or the following one would not find "xt".
    EXPECT_EQ(crt("fgets", {line, 3, f}), line);
    EXPECT_EQ(guest().readString(line, 10), "ne");
    EXPECT_EQ(crt("fgets", {line, 0, f}), 0u);
    EXPECT_EQ(crt("fgets", {line, 10, f}), line);
    EXPECT_EQ(guest().readString(line, 10), "xt");
    guest().wr8(line, 'Q');
    EXPECT_EQ(crt("fgets", {line, 10, f}), 0u);   // nothing read: the buffer stays
    EXPECT_EQ(guest().rd8(line), u32{'Q'});
    // The wide end mark is 16 bits, FFFF, while fgetc gives 32 bits of ones.
    EXPECT_EQ(crt("getwc", {f}), 0xFFFFu);
    EXPECT_EQ(crt("ungetc", {'x', f}), u32{'x'});
    EXPECT_EQ(crt("fgetc", {f}), u32{'x'});
    EXPECT_EQ(crt("ferror", {f}), 0u);
    EXPECT_EQ(crt("fflush", {f}), 0u);
    EXPECT_EQ(crt("setvbuf", {f, 0, 0, 512}), 0u);
    crt("fclose", {f});
    // The characters pushed back with ungetwc and ungetc were only for reading and must not show
    // up in the file.
    EXPECT_EQ(contents(path), std::string("ABCDEFz:\x26line\nnext"));
}

TEST_F(CrtStdio, FreadCopiesWholeItemsOnly) {
    const std::string path = file("items.bin", "0123456789");
    const u32 f = open(path, "r"), buffer = guestBytes("..........");
    // Ten bytes hold two whole items of four. The remaining "89" is not copied, so the last two
    // dots survive.
    EXPECT_EQ(crt("fread", {buffer, 4, 5, f}), 2u);
    EXPECT_EQ(guestText(buffer, 10), "01234567..");
    EXPECT_EQ(crt("fread", {buffer, 0, 5, f}), 0u);
    EXPECT_EQ(crt("fread", {buffer, 1, 5, 0x1234}), 0u);
    crt("fclose", {f});
    // Items larger than the host piece move piece by piece.
    const std::string big(0x30000, 'b');
    // The file holds exactly two items of 0x18000 bytes; the third finds the end, so the count is
    // 2.
    const u32 g = open(file("big.bin", big), "r"), large = mh::host().alloc(0x40000);
    EXPECT_EQ(crt("fread", {large, 0x18000, 3, g}), 2u);
    EXPECT_EQ(guestText(large, 0x30000), big);
    crt("fclose", {g});
}

TEST_F(CrtStdio, StandardStreamsAreTheLogAndAnEmptyInput) {
    // The log lines checked below carry this name in brackets.
    mh::host().modName = "std";
    crt("__acrt_iob_func", {0});
    const u32 in = mh::g_crtStdStreams[0], out = mh::g_crtStdStreams[1];
    EXPECT_EQ(crt("fgetc", {in}), 0xFFFFFFFFu);
    EXPECT_EQ(crt("feof", {in}), 1u);
    EXPECT_EQ(crt("ferror", {out}), 1u);
    EXPECT_EQ(crt("_fileno", {out}), 1u);
    // Closing standard output reports success but leaves the stream usable, as the next line's
    // text still reaches the log.
    EXPECT_EQ(crt("fclose", {out}), 0u);
    crt("fputs", {guestBytes("still here\n"), out});
    EXPECT_EQ(countLogged("[std] still here\n"), 1);
    EXPECT_EQ(crt("_write", {2, guestBytes("err\n"), 4}), 4u);
    EXPECT_EQ(countLogged("[std] err\n"), 1);
    EXPECT_EQ(crt("_fdopen", {1, 0}), out);
    // Reading descriptor 0 fails with -1, whereas the stream for it reports an end of file.
    EXPECT_EQ(crt("_read", {0, guestBytes("x"), 1}), 0xFFFFFFFFu);
}

TEST_F(CrtStdio, DescriptorsStandForStreams) {
    // Numbers are handed out in sequence, so the first file gets this one and the next descriptor
    // is one higher. Asking again for the same stream must not use up another number.
    const s32 first = mh::g_nextCrtDescriptor;
    const u32 f = open(file("a.txt", "abc"), "r");
    EXPECT_EQ(crt("_fileno", {f}), static_cast<u32>(first));
    EXPECT_EQ(crt("_fileno", {f}), static_cast<u32>(first));
    EXPECT_EQ(crt("_fdopen", {static_cast<u32>(first), 0}), f);

    const std::string made = (folder / "made.txt").string();
    // As the calls in this test show, 0x100 creates a missing file and keeps an existing one,
    // 0x400 added to it refuses an existing one with errno 17, and 0x200 empties the file.
    const s32 created = mh::crtOpenDescriptor(cpu(), made, 0x101);
    EXPECT_EQ(created, first + 1);
    EXPECT_EQ(crt("_write", {static_cast<u32>(created), guestBytes("hello"), 5}), 5u);
    EXPECT_EQ(crt("_close", {static_cast<u32>(created)}), 0u);
    EXPECT_EQ(crt("_close", {static_cast<u32>(created)}), 0xFFFFFFFFu);
    EXPECT_EQ(contents(made), "hello");
    const s32 again = mh::crtOpenDescriptor(cpu(), made, 0x101);   // exists: "r+b", contents kept
    EXPECT_EQ(crt("_write", {static_cast<u32>(again), guestBytes("J"), 1}), 1u);
    // The offset takes two words, low then high, before the whence. Position 1 is just behind the
    // J written over the h, so the read yields "ello", 4 bytes of the 10 asked for.
    crt("_lseeki64", {static_cast<u32>(again), 1, 0, 0});
    EXPECT_EQ(result64(), 1u);
    const u32 buffer = guestBytes("....");
    EXPECT_EQ(crt("_read", {static_cast<u32>(again), buffer, 10}), 4u);
    EXPECT_EQ(guestText(buffer, 4), "ello");
    crt("_lseeki64", {static_cast<u32>(again), 0, 0, 7});
    EXPECT_EQ(result64(), ~0ull);
    // The new length is a 64-bit value in two words. Cutting "Jello" to 2 leaves "Je"; errors come
    // back as the result itself, 22 for the length and 9 for an unknown descriptor.
    EXPECT_EQ(crt("_chsize_s", {static_cast<u32>(again), 2, 0}), 0u);
    EXPECT_EQ(crt("_chsize_s", {static_cast<u32>(again), 0, 2}), 22u);   // above 4 GiB: refused
    EXPECT_EQ(crt("_chsize_s", {999, 2, 0}), 9u);
    crt("_close", {static_cast<u32>(again)});
    EXPECT_EQ(contents(made), "Je");

    setErrnoValue(0);
    EXPECT_EQ(mh::crtOpenDescriptor(cpu(), made, 0x501), -1);
    EXPECT_EQ(errnoValue(), 17u);
    EXPECT_EQ(mh::crtOpenDescriptor(cpu(), (folder / "none").string(), 0x1), -1);
    EXPECT_EQ(errnoValue(), 2u);
    const s32 truncated = mh::crtOpenDescriptor(cpu(), made, 0x201);
    crt("_close", {static_cast<u32>(truncated)});
    EXPECT_EQ(contents(made), "");
    // A request for text mode (0x4000) is answered with the binary flag 0x8000, in line with
    // streams that pass CR LF through unchanged.
    EXPECT_EQ(crt("_setmode", {1, 0x4000}), 0x8000u);
    setErrnoValue(0);
    EXPECT_EQ(crt("_get_osfhandle", {1}), 0xFFFFFFFFu);
    EXPECT_EQ(errnoValue(), 9u);
    EXPECT_EQ(crt("ungetwc", {0x41, 0x1234}), 0x41u);
    crt("fclose", {f});
}

}  // namespace
