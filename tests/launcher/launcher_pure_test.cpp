// The launcher's pure parts, without a window: UTF-8 to glyphs, line wrapping, the label
// images' run-length data and shading, the progress texts, the motes and the stick's repeat.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/app/app.h"
#include "launcher/app/labels.h"
#include "launcher/app/panels.h"
#include "launcher/app/text.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Copies the pixel's four bytes in memory order, so the result compares as red, green, blue, alpha
// whatever the machine's byte order. Rows follow one another: in an image 23 wide, (15, 14) is
// element 14 * 23 + 15 = 337. Nothing checks x and y here, so callers assert the image's size
// first.
Rgba pixelAt(const launcher::RgbaImage& image, int x, int y) {
    Rgba p;
    std::memcpy(p.data(), &image.pixels[std::size_t(y) * image.width + x], 4);
    return p;
}

// Glyph numbers are Windows-1252 codes less 32, which makes the space glyph 0. The ellipsis has
// code 0x85 there, hence 133 - 32 = 101; a character outside that code page, such as a CJK one,
// becomes the question glyph.
TEST(LauncherGlyphs, FromUtf8) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> glyphs;
    };
    // One question glyph stands for a whole sequence, not for each of its bytes: the four-byte
    // emoji gives a single q, and the '!' after it still comes through.
    const int q = launcher::kQuestionGlyph;
    const Case cases[] = {
        {"ASCII", "A b", {'A' - 32, 0, 'b' - 32}},
        {"a control character", "\t", {q}},
        {"the ellipsis", "\xE2\x80\xA6", {0x85 - 32}},
        {"u with diaeresis", "\xC3\xBC", {0xFC - 32}},
        {"a CJK character", "\xE4\xB8\x80", {q}},
        {"the euro", "\xE2\x82\xAC", {0x80 - 32}},
        {"single quotes", "\xE2\x80\x98\xE2\x80\x99", {0x91 - 32, 0x92 - 32}},
        {"double quotes", "\xE2\x80\x9C\xE2\x80\x9D", {0x93 - 32, 0x94 - 32}},
        {"dashes", "\xE2\x80\x93\xE2\x80\x94", {0x96 - 32, 0x97 - 32}},
        {"a four-byte emoji", "\xF0\x9F\x98\x80!", {q, '!' - 32}},
        {"a sequence cut at the end", "A\xE4\xB8", {'A' - 32, q}},
        {"a two-byte lead at the end", "\xC3", {q}},
        // A lone continuation byte is read as a two-byte lead and takes the next byte with it.
        {"a lone continuation byte", "\x80" "AB", {q, 'B' - 32}},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::toGlyphs(c.text), c.glyphs) << c.what;
}

// Every byte measures 10 units, so widths are easy to follow.
float tenEach(const std::string& s) { return 10.0f * static_cast<float>(s.size()); }

// At 10 units a byte "aaaa bbbb" measures 90, too wide for 80, so it breaks after "aaaa". When
// text is left over at the line limit, the last line ends in three dots and gives up letters for
// them: "bbbbbbbb..." would be 110, "bbbbb..." is exactly 80.
TEST(LauncherWrap, Lines) {
    struct Case {
        const char* what;
        std::string text;
        float width;
        int maxLines;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits", "one two", 100, 2, {"one two"}},
        {"three lines into two", "aaaa bbbb cccc", 80, 2, {"aaaa", "bbbb..."}},
        {"cut to make room for the dots", "aaaa bbbbbbbb cccc", 80, 2, {"aaaa", "bbbbb..."}},
        {"two line feeds", "one\n\ntwo", 200, 5, {"one", "", "two"}},
        {"a word wider than the box", "a wordwiderthanthebox b", 50, 5, {"a", "wordwiderthanthebox", "b"}},
        {"a line feed at the end", "one\n", 200, 5, {"one"}},
        {"nothing", "", 200, 5, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = launcher::wrapLines(c.text, c.width, c.maxLines, tenEach);
        EXPECT_EQ(lines, c.lines) << c.what;
        // Written as i + 1 because the list may be empty, where size() - 1 would wrap round to a
        // huge number. The last line is left to the check below.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].find(' ') == std::string::npos) continue;   // a lone word may be wider
            EXPECT_LE(tenEach(lines[i]), c.width) << c.what;
        }
        if (!lines.empty() && lines.back().ends_with("...")) {
            EXPECT_LE(tenEach(lines.back()), c.width) << c.what;
        }
    }
}

