// One frame of the launcher window: backdrop, scrolling disc art, motes, logo, the items of
// the screen, its panel and the bottom band; the motes made at start-up; the progress texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "launcher/app/app.h"
#include "launcher/app/panels.h"
#include "launcher/app/text.h"

namespace launcher {

namespace {

constexpr Colour kBackdrop{0.01f, 0.01f, 0.04f, 1};
constexpr Colour kDiscLine{0.6f, 0.68f, 0.85f, 1};
constexpr Colour kTransparentBlack{0, 0, 0, 0};

// Two strips of the menu sheet, in its pixels. The first is also the filled part of progress bars
// and the glow, the second their empty ground.
constexpr Rect kButtonStrip{0, 0, 256, 41};
constexpr Rect kRowStrip{0, 43, 256, 41};
constexpr float kBackgroundSpeed = 120;   // source pixels a second
// Indexed by the Screen value less one, since the main screen has no heading; the order must
// follow the enum.
constexpr const char* kHeadings[] = {"settings", "mods", "setup", "coop", "update"};

Colour tint(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

// The strip of the sheet cut to the fraction of its width.
Rect stripPart(const Rect& strip, float fraction) { return {strip.x, strip.y, strip.w * fraction, strip.h}; }

// Cuts instead of rounding: 0.996 shows as 99, so 100 isn't shown before the work is complete.
int wholePercent(float fraction) { return static_cast<int>(fraction * 100); }

}  // namespace

std::vector<Mote> makeMotes() {
    // The fixed seed gives the same motes at each start, so the first picture doesn't vary in
    // their places.
    std::mt19937 generator(1234);
    // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1; a full
    // 32-bit value could round up to 1.
    const auto next = [&] { return static_cast<float>(generator() >> 8) * 0x1p-24f; };
    std::vector<Mote> motes(kMoteCount);
    for (Mote& m : motes) {
        float r[8];
        // All eight numbers are drawn before use, so the layout depends on their order: one more
        // or one fewer draw here shifts every later mote.
        for (float& v : r) v = next();
        m.x = r[0] * kLogicalWidth;
        m.y = r[1] * kLogicalHeight;
        m.vx = (r[2] - 0.5f) * 14;
        // Between -22 and -6 units a second, so a mote always rises. The frame relies on this and
        // brings motes back only from the top edge.
        m.vy = r[3] * -16 - 6;
        // The product of two draws favours small motes: sizes run from 30 to just under 180, with
        // a mean near 67.
        m.size = r[5] * r[4] * 150 + 30;
        m.phase = r[6] * 6.28f;
        // Must stay 0, 1 or 2, as it indexes both the disc's mote art and the bubbles.
        m.kind = static_cast<std::int32_t>(r[7] * 3) % 3;
    }
    return motes;
}

std::string formatClock(float seconds) {
    const long whole = static_cast<long>(seconds);
    char text[32];
    // Minutes aren't carried into hours and fractions are dropped: 75.9 gives 1:15 and 3725 gives
    // 62:05.
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string formatDuration(int seconds) {
    char text[48];
    // Less than a minute still reads as 1 min. From an hour up both parts are shown: 3725 gives 1
    // h 02 min.
    if (seconds < 3600) std::snprintf(text, sizeof text, "%ld min", std::max(1L, static_cast<long>(seconds) / 60));
    else std::snprintf(text, sizeof text, "%ld h %02ld min", static_cast<long>(seconds) / 3600, static_cast<long>(seconds) % 3600 / 60);
    return text;
}

// Half a unit is added before the division to round to the nearest: 1572864 bytes, one and a half
// units, read as 2 MB, and less than half a unit as 0 MB.
std::string formatMegabytes(std::uint64_t bytes) { return std::to_string((bytes + 524288) / 1048576) + " MB"; }

StepRow setupStepRow(const Setup::Status& s, int step) {
    StepRow row{std::to_string(step + 1) + ".  " + Setup::stepName(step), "", kBlueGrey};
    // Steps before the current one count as done. The current one shows its percentage or why it
    // ended, and later ones keep the empty state and the grey they began with.
    if (s.done || step < s.step) row.state = "Done", row.colour = kGreen;
    else if (step == s.step && s.running) row.state = std::to_string(wholePercent(s.stepFraction)) + "%", row.colour = kAmber;
    else if (step == s.step) row.state = s.cancelled ? "Cancelled" : "Stopped", row.colour = s.cancelled ? kBlueGrey : kRed;
    return row;
}

std::string setupProgressText(const Setup::Status& s) {
    std::string text = std::to_string(wholePercent(s.progress)) + "%   " + formatClock(s.elapsed);
    // A negative time left means there is no estimate, and the text stops after the clock. With
    // progress 0.5, 75 s gone and 300 s left it reads "50%   1:15   about 5 min left".
    if (s.secondsLeft >= 0) text += "   about " + formatDuration(static_cast<int>(s.secondsLeft)) + " left";
    return text;
}

UpdateProgress updateProgress(const Updater::Status& s) {
    switch (s.state) {
    case UpdateState::Downloading: {
        UpdateProgress p{"Downloading: " + formatMegabytes(s.done)};
        // A total of zero means the size isn't known: the text then gives only what has arrived,
        // and nothing is divided by zero.
        if (s.total != 0) {
            p.text += " of " + formatMegabytes(s.total);
            p.fraction = static_cast<float>(static_cast<double>(s.done) / static_cast<double>(s.total));
        }
        return p;
    }
    case UpdateState::Unpacking: return {"Unpacking...", 1};
    case UpdateState::Installing: return {"Installing...", 1};
    case UpdateState::Done: return {"Done. Starting the new version...", 1};
    case UpdateState::Failed:
        // The promise that nothing was changed is left out when the updater reports files it
        // couldn't put back.
        return {"The update stopped: " + s.message + (s.unrestored ? "." : ". Nothing was changed."), 0, true};
    default: return {"Starting...", 0};
    }
}

// Draws the empty strip, then the filled one over it, then an optional additive glow on the filled
// part. Without the menu sheet there is no bar, and the text beside it has to tell the progress.
void App::drawProgressBar(const Rect& rect, float fraction, float glow) {
    if (!menuSheet.handle) return;
    drawRegion(window, menuSheet, &kRowStrip, rect, tint(0.6f, 0.6f, 0.7f), Blend::Normal);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    // Source and destination are cut by the same fraction, so the art is uncovered and not
    // squeezed: at 0.25 a bar 700 wide shows 64 of the 256 source columns across 175 units.
    const Rect source = stripPart(kButtonStrip, f), filled{rect.x, rect.y, rect.w * f, rect.h};
    drawRegion(window, menuSheet, &source, filled, kWhite, Blend::Normal);
    if (glow > 0) drawRegion(window, menuSheet, &source, filled, tint(0.5f, 0.8f, 1.0f, glow), Blend::Add);
}

// Draws the heading and then each item at the rectangle of the same index, so both lists must come
// from the same look at the items. An item with an id is a button with a picture label; one
// without is a text row with an optional value.
void App::drawItems(float dt, const std::vector<Item>& list, const std::vector<Rect>& rects) {
    if (screen != Screen::Main) {
        const Texture& heading = label(kHeadings[static_cast<int>(screen) - 1]);
        // The heading fades in over 0.2 s while it drops from 32 to 52, with its right edge held
        // at 1220.
        const float a = std::min(5 * screenTime, 1.0f), w = heading.width * 0.62f;
        heading.draw(window, {1220 - w, 52 - 20 * (1 - a), w, heading.height * 0.62f}, tint(1, 1, 1, a), Blend::Normal);
    }
    const float pulse = 0.1f * std::sin(5 * clock);
    const float arrowSwing = 2 * std::sin(6 * clock);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        const Rect& r = rects[i];
        const bool s = static_cast<std::int32_t>(i) == selected;
        // The glow outlives the frame, so it can fade after the selection moves on. The remainder
        // keeps the index inside the array; items a whole kGlowSlots apart share one slot.
        float& glow = itemGlow[i % kGlowSlots];
        // Closes part of the gap to 1 or 0: a fifth at 60 frames a second. The limit of 1 keeps a
        // long step from overshooting.
        glow += ((s ? 1.0f : 0.0f) - glow) * std::min(12 * dt, 1.0f);
        const float g = glow;
        // Each item starts 0.05 s after the one above and takes a sixth of a second, so item 4
        // moves from 0.2 s to about 0.37 s after the screen opens.
        const float p = std::clamp(6 * (screenTime - 0.05f * static_cast<float>(i)), 0.0f, 1.0f);
        // Quick at first, then slowing: halfway through, p of 0.5 gives e of 0.75, and the item is
        // 10 units right of its place at three quarters of its opacity.
        const float e = 1 - (1 - p) * (1 - p);
        const Rect slid{r.x + 40 * (1 - e), r.y, r.w, r.h};
        if (!item.id.empty()) {
            if (menuSheet.handle) {
                const float k = s ? 1.0f : 0.78f;
                drawRegion(window, menuSheet, &kButtonStrip, slid, tint(k, k, k, e), Blend::Normal);
                if (g > 0)
                    drawRegion(window, menuSheet, &kButtonStrip, slid, tint(0.5f, 0.8f, 1.0f, g * (pulse + 0.22f) * e),
                               Blend::Add);
            } else {
                // Without the menu sheet a button is a plain gradient with an edge one unit thick.
                gradientRect(window, slid, tint(0.05f, 0.45f, 0.95f, 0.9f * e), tint(0.1f, 0.18f, 0.55f, 0.9f * e),
                             tint(0.06f, 0.12f, 0.45f, 0.9f * e), tint(0.03f, 0.3f, 0.8f, 0.9f * e));
                const Colour edge = tint(0.3f, 0.95f, 1.0f, (s ? 1.0f : 0.5f) * e);
                fillRect(window, {slid.x, slid.y, slid.w, 1}, edge);
                fillRect(window, {slid.x, slid.y + slid.h - 1, slid.w, 1}, edge);
                // The sides leave out the corner units that the top and bottom already cover,
                // since blending them twice would make the corners brighter.
                fillRect(window, {slid.x, slid.y + 1, 1, slid.h - 2}, edge);
                fillRect(window, {slid.x + slid.w - 1, slid.y + 1, 1, slid.h - 2}, edge);
            }
            const Texture& image = label(item.id);
            if (image.handle) {
                // The largest scale that fits both ways: 30 units stay free in width, and the
                // image's height less 52 may fill 60% of the row. For a 300 x 60 row and a 400 x
                // 100 image the limits are 0.675 and 0.75, so 0.675 is used.
                const float f = std::min((r.w - 30) / image.width, 0.6f * r.h / (image.height - 52));
                const Colour ink = s ? tint(1, 1, 1, e) : tint(0.16f, 0.24f, 0.55f, e);
                image.draw(window, {slid.x + (r.w - f * image.width) / 2, r.y + (r.h - f * image.height) / 2 + 1,
                                    f * image.width, f * image.height},
                           ink, Blend::Normal);
            }
            continue;
        }
        if (menuSheet.handle) {
            drawRegion(window, menuSheet, &kRowStrip, slid, s ? tint(1, 1, 1, e) : tint(0.7f, 0.7f, 0.75f, e), Blend::Normal);
            if (s)
                drawRegion(window, menuSheet, &kButtonStrip, slid, tint(0.6f, 0.85f, 1.0f, (pulse + 0.35f) * g * e),
                           Blend::Add);
        }
        const Colour plain = tint(0.72f, 0.8f, 1.0f, e);
        if (item.label)
            drawText(window, font, item.label(), slid.x + 26, r.y + (r.h - 24) / 2, 1, s ? tint(1, 1, 1, e) : plain,
                     Align::Left);
        const std::string value = item.value ? item.value() : std::string();
        // A row without a value gets no arrows either, even when it can be stepped.
        if (value.empty()) continue;
        const float right = slid.x + r.w - 26;
        const float top = r.y + (r.h - 24) / 2;
        // A row that can be stepped keeps 34 units at the right for its arrow, selected or not, so
        // the value doesn't jump when the selection moves.
        drawText(window, font, value, item.step ? right - 34 : right, top, 1, s ? tint(1.0f, 0.93f, 0.55f, e) : plain,
                 Align::Right);
        if (s && item.step) {
            const Colour arrow = tint(1.0f, 0.85f, 0.3f, e);
            drawText(window, font, ">", right + arrowSwing, top, 1, arrow, Align::Right);
            // Placed from the measured value: with right at 1000 and a value 100 wide it starts at
            // 848. The swing has the opposite sign to the other arrow's, so the two move apart and
            // together.
            drawText(window, font, "<", right - 34 - textWidth(font, value, 1) - 18 - arrowSwing, top, 1, arrow,
                     Align::Left);
        }
    }
}

void App::drawSetupPanel() {
    // One copy serves the whole panel, so the title, rows and bars agree even if the build moves
    // on meanwhile.
    const Setup::Status s = setup.status();
    const char* title = s.running ? "Building the game from your disc"
                        : s.done  ? "The game is ready"
                        : s.cancelled ? "Cancelled"
                                      : "The setup stopped";
    drawText(window, font, title, 640, 112, 1.1f, kWhite, Align::Centre);
    drawWrapped(window, font,
                "No game code comes with this program: the recompiler translates the program on your own disc into "
                "native code, here on your computer. It is done once.",
                240, 150, 800, 0.8f, kBlueGrey, 28, 2);
    for (int i = 0; i < 5; ++i) {
        const StepRow row = setupStepRow(s, i);
        const float y = 222 + 32 * static_cast<float>(i);
        drawText(window, font, row.text, 330, y, 0.9f, row.colour, Align::Left);
        if (!row.state.empty()) drawText(window, font, row.state, 950, y, 0.9f, row.colour, Align::Right);
    }
    // A failure replaces the bars with the error. A cancelled build shows neither and ends after
    // the step rows.
    if (s.failed) {
        drawWrapped(window, font, s.error, 240, 392, 800, 0.85f, kRed, 28, 4);
        drawText(window, font, "setup.log has the details.", 640, 496, 0.75f, kBlueGrey, Align::Centre);
        return;
    }
    if (!s.running && !s.done) return;
    std::string activity = Setup::stepName(s.step);
    if (!s.message.empty()) activity += ": " + s.message;
    drawText(window, font, activity, 290, 388, 0.75f, kBlueGrey, Align::Left);
    if (menuSheet.handle) {
        drawRegion(window, menuSheet, &kRowStrip, {290, 414, 700, 16}, tint(0.6f, 0.6f, 0.7f), Blend::Normal);
        // The thin bar follows the current step and the thicker one below it the whole build.
        const float f = std::clamp(s.stepFraction, 0.0f, 1.0f);
        const Rect source = stripPart(kButtonStrip, f);
        drawRegion(window, menuSheet, &source, {290, 414, 700 * f, 16}, kWhite, Blend::Normal);
    }
    // The glow swings between 0.04 and 0.20, so the bar shows life even while its fraction stands
    // still.
    drawProgressBar({290, 442, 700, 30}, s.progress, std::sin(4 * clock) * 0.08f + 0.12f);
    drawText(window, font, setupProgressText(s), 640, 480, 0.8f, kWhite, Align::Centre);
    if (!s.note.empty()) drawWrapped(window, font, s.note, 240, 506, 800, 0.7f, kBlueGrey, 24, 1);
}

void App::drawUpdatePanel() {
    const Updater::Status s = updater.status();
    drawText(window, font, "Updating to version " + s.latest, 640, 112, 1.1f, kWhite, Align::Centre);
    drawWrapped(window, font,
                "Only this program's own files are replaced: your saves, settings and mods stay. The new version "
                "builds the game from your disc again, once, the next time you press PLAY.",
                240, 150, 800, 0.8f, kBlueGrey, 28, 2);
    const UpdateProgress progress = updateProgress(s);
    if (progress.failed) {
        drawWrapped(window, font, progress.text, 240, 300, 800, 0.9f, kRed, 30, 3);
        return;
    }
    drawProgressBar({290, 300, 700, 30}, progress.fraction, std::sin(4 * clock) * 0.08f + 0.12f);
    drawText(window, font, progress.text, 640, 346, 0.85f, kWhite, Align::Centre);
    if (s.state != UpdateState::Done || relaunched) return;
    // The release's launcher is there only after an install whose download passed its
    // signature check; it is started once.
    relaunched = true;
    platform::ProcessHandle started = platform::kNoProcess;
    std::string error;
    std::error_code ec;
    // Only a successful start closes the launcher. After a failure the window stays with a notice,
    // and the flag set above keeps the next frame from trying again.
    if (startProcess(started, programFolder / platform::kLauncherProgram, {}, std::filesystem::current_path(ec), error))
        quit = true;
    else
        setNotice("Updated: start the launcher again (" + error + ").");
}

void App::drawModsPanel() {
    if (!mods.empty()) return;
    drawWrapped(window, font,
                "No mods installed. Mods are folders with a mod.ini, put in: " + pathToUtf8(gameFolder / "mods"), 240,
                300, 800, 1, kWhite, 30, 99);
}

std::string App::bandText(const std::vector<Item>& list, bool& isNotice) const {
    // A fresh notice wins over the help of the selected item until kNoticeSeconds have passed on
    // the frame clock; the flag tells the caller which of the two it got.
    isNotice = clock - noticeTime < kNoticeSeconds;
    if (isNotice) return notice;
    // The sign is tested before the cast, as a negative selection would turn into a huge index.
    // Outside the list the text is empty.
    const bool inList = selected >= 0 && static_cast<std::size_t>(selected) < list.size();
    return inList && list[selected].help ? list[selected].help() : std::string();
}

void App::drawBottomBand(const std::vector<Item>& list) {
    fillRect(window, {0, 612, 1280, 108}, tint(0, 0, 0, 0.45f));
    // The corners go clockwise from the top left, so the first and last are the left side: the
    // line runs from clear at the left to bright at the right.
    gradientRect(window, {0, 611, 1280, 2}, tint(0.1f, 0.6f, 1.0f, 0), tint(0.1f, 0.9f, 1.0f, 0.8f),
                 tint(0.1f, 0.9f, 1.0f, 0.8f), tint(0.1f, 0.6f, 1.0f, 0));
    if (discUsable()) {
        bool isNotice = false;
        const std::string text = bandText(list, isNotice);
        drawWrapped(window, font, text, 60, 624, 1160, 0.92f, isNotice ? kAmber : kWhite, 29, 2);
        // Both kinds of separator are looked for, and a path with neither is shown whole.
        const std::size_t cut = settings.disc.find_last_of("\\/");
        const std::string file = cut == std::string::npos ? settings.disc : settings.disc.substr(cut + 1);
        drawText(window, font, "Disc: " + file, 640, 690, 0.7f, kDiscLine, Align::Centre);
        return;
    }
    const Texture& problem = label(discProblem.empty() ? "nodisc" : discProblem);
    if (!problem.handle) return;
    // At most half size, and less when the label would pass 1200 units: a width of 3000 gives 0.4,
    // a width of 2000 gives 0.5.
    const float l = std::min(1200 / problem.width, 0.5f);
    problem.draw(window, {(1280 - problem.width * l) / 2, 650, problem.width * l, problem.height * l}, kWhite,
                 Blend::Normal);
}

// Runs the callback with a new texture as the target and gives the texture back. The callback
// draws from 0, 0 and not from the place on the window. On failure the result is empty, so callers
// must be able to draw directly.
Texture App::layer(float width, float height, const std::function<void()>& draw) {
    // Rounded up so that a fraction of a unit at the edge isn't cut off.
    const int w = static_cast<int>(std::ceil(width)), h = static_cast<int>(std::ceil(height));
    Texture texture{platform::createDrawingTexture(window, w, h), float(w), float(h)};
    if (!texture.handle) return {};
    if (!platform::drawInto(window, texture.handle)) {
        dropTexture(texture);
        return {};
    }
    draw();
    // Null hands drawing back to the window; without it the rest of the frame would land in the
    // texture.
    platform::drawInto(window, nullptr);
    return texture;
}

// The background art scrolls upward at 120 source pixels a second, very dim, over the backdrop.
// One period of it is drawn once, whole, as the frame would draw it, and then copied: the
// software renderer would otherwise scale and tint a window's worth of art every frame.
void App::drawBackground() {
    // The art is scaled to the window's width and keeps its shape: 640 x 1024 over a width of 1280
    // gives s of 2 and a tile 2048 high.
    const float s = kLogicalWidth / background.width, tile = background.height * s;
    if (!backgroundLayer.handle)
        backgroundLayer = layer(kLogicalWidth, tile, [&] {
            fillRect(window, {0, 0, kLogicalWidth, tile}, kBackdrop);
            background.draw(window, {0, 0, kLogicalWidth, tile}, tint(0.08f, 0.08f, 0.08f), Blend::Normal);
        });
    // The first copy starts at or above the top edge, and more follow until the bottom is covered.
    // With s of 2 and a tile of 2048, a clock of 10 s gives 2400, so the copy starts at -352 and
    // ends at 1696.
    for (float y = -std::fmod(clock * kBackgroundSpeed * s, tile); y < kLogicalHeight; y += tile) {
        // The layer already holds the backdrop, so it replaces what is there. The art drawn
        // directly is blended over the backdrop that the frame has filled in.
        if (backgroundLayer.handle) backgroundLayer.draw(window, {0, y, kLogicalWidth, tile}, kWhite, Blend::Copy);
        else background.draw(window, {0, y, kLogicalWidth, tile}, tint(0.08f, 0.08f, 0.08f), Blend::Normal);
    }
}

// The shade over the bottom of the window: from transparent black to black of 0.45, drawn once.
// Black over the layer's transparent ground keeps each pixel's alpha as the gradient gives it.
void App::drawShade() {
    const Rect shade{0, 560, 1280, 160};
    const auto draw = [&](const Rect& r) {
        gradientRect(window, r, kTransparentBlack, kTransparentBlack, tint(0, 0, 0, 0.45f), tint(0, 0, 0, 0.45f));
    };
    // The layer is drawn from its own corner and only the copy goes to 560. If it can't be made,
    // the gradient is drawn straight onto the window.
    if (!shadeLayer.handle) shadeLayer = layer(shade.w, shade.h, [&] { draw({0, 0, shade.w, shade.h}); });
    if (shadeLayer.handle) shadeLayer.draw(window, shade, kWhite, Blend::Normal);
    else draw(shade);
}

// Moves the clocks first, then draws from back to front, so later calls cover earlier ones. A step
// of 0 is valid and draws the same moment again.
void App::frame(float dt) {
    clock += dt;
    screenTime += dt;
    platform::clearWindow(window);
    fillRect(window, {0, 0, kLogicalWidth, kLogicalHeight}, kBackdrop);
    if (background.handle) drawBackground();
    drawShade();
    for (Mote& m : motes) {
        m.x += m.vx * dt;
        m.y += m.vy * dt;
        // A mote is moved only once it is wholly out of sight. It comes back below the bottom edge
        // in a random column, so the stream doesn't repeat itself.
        if (m.y < -m.size) {
            m.y = kLogicalHeight + m.size;
            m.x = static_cast<float>(std::rand() % kLogicalWidth);
        }
        // Sideways a mote wraps to the other edge with its own size as margin, so it drifts in
        // instead of popping up.
        if (m.x < -m.size) m.x = kLogicalWidth + m.size;
        else if (m.x > kLogicalWidth + m.size) m.x = -m.size;
        // The choice is made per kind, so disc art and bubbles can appear together.
        const Texture& sprite = moteArt[m.kind].handle ? moteArt[m.kind] : bubbles[m.kind];
        sprite.draw(window, {m.x - m.size / 2, m.y - m.size / 2, m.size, m.size},
                    tint(1, 1, 1, std::sin(clock * 0.8f + m.phase) * 0.25f + 0.35f), Blend::Add);
    }
    // One list for both: the lobby's rows follow the relay thread, so a second look may differ.
    const std::vector<Item> list = items();
    const std::vector<Rect> rects = layoutItems(screen, discUsable(), list);
    const auto n = static_cast<std::int32_t>(list.size());
    // The list can shrink between frames; the selection then falls back to the last item, or to 0
    // when there is none. This comes before the items and the band, which both use it.
    if (selected >= n) selected = std::max(n - 1, 0);
    if (logo.handle) {
        const float target = screen == Screen::Main ? 1.0f : 0.0f;
        // Eases between two places: on the main screen the logo grows to 530 units at 130, 100, on
        // the others it shrinks to 230 at 0, -10.
        logoScale += (target - logoScale) * std::min(8 * dt, 1.0f);
        const float t = logoScale, side = 230 + 300 * t;
        logo.draw(window, {130 * t, 110 * t - 10, side, side}, kWhite, Blend::Normal);
    }
    drawItems(dt, list, rects);
    if (screen == Screen::Setup) drawSetupPanel();
    else if (screen == Screen::Update) drawUpdatePanel();
    else if (screen == Screen::Mods) drawModsPanel();
    // Given the same list as the items, so the help text belongs to the row drawn as selected.
    drawBottomBand(list);
}

}  // namespace launcher
