// Runs the zprx program from a folder of its own, with or without a game module beside it,
// and checks what start-up prints and how it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/elf32.h"
#include "common/read_file.h"
#include "common/run_program.h"
#include "common/temp_folder.h"
#include "platform/platform.h"
#include "runtime/abi.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int code = -1;
    std::string out, err;
};

// A fresh folder holding a copy of zprx and, when given, a module beside it.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& module = {}) {
        fs::copy_file(ZPRX_BIN, dir_ / platform::kRuntimeProgram);
        if (!module.empty()) fs::copy_file(module, dir_ / rt::kModuleFile);
    }
    const fs::path& dir() const { return dir_; }

    void write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    }
    // Without a display: a run that is not headless shows no message box either.
    RunResult run(const std::vector<std::string>& args = {}) const {
        platform::unsetEnv("DISPLAY");
        platform::unsetEnv("WAYLAND_DISPLAY");
        std::vector<std::string> argv = {(dir_ / platform::kRuntimeProgram).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r;
        r.code = zprxtest::runProgram(argv, dir_.string(), (dir_ / "out.txt").string(), (dir_ / "err.txt").string(), 20);
        r.out = readTextLines(dir_ / "out.txt");
        r.err = readTextLines(dir_ / "err.txt");
        return r;
    }

private:
    zprxtest::TemporaryFolder folder_{"zprx-boot"};
    fs::path dir_ = folder_.path();
};

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::string s = readFileText(path);
    return {s.begin(), s.end()};
}

