// The command line on input files that are not what they should be: each run ends with exit
// code 1 and a message naming the file, never with an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis_fixture.h"
#include "common/run_command.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace fx;

// Runs the built command line tool as a separate process and checks its exit status and printed
// text. The test fills a temporary folder with one valid program and several unusable inputs, then
// starts the tool once per case through this helper. Standard error is merged into the captured
// output, so a message is found whichever stream it went to. A last run on the valid program alone
// must succeed.
zprxtest::CommandOutput runZprrc(const std::string& args) {
    return zprxtest::runCommandOutput(std::string(ZPRRC_CLI) + " " + args + " 2>&1");
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before the tool opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A sparse file of the given size: nothing is written but its end.
void sizedFile(const fs::path& path, std::uintmax_t size) {
    // resize_file needs an existing file, so an empty one is created first.
    writeFile(path, "");
    fs::resize_file(path, size);
}

TEST(ZprrcInputs, BrokenFilesEndWithAMessage) {
    const zprxtest::TemporaryFolder temp("zprrc-inputs");
    const fs::path& dir = temp.path();
    fs::create_directories(dir / "folder");
    Bytes dol = makeDol({{0x80003100, {li(3, 1), kBlr}}}, 0x80003100);
    std::string good = (dir / "main.dol").string();
    writeFile(good, std::string(dol.begin(), dol.end()));
    // Each size is one byte over its limit: 0x01800001 is 25165825 against 24 MiB, and 0x00400001
    // is 4194305 against 4 MiB.
    sizedFile(dir / "huge.dol", 0x01800001);
    sizedFile(dir / "huge.rel", 0x01800001);
    sizedFile(dir / "huge_names.txt", 0x00400001);
    writeFile(dir / "names.txt", "80003100 main\nxyz other\n");
    writeFile(dir / "patchpoints.txt", "# none\n123456789\n");
    const std::string folder = (dir / "folder").string(), d = dir.string() + "/";

    struct Case {
        const char* what;
        std::string args;
        std::string message;
    } cases[] = {
        {"program is a folder", folder, "zprrc: " + folder + ": not a regular file"},
        {"REL is a folder", good + " " + folder, "zprrc: " + folder + ": not a regular file"},
        {"names is a folder", good + " --names " + folder, "zprrc: " + folder + ": not a regular file"},
        {"patch points are a folder", good + " --patchpoints " + folder, "zprrc: " + folder + ": not a regular file"},
        {"program is a device", "/dev/zero", "zprrc: /dev/zero: not a regular file"},
        {"no such program", d + "missing.dol", "zprrc: " + d + "missing.dol: no such file"},
        {"program larger than main memory", d + "huge.dol",
         "zprrc: " + d + "huge.dol: 25165825 bytes, more than the 25165824 a valid file can have"},
        {"REL larger than main memory", good + " " + d + "huge.rel",
         "zprrc: " + d + "huge.rel: 25165825 bytes, more than the 25165824 a valid file can have"},
        {"names beyond 4 MiB", good + " --names " + d + "huge_names.txt",
         "zprrc: " + d + "huge_names.txt: 4194305 bytes, more than the 4194304 a valid file can have"},
        {"malformed name row", good + " --names " + d + "names.txt",
         "zprrc: " + d + "names.txt line 2: invalid stoul argument"},
        {"patch point beyond 32 bits", good + " --patchpoints " + d + "patchpoints.txt",
         "zprrc: " + d + "patchpoints.txt line 2: stoul argument out of range"},
    };
    for (const Case& c : cases) {
        zprxtest::CommandOutput r = runZprrc(c.args);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
        // The added newline requires the message to end its line, so extra text after it fails the
        // case.
        EXPECT_NE(r.output.find(c.message + "\n"), std::string::npos) << c.what << "\n" << r.output;
    }
    // Shows that main.dol is accepted by itself, so the failures above that use it come from the
    // other argument.
    zprxtest::CommandOutput ok = runZprrc(good + " --list");
    EXPECT_EQ(ok.status, 0) << ok.output;
}

}  // namespace