TEST(LauncherLabels, RunsCutAndPadded) {
    const std::uint8_t runs[] = {2, 7, 0, 9, 255};   // 3 x 7, 1 x 9, and a lone byte not read
    // A length byte holds the run's length less one. The four decoded pixels fall short of 3 x 2,
    // so two zeros fill the rest; for 1 x 2 the first run is cut after two pixels; with no data
    // the whole image is zeros.
    EXPECT_EQ(launcher::decodeRuns(runs, sizeof runs, 3, 2), (std::vector<std::uint8_t>{7, 7, 7, 9, 0, 0}));
    EXPECT_EQ(launcher::decodeRuns(runs, sizeof runs, 1, 2), (std::vector<std::uint8_t>{7, 7}));
    EXPECT_EQ(launcher::decodeRuns(runs, 0, 2, 1), (std::vector<std::uint8_t>{0, 0}));
}

TEST(LauncherLabels, TableHoldsEveryImageWhole) {
    const char* names[] = {"play", "settings", "mods",   "quit",     "choosedisc", "back",     "setup",
                           "coop", "cancel",   "tryagain", "update", "nodisc",     "wrongdisc"};
    // Must hold before the loop, which uses one index for both lists. The order of the names is
    // checked as well.
    ASSERT_EQ(launcher::kLabelTable.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const launcher::LabelData& label = launcher::kLabelTable[i];
        EXPECT_STREQ(label.name, names[i]);
        std::size_t pixels = 0, inked = 0;
        // Walks the same pairs that decodeRuns reads; testing k + 1 keeps the value byte inside
        // the array. A length byte of 255 counts as 256 pixels.
        for (std::size_t k = 0; k + 1 < label.size; k += 2) {
            pixels += label.runs[k] + 1u;
            if (label.runs[k + 1]) inked += label.runs[k] + 1u;
        }
        // Summed from the raw runs because decodeRuns would hide a wrong total by cutting or
        // padding it.
        EXPECT_EQ(pixels, std::size_t(label.width) * label.height) << label.name;
        // More than a twentieth must be inked: a 100 x 40 label needs over 200 pixels that aren't
        // zero.
        EXPECT_GT(inked, pixels / 20) << label.name << " holds little ink";
    }
}

