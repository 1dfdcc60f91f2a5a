// The disc check on fixture images: the game ID, the SHA-1 of the whole image read in 8 MiB
// pieces with its progress text, the cancel between pieces, and the log line.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/disc_files.h"
#include "common/run_command.h"
#include "launcher/setup/disc_check.h"

namespace {

using namespace testdisc;

// An independent digest to compare with. The tool prints 40 hex digits and then the file name,
// hence the cut; if the command fails the text is shorter, which the caller's size check catches.
std::string sha1sum(const fs::path& path) {
    return zprxtest::runCommandOutput("sha1sum '" + path.string() + "'").output.substr(0, 40);
}

// Records what a step reports; cancels at the report given.
struct Recorder {
    std::vector<std::pair<float, std::string>> reports;
    std::vector<std::string> lines;
    std::atomic<bool> cancel{false};
    std::size_t cancelAtReport = 0;   // 0: never

    // The callbacks hold this recorder's address and the step points at its cancel flag, so the
    // recorder must stay in place and outlive the check that uses the context.
    launcher::StepContext context() {
        launcher::StepContext step;
        step.progress = [this](float f, const std::string& m) {
            reports.emplace_back(f, m);
            // The count is taken after the report is added, so it is at least 1 here and a
            // cancelAtReport of 0 never matches.
            if (reports.size() == cancelAtReport) cancel = true;
        };
        step.log = [this](const std::string& line) { lines.push_back(line); };
        step.cancel = &cancel;
        return step;
    }
};

class DiscCheckTest : public ::testing::Test {
protected:
    // The size sets the length of the image file where a test counts on it; tests that only look
    // at the ID pass 0.
    fs::path writeDisc(const std::string& id, std::uint64_t size) {
        fixture::DiscContent c;
        c.id = id;
        c.name = "Zephyrun";
        c.dol = readBytes(GUEST_HELLO_DOL);
        addFile(c, "rel/stage.rel", bytesOf("module"));
        // The counter gives each disc its own name, so one test can hold several at once.
        fs::path p = dir / ("disc" + std::to_string(++discs) + ".iso");
        writeImage(p, imageOf(c), size);
        return p;
    }

    TempFolder dir;
    int discs = 0;
};

// 20 MiB is not a multiple of the 8 MiB piece, so the last piece is a short one of 4 MiB. The
// fractions follow from the bytes read: 8 / 20 = 0.4, 16 / 20 = 0.8, then 1.
TEST_F(DiscCheckTest, HashesTheWholeImageInPieces) {
    fs::path image = writeDisc("GZRE4Q", 20 << 20);
    std::string expected = sha1sum(image);
    ASSERT_EQ(expected.size(), 40u);

    Recorder r;
    // A well-formed digest that does not match. The check still succeeds, as the comparison only
    // changes the wording of the log line.
    std::string other(40, 'f');
    launcher::DiscCheckResult result = launcher::checkDisc(image, r.context(), other);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.digest, expected);
    std::vector<std::pair<float, std::string>> reports = {
        {0.0f, ""}, {0.4f, "8 MB of 20 MB"}, {0.8f, "16 MB of 20 MB"}, {1.0f, "20 MB of 20 MB"}};
    EXPECT_EQ(r.reports, reports);
    EXPECT_EQ(r.lines, std::vector<std::string>{"disc SHA-1 " + expected + " (not the Redump dump's " + other + ")"});

    // Each run gets a new recorder, because reports and lines add up over its life.
    Recorder known;
    result = launcher::checkDisc(image, known.context(), expected);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(known.lines, std::vector<std::string>{"disc SHA-1 " + expected + " (the Redump dump)"});

    Recorder unconfigured;
    result = launcher::checkDisc(image, unconfigured.context(), "");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(unconfigured.lines,
              std::vector<std::string>{"disc SHA-1 " + expected + " (no digest of the known dump is configured)"});
}