void putBe32(std::vector<unsigned char>& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

const std::string kLauncher = platform::kLauncherProgram;
const std::string kNotSetUp = "The game has not been set up on this computer yet. Start " + kLauncher +
                              ": on its first run it builds the game from your disc.\n";
const std::string kOtherVersion =
    "The game was set up by another version of this program. Start " + kLauncher + " to set it up again.\n";

TEST(BootStartup, HelloPrintsThroughOSReportAndResets) {
    ProgramFolder f(HELLO_MODULE);
    RunResult r = f.run({"--headless", "--dol", GUEST_HELLO_DOL});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[hle] 2 of 3 named functions replaced by host code\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("[boot] ") + GUEST_HELLO_DOL + " entry 80003100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hello from the guest 42\n[os] OSResetSystem(0, 00000000, 0): exiting\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(f.dir() / "zprx.log"));   // headless: no log file
}

TEST(BootStartup, HelloFromADiscImage) {
    ProgramFolder f(HELLO_MODULE);
    std::vector<unsigned char> dol = fileBytes(GUEST_HELLO_DOL);
    std::vector<unsigned char> disc(0x2000, 0);
    std::copy_n("GZRE4Q01", 8, disc.begin());
    putBe32(disc, 0x420, 0x2000);
    disc.insert(disc.end(), dol.begin(), dol.end());
    f.write("disc.iso", disc);
    RunResult r = f.run({"--headless", "--iso", "disc.iso"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[boot] main.dol (disc) entry 80003100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hello from the guest 42\n"), std::string::npos) << r.out;

    disc.resize(0x2000 + 0x100);   // the header promises more than the image holds
    f.write("short.iso", disc);
    r = f.run({"--headless", "--iso", "short.iso"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can't read the program from short.iso\n");
}

TEST(BootStartup, DiscImageGivesTheBootBlock) {
    ProgramFolder f(PROBE_MODULE);
    std::vector<unsigned char> dol = fileBytes(BOOT_PROBE_DOL);
    std::vector<unsigned char> disc(0x2000, 0);
    for (int i = 0; i < 32; ++i) disc[i] = static_cast<unsigned char>(0xA0 + i);
    putBe32(disc, 0x420, 0x2000);
    disc.insert(disc.end(), dol.begin(), dol.end());
    f.write("disc.iso", disc);
    RunResult r = f.run({"--headless", "--iso", "disc.iso"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The disc's first 32 bytes, but for the word at 0x1C, which boot sets to the disc magic.
    EXPECT_NE(r.out.find("boot block A0A1A2A3 A4A5A6A7 B8B9BABB C2339F3D\n"), std::string::npos) << r.out;

    r = f.run({"--headless", "--dol", BOOT_PROBE_DOL});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("boot block 475A5245 34510000 00000000 C2339F3D\n"), std::string::npos) << r.out;
}

TEST(BootStartup, ProgramFileTakesPrecedenceOverTheDiscImage) {
    ProgramFolder f(HELLO_MODULE);
    std::vector<unsigned char> disc(0x1000, 0);
    putBe32(disc, 0x420, 0x800);   // a "program" of zeros: refused were it loaded
    f.write("disc.iso", disc);
    RunResult r = f.run({"--headless", "--iso", "disc.iso", "--dol", GUEST_HELLO_DOL});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("hello from the guest 42\n"), std::string::npos) << r.out;
}

TEST(BootStartup, WithoutArgumentsTheProgramComesFromOrig) {
    ProgramFolder f(HELLO_MODULE);
    fs::create_directory(f.dir() / "orig");
    fs::copy_file(GUEST_HELLO_DOL, f.dir() / "orig" / "main.dol");
    RunResult r = f.run();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[boot] orig/main.dol entry 80003100\n"), std::string::npos) << r.out;
    std::string log = readTextLines(f.dir() / "zprx.log");
    EXPECT_NE(log.find(" [os] OSResetSystem(0, 00000000, 0): exiting\n"), std::string::npos) << log;
}

TEST(BootStartup, NoModuleBesideTheProgram) {
    ProgramFolder f;
    std::vector<std::vector<std::string>> runs = {{"--headless"}};
#if !defined(_WIN32)
    runs.push_back({});   // Windows shows its message box without a display too
#endif
    for (const std::vector<std::string>& args : runs) {
        RunResult r = f.run(args);
        const std::string run = args.empty() ? "without arguments" : "headless";
        EXPECT_EQ(r.code, 1) << run;
        EXPECT_EQ(r.err, kNotSetUp) << run;
        EXPECT_EQ(r.out, "") << run;
        EXPECT_FALSE(fs::exists(f.dir() / "zprx.log"));   // the log opens after the module loads
    }
}

#if !defined(_WIN32)   // the box under Xvfb, and modules and damaged files in Linux's format
// Started from a file manager, without a module: the player sees the message in a box, which
// holds the run until it is closed; then the program ends as it does without a display.
TEST(BootStartup, NoModuleShowsTheMessageBoxOnADisplay) {
    ProgramFolder f;
    fs::copy_file(MESSAGE_BOX_SCRIPT, f.dir() / "message_box.sh");
    const std::string dir = f.dir().string();
    EXPECT_EQ(zprxtest::runProgram({XVFB_RUN, "-a", "-s", "-screen 0 1024x768x24", "./message_box.sh"},
                                   dir, dir + "/xvfb.txt", dir + "/xvfb.txt", 60),
              1);
    EXPECT_EQ(readFileText(f.dir() / "err.txt"), kNotSetUp);
    EXPECT_EQ(readFileText(f.dir() / "title.txt"), "Zephyrun: Recompiled\n");
    // The bare Xvfb screen is black; the box is a light panel in the middle with dark text.
    ASSERT_EQ(zprxtest::runProgram({platform::findProgram("convert"), "shot.png", "-gravity", "center", "-crop", "600x80+0+0",
                                    "+repage", "-colorspace", "gray", "-format", "%[fx:mean] %[fx:minima]", "info:"},
                                   dir, dir + "/panel.txt", dir + "/convert.txt", 60),
              0);
    double mean = 0, darkest = 1;
    std::istringstream(readFileText(f.dir() / "panel.txt")) >> mean >> darkest;
    EXPECT_GT(mean, 0.7);      // mostly the box's light background
    EXPECT_LT(darkest, 0.3);   // and its text
}

TEST(BootStartup, RefusedModules) {
    for (const char* module :
         {NO_EXPORT_MODULE, NULL_RECORD_MODULE, OTHER_ABI_MODULE, DATA_EXPORT_MODULE, NULL_FIELDS_MODULE}) {
        ProgramFolder f(module);
        RunResult r = f.run({"--headless", "--dol", GUEST_HELLO_DOL});
        EXPECT_EQ(r.code, 1) << module;
        EXPECT_EQ(r.err, kOtherVersion) << module;
        EXPECT_EQ(r.out, "") << module;
    }
}

// A module cut short (an interrupted build, a full disk) or with its tables pointing past its
// end: each run ends with exit 1 and the message, never a signal.
TEST(BootStartup, DamagedModuleFiles) {
    const std::vector<unsigned char> whole = fileBytes(HELLO_MODULE);
    ASSERT_GT(whole.size(), 0x1000u);
    auto cut = [&](size_t length) { return std::vector<unsigned char>(whole.begin(), whole.begin() + length); };
    auto put64 = [](std::vector<unsigned char> b, size_t at, unsigned long long v) {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
        return b;
    };
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"half the ELF header", cut(32)},
        {"header without its program headers", cut(80)},
        {"program headers without the segments", cut(0x200)},
        {"cut in its first page", cut(0x1000 - 8)},
        {"cut in half", cut(whole.size() / 2)},
        {"one byte short", cut(whole.size() - 1)},
        {"program headers past the end", put64(whole, 0x20, whole.size())},
        {"section headers past the end", put64(whole, 0x28, whole.size() - 8)},
    };
    for (const Case& c : cases) {
        ProgramFolder f;
        f.write(rt::kModuleFile, c.bytes);
        RunResult r = f.run({"--headless", "--dol", GUEST_HELLO_DOL});
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.err, kNotSetUp) << c.what;
    }
    ProgramFolder f;
    std::filesystem::create_directory(f.dir() / rt::kModuleFile);   // a folder in its place
    RunResult r = f.run({"--headless"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kNotSetUp);
}
#endif

TEST(BootStartup, ProgramFilesThatAreRefused) {
    ProgramFolder f(HELLO_MODULE);
    RunResult r = f.run({"--headless", "--dol", "missing.dol"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can't read missing.dol\n");

    r = f.run({"--headless"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can't read orig/main.dol\n");

    f.write("short.dol", std::vector<unsigned char>(255, 0));
    r = f.run({"--headless", "--dol", "short.dol"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "bad DOL short.dol\n");

    std::vector<unsigned char> dol = fileBytes(GUEST_HELLO_DOL);
    putBe32(dol, 0x48, 0x817FFFC0);   // text 0 now ends above main memory
    f.write("high.dol", dol);
    r = f.run({"--headless", "--dol", "high.dol"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "bad DOL high.dol\n");
}

TEST(BootStartup, LogFileUnlessHeadless) {
    ProgramFolder f(HELLO_MODULE);
    RunResult r = f.run({"--mute", "--dol", GUEST_HELLO_DOL});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string log = readTextLines(f.dir() / "zprx.log");
    EXPECT_NE(log.find("[audio] muted\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" hello from the guest 42\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(0, 10), "00:00.000 ") << log;
}

}  // namespace