TEST(LauncherLabels, PlayIsShaded) {
    const launcher::RgbaImage play = launcher::labelImage("play");
    // The size is asserted before pixelAt reads from the image. The top left 5 x 5 pixels lie in
    // the margin that shading adds, and must stay fully transparent.
    ASSERT_EQ(play.width, 348);
    ASSERT_EQ(play.height, 113);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(play, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
    // An unknown name isn't an error: it gives an image without pixels, which pixelAt must not be
    // used on.
    EXPECT_TRUE(launcher::labelImage("nosuchlabel").pixels.empty());
}

TEST(LauncherLabels, OnePixelsFillOutlineAndShade) {
    // A single full pixel comes out 23 x 23, that is 11 + 1 + 11: a margin of 11 on each side for
    // outline and shade, with the pixel itself at (11, 11).
    const launcher::RgbaImage image = launcher::shadeLabel({255}, 1, 1);
    ASSERT_EQ(image.width, 23);
    ASSERT_EQ(image.height, 23);
    struct Case {
        int x, y;
        Rgba expected;
    };
    // Distance from the fill tells the cases apart. (13, 14) is about 3.6 away, within the
    // outline's reach of 4; (15, 14) is 5 away and past it, but close to the shade's centre at
    // (16, 16), so the shade shows there.
    const Case cases[] = {
        {11, 11, {255, 255, 255, 255}},   // the fill, white at the top
        {15, 11, {10, 12, 40, 255}},      // the outline four columns right
        {13, 14, {10, 12, 40, 255}},      // its rounded corner
        {16, 11, {0, 0, 0, 0}},           // beyond its reach
        {15, 14, {5, 7, 25, 191}},        // the drop shade five pixels right and down
        {20, 20, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(pixelAt(image, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(LauncherFormat, ProgressTexts) {
    // The fraction of a second is dropped, so 125.7 reads 2:05 and not 2:06. Minutes run on past
    // 60 without an hours field: 3725 is 62 * 60 + 5.
    EXPECT_EQ(launcher::formatClock(125.7f), "2:05");
    EXPECT_EQ(launcher::formatClock(0), "0:00");
    EXPECT_EQ(launcher::formatClock(3725), "62:05");
    // Durations are cut to whole minutes but don't go below one, so 0 and 119 seconds both read "1
    // min". From 3600 on there are hours, with the minutes in two digits.
    const std::pair<int, const char*> durations[] = {{0, "1 min"},     {59, "1 min"},     {119, "1 min"},
                                                     {120, "2 min"},   {3599, "59 min"},  {3600, "1 h 00 min"},
                                                     {3660, "1 h 01 min"}, {36000, "10 h 00 min"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(launcher::formatDuration(seconds), text) << seconds;
    // Rounds to the nearest 1048576 bytes, a half going up: 524288 is exactly half and reads 1 MB,
    // one byte less reads 0 MB.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {1572864, "2 MB"}, {524287, "0 MB"}, {524288, "1 MB"}, {0, "0 MB"}, {75u << 20, "75 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(launcher::formatMegabytes(bytes), text) << bytes;
}

// Exact, without tolerance: a row must carry the very colour constant expected.
bool sameColour(const platform::Colour& a, const platform::Colour& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(LauncherPanels, SetupStepRows) {
    launcher::Setup::Status running;
    running.running = true;
    running.step = 3;
    running.stepFraction = 0.999f;
    // Copied once step and fraction are set, so the failed and the cancelled build both stand at
    // step 3. The finished one starts from the defaults.
    launcher::Setup::Status failed = running, cancelled = running, done;
    failed.running = false;
    failed.failed = true;
    cancelled.running = false;
    cancelled.cancelled = true;
    done.done = true;
    done.step = 4;
    struct Case {
        const char* what;
        // A reference, so the statuses above must outlive the table, and a change to one of them
        // shows in its cases. That is why running gets its new values after the loop.
        const launcher::Setup::Status& status;
        int step;
        const char* state;
        platform::Colour colour;
    };
    // The row's step is set against the build's current step: 2 is behind 3 and done, 4 is still
    // to come. At the current step the way the build stands decides. A fraction of 0.999 reads
    // 99%, so a step doesn't claim 100% early.
    const Case cases[] = {
        {"a step done", running, 2, "Done", launcher::kGreen},
        {"the step in progress", running, 3, "99%", launcher::kAmber},
        {"a later step", running, 4, "", launcher::kBlueGrey},
        {"the failed step", failed, 3, "Stopped", launcher::kRed},
        {"the cancelled step", cancelled, 3, "Cancelled", launcher::kBlueGrey},
        {"a finished build", done, 4, "Done", launcher::kGreen},
    };
    for (const Case& c : cases) {
        const launcher::StepRow row = launcher::setupStepRow(c.status, c.step);
        EXPECT_EQ(row.state, c.state) << c.what;
        EXPECT_TRUE(sameColour(row.colour, c.colour)) << c.what;
    }
    EXPECT_EQ(launcher::setupStepRow(running, 0).text, "1.  Checking your disc");
    // 12.5 percent reads 12%. A negative secondsLeft means there is no estimate, and the last part
    // of the text is left out.
    running.progress = 0.125f;
    running.elapsed = 125.7f;
    running.secondsLeft = -1;
    EXPECT_EQ(launcher::setupProgressText(running), "12%   2:05");
    running.secondsLeft = 3660;
    EXPECT_EQ(launcher::setupProgressText(running), "12%   2:05   about 1 h 01 min left");
}

TEST(LauncherPanels, UpdateProgress) {
    using launcher::UpdateState;
    struct Case {
        UpdateState state;
        std::uint64_t done, total;
        bool unrestored;
        const char* text;
        float fraction;
        bool failed;
    };
    // The fraction comes from the bytes, not from the rounded text: 1572864 of 3145728 is 0.5
    // though it reads 2 MB of 3 MB. A total of 0 drops the "of" part and keeps the fraction at 0.
    const Case cases[] = {
        {UpdateState::Idle, 0, 0, false, "Starting...", 0, false},
        {UpdateState::Available, 0, 0, false, "Starting...", 0, false},
        {UpdateState::Downloading, 1572864, 0, false, "Downloading: 2 MB", 0, false},
        {UpdateState::Downloading, 1572864, 3145728, false, "Downloading: 2 MB of 3 MB", 0.5f, false},
        {UpdateState::Unpacking, 0, 0, false, "Unpacking...", 1, false},
        {UpdateState::Installing, 0, 0, false, "Installing...", 1, false},
        {UpdateState::Done, 0, 0, false, "Done. Starting the new version...", 1, false},
        {UpdateState::Failed, 0, 0, false, "The update stopped: disk full. Nothing was changed.", 0, true},
        {UpdateState::Failed, 0, 0, true, "The update stopped: disk full.", 0, true},
    };
    for (const Case& c : cases) {
        launcher::Updater::Status s;
        s.state = c.state;
        s.done = c.done;
        s.total = c.total;
        s.unrestored = c.unrestored;
        // Set in all the cases, so those that didn't fail also prove that they leave the message
        // out.
        s.message = "disk full";
        const launcher::UpdateProgress p = launcher::updateProgress(s);
        EXPECT_EQ(p.text, c.text);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.text;
        EXPECT_EQ(p.failed, c.failed) << c.text;
    }
}

// MT19937 as its definition gives it, to check the motes against.
class Mt19937 {
public:
    explicit Mt19937(std::uint32_t seed) {
        state[0] = seed;
        // The product is meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
        for (int i = 1; i < 624; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + std::uint32_t(i);
    }
    std::uint32_t next() {
        if (index == 624) {
            // Renews the block in place, in rising order. From i = 227 on, (i + 397) % 624 wraps
            // to words already renewed in this pass, and the last word pairs with the new
            // state[0]; working from a copy would give another sequence.
            for (int i = 0; i < 624; ++i) {
                const std::uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % 624] & 0x7FFFFFFFu);
                state[i] = state[(i + 397) % 624] ^ (y >> 1) ^ (y & 1 ? 0x9908B0DFu : 0);
            }
            index = 0;
        }
        std::uint32_t y = state[index++];
        // Mixes only the word handed out; the stored one stays as it is for the next renewal.
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ (y >> 18);
    }

private:
    std::uint32_t state[624];
    // Starts past the end, so the first next() renews the block before it reads a word.
    int index = 624;
};

TEST(LauncherMotes, MadeFromTheSeededGenerator) {
    const std::vector<launcher::Mote> motes = launcher::makeMotes();
    ASSERT_EQ(motes.size(), 34u);
    Mt19937 mt(1234);
    for (std::size_t i = 0; i < motes.size(); ++i) {
        float r[8];
        // The upper 24 bits over 2^24 fit a float exactly and give 0 up to but not including 1.
        // Eight draws go to each mote in this order, so one draw more or less would shift all that
        // follow.
        for (float& v : r) v = static_cast<float>(mt.next() >> 8) / 16777216.0f;
        const launcher::Mote& m = motes[i];
        EXPECT_FLOAT_EQ(m.x, r[0] * 1280) << i;
        EXPECT_FLOAT_EQ(m.y, r[1] * 720) << i;
        EXPECT_FLOAT_EQ(m.vx, (r[2] - 0.5f) * 14) << i;
        EXPECT_FLOAT_EQ(m.vy, r[3] * -16 - 6) << i;
        // The product of two draws leans towards small motes; sizes run from 30 to 180.
        EXPECT_FLOAT_EQ(m.size, r[5] * r[4] * 150 + 30) << i;
        EXPECT_FLOAT_EQ(m.phase, r[6] * 6.28f) << i;
        EXPECT_EQ(m.kind, static_cast<int>(r[7] * 3) % 3) << i;
        EXPECT_LE(m.vy, -6) << i;
        EXPECT_GE(m.vy, -22) << i;
    }
}

TEST(LauncherStick, RepeatsWhileHeld) {
    using D = launcher::StickRepeat::Direction;
    // One object takes all the polls, so their order and rising times matter: each result depends
    // on the direction held before it and since when.
    launcher::StickRepeat repeat;
    const std::vector<platform::Stick> down = {{0, 30000}}, none = {{0, 0}};
    struct Poll {
        double at;
        std::vector<platform::Stick> sticks;
        D expected;
    };
    const Poll polls[] = {
        {0.00, none, D::None},
        {1.00, down, D::Down},             // at once
        {1.20, down, D::None},
        {1.34, down, D::None},
        {1.36, down, D::Down},             // after 0.35 s
        {1.40, down, D::None},
        {1.48, down, D::Down},             // then every 0.12 s
        {1.60, down, D::Down},
        {1.61, none, D::None},             // let go
        {1.62, {{-25000, 0}}, D::Left},
        {1.63, {{0, -20001}}, D::Up},      // another direction acts at once
        {1.64, {{0, 20000}}, D::None},     // 20000 is not beyond it
        {1.65, {{30000, 30000}}, D::Down}, // the vertical axis first
        {1.66, {{0, 30000}, {0, -30000}}, D::Up},   // the last deflected pad decides
        {1.67, {{0, -30000}, {0, 0}}, D::None},     // still up, held
    };
    // At 1.34 the stick has been held 0.34 s, just short of the first repeat. At 1.67 the centred
    // second pad doesn't override the first, and up has been held for 0.01 s, so nothing is
    // reported.
    for (const Poll& p : polls) EXPECT_EQ(repeat.poll(p.sticks, p.at), p.expected) << "at " << p.at;
}

}  // namespace