// The first report is the one at the start and the second follows the first piece. With 12 MiB
// still to read, a third report would show that the flag was ignored; the log line is left out
// too, as there is no whole digest to give.
TEST_F(DiscCheckTest, CancelTakesEffectBeforeTheNextPiece) {
    fs::path image = writeDisc("GZRE4Q", 20 << 20);
    Recorder r;
    r.cancelAtReport = 2;   // the report after the first piece
    launcher::DiscCheckResult result = launcher::checkDisc(image, r.context(), "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, launcher::kCancelledText);
    EXPECT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports.back().second, "8 MB of 20 MB");
    EXPECT_TRUE(r.lines.empty());
}

TEST_F(DiscCheckTest, RefusesOtherFiles) {
    fs::path text = dir / "notes.txt";
    writeBytes(text, bytesOf("not a disc"));
    fs::path magicless = dir / "zeros.iso";
    // 64 KiB of zeros are long enough to pass the size check, so the refusal comes from the
    // missing disc magic.
    writeImage(magicless, {}, 0x10000);
    // The third ID has a zero byte and a newline in it, and the message must show each as a
    // question mark. Its literal is split because \04 would be read as one octal escape, and the
    // length 6 is given because the string would otherwise end at the zero.
    struct {
        fs::path image;
        std::string error;
    } cases[] = {
        {writeDisc("GZRP4Q", 0), "This disc image is GZRP4Q, not Zephyrun (USA, GZRE4Q)."},
        {writeDisc("GZRE01", 0), "This disc image is GZRE01, not Zephyrun (USA, GZRE4Q)."},
        {writeDisc(std::string("GZR\0" "4\n", 6), 0), "This disc image is GZR?4?, not Zephyrun (USA, GZRE4Q)."},
        {dir / "missing.iso", "Can't read the disc image: can't open the file."},
        {text, "Can't read the disc image: too small to be a disc image."},
        {magicless, "Can't read the disc image: not a GameCube disc image."},
    };
    for (auto& c : cases) {
        Recorder r;
        launcher::DiscCheckResult result = launcher::checkDisc(c.image, r.context(), "");
        EXPECT_FALSE(result.ok) << c.image;
        EXPECT_EQ(result.error, c.error);
        // The one report is the start's; hashing even a small image would add another.
        EXPECT_EQ(r.reports.size(), 1u) << "nothing is hashed: " << c.image;
        EXPECT_TRUE(r.lines.empty());
    }
}

// The demo's identity takes the demo disc and nothing else; the default one still refuses it.
TEST_F(DiscCheckTest, DemoIdentityTakesOnlyTheDemoDisc) {
    const launcher::DiscIdentity demo = launcher::demoDiscIdentity();
    fs::path demoDisc = writeDisc(launcher::kDemoGameId, 0), gameDisc = writeDisc("GZRE4Q", 0);
    Recorder r;
    EXPECT_TRUE(launcher::checkDisc(demoDisc, r.context(), "", demo).ok);
    // The last argument picks the identity to accept. Left out, as in the third call, it is the
    // game's own.
    launcher::DiscCheckResult result = launcher::checkDisc(gameDisc, r.context(), "", demo);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "This disc image is GZRE4Q, not the ZPRX demo disc (ZPRXD0).");
    result = launcher::checkDisc(demoDisc, r.context(), "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "This disc image is ZPRXD0, not Zephyrun (USA, GZRE4Q).");
}

// A megabyte here is 2^20 bytes, rounded to the nearest whole one: 8.5 MiB and one byte give 9,
// and 1392.34 gives 1392.
TEST(FormatMB, WholeMegabytes) {
    EXPECT_EQ(launcher::formatMB(0), "0 MB");
    EXPECT_EQ(launcher::formatMB(8 << 20), "8 MB");
    EXPECT_EQ(launcher::formatMB((8 << 20) + (1 << 19) + 1), "9 MB");
    EXPECT_EQ(launcher::formatMB(1459978240), "1392 MB");
    // The largest 64-bit value rounds up to 2^44. Adding half a megabyte before dividing would
    // wrap around and give 0.
    EXPECT_EQ(launcher::formatMB(~std::uint64_t(0)), "17592186044416 MB");
}

}  // namespace
