/*
 * Runs the main thread: it brings up Aurora and the controllers, starts the game thread and then
 * repeats one pass until the run ends. A pass polls input, applies changed settings, takes the
 * finished game frames, has a picture built from them and draws it. Frames come from the game
 * thread through gxTakeFrames and go to the in-between builder, which decides what is shown for a
 * display time. Settings are shared with the rest of the program, so each pass compares them with
 * the values last applied. The process ends through endRun, never by returning.
 */
#include "runtime/frontend/frontend.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "kit/pad.h"
#include "platform/platform.h"
#include "runtime/coop/game.h"
#include "runtime/coop/overlay.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/sched.h"
#include "runtime/core/stall.h"
#include "runtime/diag/frame_dumps.h"
#include "runtime/diag/scripted_input.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/frontend/host_input.h"
#include "runtime/frontend/loop_rules.h"
#include "runtime/gx/wide.h"
#include "runtime/hw/audio.h"
#include "runtime/hw/dvd.h"
#include "runtime/hw/vi.h"
#include "runtime/inbetween/inbetween.h"
#include "runtime/menu/menu.h"
#include "runtime/settings/settings.h"

namespace rt {

// Stored anew by applySettings in every pass, from the widescreen setting and the current window
// size.
std::atomic<float> g_wideExtra{0};
// Looked at once a pass; when set, the run ends there with exit code 0.
std::atomic<bool> g_quitRequested{false};

namespace {

using ull = unsigned long long;

constexpr u32 kCommandAreaSize = 0x10000;
constexpr int kTakeTimeoutMs = 16;
constexpr u32 kMenuRel = 91;
constexpr u32 kGameModeAddr = 0x803AD818, kLevelAddr = 0x803AD820;

alignas(32) u8 s_commandArea[kCommandAreaSize];   // handed to the kit's GX start-up

std::int64_t nowNs() { return platform::steadyNowNs(); }
double msBetween(std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) * 1e-6; }

[[noreturn]] void endRun(u64 frames) {
    logPrintf("[frontend] exiting after %llu frames\n", static_cast<ull>(frames));
    // The game thread may still run or wait: end without static destructors.
    platform::exitNow(0);
}

// Only an unset variable gives the fallback; text without a leading number gives 0.
long envDecimal(const char* name, long fallback) {
    const char* v = platform::getEnv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

// ZPR_STOP_AFTER frames counted from the link frame of module ZPR_DUMP_REL.
bool stopAfterRelFrames(u64 seen) {
    static const long after = envDecimal("ZPR_STOP_AFTER", 0);
    static const long rel = envDecimal("ZPR_DUMP_REL", -1);
    // The range check also guards the table index below.
    if (after == 0 || rel < 0 || rel > 255) return false;
    u64 linked = g_relLinkFrame[rel].load();
    // With link frame 500 and ZPR_STOP_AFTER 60 the run stops at frame 559, the same counting as
    // the relative dumps use.
    return linked != 0 && seen + 1 >= linked + static_cast<u64>(after);
}

// ZPR_NO_VSYNC: in-between frames never switch vsync on.
bool noVsync() {
    static const bool set = platform::getEnv("ZPR_NO_VSYNC") != nullptr;
    return set;
}

// Quit events of this pass's poll.
bool quitEvent() {
    // The update call has to run in every pass, as it is where the window's events come from.
    // Events after an exit are left unread, since both callers end the run at once.
    for (const aurora::AuroraEvent* e = aurora::update(); e->type != aurora::AURORA_NONE; ++e)
        if (e->type == aurora::AURORA_EXIT) return true;
    return false;
}

// The runtime's render mode: NTSC interlaced, 640 by 480, double-field XFB.
constexpr aurora::GXRenderModeObj kRenderMode = {0, 640, 480, 480, 40, 0, 640, 480, 1, 0, 0};

// The state of the main loop, used by the main thread only. The game thread reaches it just
// through the frame queue and the shared atomics and settings, so the fields need no lock.
class Frontend {
public:
    Frontend(int argc, char** argv, bool headless, u64 frameLimit)
        : argc_(argc), argv_(argv), headless_(headless), frameLimit_(frameLimit) {}

    void start(void (*gameThreadBody)());
    [[noreturn]] void run() {
        for (;;) pass();
    }

private:
    void pass();
    void dumpInterpTest();
    void applySettings();
    void takeFrame(const GxFrame& f);
    void watchMenu();
    void jumpToMenu(u32 menu, u32 base);
    void report(std::int64_t now);
    void reportNoFrame();

    int argc_;
    char** argv_;
    bool headless_;
    u64 frameLimit_;

    // Counts from 1 at the first frame taken. Scripts, dumps, limits and log lines all use this
    // number.
    u64 seen_ = 0;                 // V: game frames taken
    double period_ = 1.0 / 60;     // W
    // Negative until a frame has been taken, so the first one does not change the period.
    double previousSubmit_ = -1;
    bool interpActive_ = false, interpAllowed_ = false, vsyncApplied_ = false;
    // Negative means the in-between test mode is off; otherwise the fraction of the way between
    // two frames to show.
    double testValue_ = -1;
    bool stop_ = false;

    std::vector<GxFramePtr> taken_;
    std::vector<u8> bytes_;
    // Two sets used in turn with slots_: the blocks and the frame of the picture drawn last stay
    // untouched while the next one is built.
    std::vector<GxBlock> blocks_[2];
    std::vector<u8> testBytes_;          // the in-between test mode's pictures
    std::vector<GxBlock> testBlocks_;
    GxFramePtr slots_[2];
    int slot_ = 0;
    // Compared by address and never followed. One of the two slots still holds that frame, so a
    // new frame cannot turn up at the same address.
    const GxFrame* lastDrawn_ = nullptr;
    float lastFraction_ = -1;

    bool appliedFullscreen_ = false, appliedWidescreen_ = false;
    // The start values mean "not applied yet". The scale is therefore set in the first pass, while
    // volume and window size are only recorded the first time.
    s32 appliedWidth_ = 0, appliedHeight_ = 0, appliedInternalres_ = -1, appliedVolume_ = -1;
    bool f11Down_ = false;

    FrameDumps dumps_;
    bool menuJumped_ = false;
    NoFrameWatch noFrame_;
    IdenticalFrameWatch identical_;
    FrameRateCap cap_;
    u32 menuWord_ = 0, subMenuWord_ = 0;
    bool menuSeen_ = false;
    u64 menuChangeFrame_ = 0;

    u64 beginRefusals_ = 0;
    u64 drawn_ = 0;
    double buildMs_ = 0, commandMs_ = 0, endMs_ = 0;
    std::int64_t lastReport_ = 0;
    // The totals at the last report; the next one divides the differences by the time between
    // them.
    u64 reportSeen_ = 0, reportSubmits_ = 0, reportRetraces_ = 0, reportDrawn_ = 0;
};

// The order counts: the headless variable is set before Aurora starts, the settings are loaded
// before the arguments that override them, and the game thread starts only when graphics, video
// and controllers are up.
void Frontend::start(void (*gameThreadBody)()) {
    if (headless_) platform::setEnv("AURORA_HEADLESS", "1");
    installNameTagProjector();
    loadSettings();
    GameSettings& s = settings();
    bool fullscreen = s.fullscreen, widescreen = s.widescreen, vsyncOption = false;
    u32 width = static_cast<u32>(s.width), height = static_cast<u32>(s.height);
    // Later arguments win over earlier ones. "--window 1920x1080" sets both sizes, "--window 800"
    // only the width, and a last "--window" without a value is ignored.
    for (int i = 1; i < argc_; ++i) {
        if (std::strcmp(argv_[i], "--no-widescreen") == 0) widescreen = false;
        else if (std::strcmp(argv_[i], "--fullscreen") == 0) fullscreen = true;
        else if (std::strcmp(argv_[i], "--vsync") == 0) vsyncOption = true;
        else if (std::strcmp(argv_[i], "--window") == 0 && i + 1 < argc_) std::sscanf(argv_[++i], "%ux%u", &width, &height);
    }
    // One zero replaces both sizes, so the pair keeps its shape: 1280 by 720 is 16:9 and 1280 by
    // 960 is 4:3.
    if (width == 0 || height == 0) {
        width = 1280;
        height = widescreen ? 720 : 960;
    }
    // The merged values go back into the settings, so applySettings compares with what the window
    // was really opened with.
    s.widescreen = widescreen;
    s.fullscreen = fullscreen;
    s.width = static_cast<s32>(width);
    s.height = static_cast<s32>(height);

    // The configuration keeps bare pointers into this string; static storage keeps them valid for
    // the whole run.
    static const std::string prefPath = aurora::pref_path("ZPRX Recompiled");
    aurora::AuroraConfig config;
    config.appName = "Zephyrun: Recompiled";
    config.configPath = prefPath.c_str();
    config.cachePath = prefPath.c_str();
    config.maxTextureAnisotropy = static_cast<u32>(std::clamp(s.anisotropy, 1, 16));
    config.vsync = vsyncOption;
    config.startFullscreen = fullscreen;
    config.windowWidth = width;
    config.windowHeight = height;
    config.cpuRenderer = platform::getEnv("ZPR_CPU_RENDERER") != nullptr;
    config.logCallback = auroraLog;
    config.imGuiInitCallback = onImGuiInit;
    aurora::AuroraInfo info = aurora::initialize(config);
    aurora::set_widescreen_aspect(widescreen);
    aurora::set_widescreen_viewport(widescreen);
    appliedWidescreen_ = widescreen;
    appliedFullscreen_ = fullscreen;
    logPrintf("[frontend] Aurora up: backend %d, window %ux%u, framebuffer %ux%u\n", info.backend,
              info.windowSize.width, info.windowSize.height, info.framebufferSize.width, info.framebufferSize.height);

    // GX and VI start inside the first frame the kit begins; a refused frame is tried again.
    while (!aurora_begin_frame()) {
        // Quit is also polled here, so a window that never gets its first frame can still be
        // closed.
        if (quitEvent() || g_stopRequested.load()) endRun(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTakeTimeoutMs));
    }
    aurora::GXInit(s_commandArea, kCommandAreaSize);
    aurora::VIInit();
    aurora::VIConfigure(kRenderMode);
    aurora_end_frame();

    if (!bindDefaultKeyboard()) logPrintf("[frontend] keyboard bindings rejected\n");
    aurora::PADInit();
    aurora::PADSetKeyboardActive(0, true);
    pollHostInput();

    logPrintf("[frontend] controllers ready; starting the game\n");
    try {
        // Detached because nobody joins it: endRun leaves the process while the thread may still
        // be running.
        std::thread(gameThreadBody).detach();
    } catch (const std::system_error& e) {
        fatal("the game thread did not start: %s", e.what());
    }

    int choice = interpChoice(argc_, argv_, platform::getEnv("ZPR_INTERP"));
    // A negative choice leaves the saved setting alone; 1 turns in-between frames on and 0 turns
    // them off.
    if (choice >= 0) s.interp = choice == 1;
    if (const char* test = platform::getEnv("ZPR_INTERP_TEST")) testValue_ = std::atof(test);
    double rate = aurora::display_refresh_rate();
    interpAllowed_ = interpAllowed(choice == 1, headless_, rate);
    // The test mode excludes normal in-between frames, since each of them sets the display time in
    // its own way.
    interpActive_ = testValue_ < 0 && s.interp && interpAllowed_;
    if (interpActive_ && s.vsync && !noVsync()) {
        aurora::enable_vsync(true);
        vsyncApplied_ = true;
    }
    logPrintf("[frontend] display %.0f Hz: in-between frames %s\n", rate,
              testValue_ >= 0 ? "test" : interpActive_ ? "on" : "off");
    lastReport_ = nowNs();
}

// Each value is compared with the one applied last, so the kit is called only on a change and
// whoever edits the settings need not tell the frontend.
void Frontend::applySettings() {
    GameSettings& s = settings();
    if (s.widescreen != appliedWidescreen_) {
        aurora::set_widescreen_aspect(s.widescreen);
        aurora::set_widescreen_viewport(s.widescreen);
        appliedWidescreen_ = s.widescreen;
    }
    if (s.internalres != appliedInternalres_) {
        aurora::set_framebuffer_scale(static_cast<float>(s.internalres));
        appliedInternalres_ = s.internalres;
    }
    if (s.volume != appliedVolume_) {
        if (appliedVolume_ >= 0) audioSetVolume(static_cast<float>(s.volume) / 100.0f);
        appliedVolume_ = s.volume;
    }
    if (!s.fullscreen && !headless_ && (s.width != appliedWidth_ || s.height != appliedHeight_)) {
        // On the first visit the size is only recorded, because the window was already created
        // from these settings.
        if (appliedWidth_ != 0) aurora::set_window_size(static_cast<u32>(s.width), static_cast<u32>(s.height));
        appliedWidth_ = s.width;
        appliedHeight_ = s.height;
    }

    bool active = testValue_ < 0 && s.interp && interpAllowed_;
    if (active != interpActive_) logPrintf("[frontend] in-between frames %s\n", active ? "on" : "off");
    interpActive_ = active;
    // Vsync goes on only together with in-between frames, so switching those off drops it as well.
    bool vsync = active && s.vsync && !noVsync();
    if (vsync != vsyncApplied_) {
        aurora::enable_vsync(vsync);
        vsyncApplied_ = vsync;
    }

    aurora::AuroraSize size = aurora::get_window_size();
    g_wideExtra.store(wideExtraFor(s.widescreen, size.width, size.height), std::memory_order_relaxed);

    bool f11 = aurora::key_down(SDL_SCANCODE_F11);
    // Acts on the press alone; otherwise holding F11 would toggle the mode in every pass.
    if (f11 && !f11Down_) {
        s.fullscreen = !s.fullscreen;
        saveSettings();
    }
    f11Down_ = f11;
    // Placed after the key check, so an F11 press takes effect in the same pass.
    if (s.fullscreen != appliedFullscreen_) {
        aurora::set_fullscreen(s.fullscreen);
        appliedFullscreen_ = s.fullscreen;
    }
}

void Frontend::watchMenu() {
    // The module's base pointer may be used only while the module is linked.
    if (!g_relLinked[kMenuRel].load()) return;
    u32 base = g_relBasePtr[kMenuRel][6];
    u32 menu = rd32(base + 0x62054), sub = rd32(base + 0x62058);
    setScriptMenu(menu, sub);
    jumpToMenu(menu, base);
    if (menuSeen_ && menu == menuWord_ && sub == subMenuWord_) return;
    logPrintf("[menu] frame %llu: menu %u sub %u\n", static_cast<ull>(seen_), menu, sub);
    // A new sub-menu within the same menu is logged but does not restart the menu's frame count.
    if (!menuSeen_ || menu != menuWord_) menuChangeFrame_ = seen_;
    menuSeen_ = true;
    menuWord_ = menu;
    subMenuWord_ = sub;
}

// ZPR_MENU "a:b@c": once, when the game shows menu c and has for 60 frames, menu a, sub b.
void Frontend::jumpToMenu(u32 menu, u32 base) {
    static u32 to = 0, sub = 0, when = 0;
    // Read once. All three numbers must be present, or the jump stays off.
    static const bool set = [] {
        const char* v = platform::getEnv("ZPR_MENU");
        return v && std::sscanf(v, "%u:%u@%u", &to, &sub, &when) == 3;
    }();
    if (!set || menuJumped_ || !menuSeen_ || menu != when || seen_ - menuChangeFrame_ < 60) return;
    menuJumped_ = true;
    wr32(base + 0x62054, to);
    wr32(base + 0x62058, sub);
}

void Frontend::takeFrame(const GxFrame& f) {
    // Counted first, so everything below sees this frame's own number.
    ++seen_;
    if (previousSubmit_ >= 0) period_ = nextFramePeriod(period_, f.submitTime, previousSubmit_);
    // Logs the first three frames and then every 600th.
    if (seen_ < 4 || seen_ % 600 == 0)
        logPrintf("[frontend] game frame %llu: %zu bytes of GX commands\n", static_cast<ull>(seen_), f.commands.size());
    if (identical_.observe(frameHash(f.commands))) {
        logPrintf("[stall] frame %llu: the game has shown an identical frame for 3 s; disc: %s\n",
                  static_cast<ull>(seen_), dvdStatusText().c_str());
        traceDumpThreads();
        sched::dump();
    }
    // Must come before watchMenu, which passes the menu on to setScriptMenu, and that stamps a
    // change with the frame set here.
    setScriptFrame(seen_);
    dumps_.frameTaken(f, seen_);
    watchMenu();
    // Only a flag: the pass still hands this frame to the builder, then leaves its loop and ends
    // the run. A limit of 0 means none.
    if (frameLimit_ && seen_ >= frameLimit_) stop_ = true;
    if (stopAfterRelFrames(seen_)) stop_ = true;
    previousSubmit_ = f.submitTime;
}

void Frontend::reportNoFrame() {
    logPrintf("[stall] no game frame for 3 s (last: frame %llu, game mode %X, level %u); disc: %s\n",
              static_cast<ull>(seen_), rd32(kGameModeAddr), rd16(kLevelAddr), dvdStatusText().c_str());
    sched::dump();
    stallReport(100, 500);
}

void Frontend::report(std::int64_t now) {
    double dt = static_cast<double>(now - lastReport_) * 1e-9;
    u64 submits = gxFrameCount(), retraces = viRetraceCount();
    // With 300 frames in 5 s this gives 60. No elapsed time gives 0 instead of a division by zero.
    auto rate = [dt](u64 now, u64 before) { return dt > 0 ? static_cast<double>(now - before) / dt : 0.0; };
    // The times are averaged over the pictures drawn since the last report, which can be more than
    // the game frames when in-between frames are on.
    u64 drawnNow = drawn_ - reportDrawn_;
    auto each = [drawnNow](double ms) { return drawnNow ? ms / static_cast<double>(drawnNow) : 0.0; };
    aurora::AuroraStats k = aurora::get_stats();
    logPrintf("[frontend] %llu frames, %.1f fps (game submits %.1f/s, VI %.1f Hz), drawn %.1f/s (ms each: build %.2f, "
              "commands %.2f, end %.2f); %zu bytes GX; Aurora: %u draws (%u merged), %u pipelines\n",
              static_cast<ull>(seen_), rate(seen_, reportSeen_), rate(submits, reportSubmits_),
              rate(retraces, reportRetraces_), rate(drawn_, reportDrawn_), each(buildMs_), each(commandMs_),
              each(endMs_), bytes_.size(), k.draws, k.mergedDraws, k.pipelines);
    buildMs_ = commandMs_ = endMs_ = 0;
    lastReport_ = now;
    reportSeen_ = seen_;
    reportSubmits_ = submits;
    reportRetraces_ = retraces;
    reportDrawn_ = drawn_;
}

// In-between test mode on a dumped frame: its pictures built at the fractions 0, the test
// value and 1 of the way from the frame before, each drawn and read back into a file.
void Frontend::dumpInterpTest() {
    for (const double fraction : {0.0, testValue_, 1.0}) {
        testBlocks_.clear();
        float built = 1;
        // Fraction 1 asks for the latest frame's time and 0 for one period earlier. With the
        // latest at 5.00 s and a period of 0.02 s, 0.5 asks for 4.99 s. Separate buffers keep the
        // pass's own bytes, whose size the report prints afterwards.
        const GxFramePtr used = interpBuild(interpLatestTime() - (1 - fraction) * period_, testBytes_, testBlocks_, &built);
        if (!used || !aurora_begin_frame()) continue;
        aurora::fifo::write_data(testBytes_.data(), testBytes_.size());
        dumps_.dumpFractionPixels(seen_, fraction);
        aurora_end_frame();
        dumps_.afterEndFrame();
    }
}

// One turn of the loop. It may return early at several points when there is nothing new to draw,
// but quitting, input, settings and taking frames come before all of these, so they happen in
// every pass.
void Frontend::pass() {
    if (quitEvent()) endRun(seen_);
    pollHostInput();
    applySettings();

    // With in-between frames on and a frame at hand, a picture is due anyway, so this only looks.
    // Otherwise it waits up to 16 ms, which also keeps the loop from spinning.
    bool took = gxTakeFrames(taken_, interpActive_ && interpLatest() ? 0 : kTakeTimeoutMs);
    if (noFrame_.observe(gxNow(), took, seen_)) reportNoFrame();
    for (const GxFramePtr& f : taken_) {
        takeFrame(*f);
        interpPush(f);
        // The limit may be reached in the middle of a batch; the rest of the list is then left
        // out.
        if (stop_) break;   // frames beyond a frame limit are not counted
    }
    // Every pass, so the player can quit a game that stopped handing frames.
    if (stop_ || g_quitRequested.load() || g_stopRequested.load()) endRun(seen_);

    double displayTime;
    if (!interpLatest()) return;
    if (testValue_ >= 0) {
        // The test mode draws once for each pass that took frames, so its pictures do not depend
        // on the clock.
        if (!took) return;
        displayTime = interpLatestTime() - (1 - testValue_) * period_;
    } else if (interpActive_) {
        displayTime = interpClock(gxNow());
    } else if (took) {
        // Later than any submit time, so no in-between position is asked for.
        displayTime = 1e300;   // the newest complete frame
    } else {
        return;
    }

    std::int64_t buildStart = nowNs();
    blocks_[slot_].clear();
    float fraction = 1;
    GxFramePtr used = interpBuild(displayTime, bytes_, blocks_[slot_], &fraction);
    if (!used) return;
    // The same frame was already shown complete, so drawing it again would change nothing. The
    // short sleep is needed because the take above does not wait in this mode.
    if (interpActive_ && used.get() == lastDrawn_ && fraction >= 1 && lastFraction_ >= 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    const int cap = settings().fpscap;
    // A deadline of 0 means there is nothing to wait for. Without in-between frames the cap is not
    // used, as the game's own frames then set the pace.
    if (interpActive_ && cap > 0)
        if (std::int64_t until = cap_.deadline(nowNs(), cap)) platform::sleepUntilNs(until);
    lastDrawn_ = used.get();
    lastFraction_ = fraction;
    // Keeps the frame alive while its picture is drawn, even if the builder lets go of it.
    slots_[slot_] = std::move(used);
    std::int64_t built = nowNs();
    buildMs_ += msBetween(buildStart, built);

    // Nothing may be written without an open frame. The slot is not switched, so the next pass
    // builds into the same one, and the log shows the first three refusals and then every 600th.
    if (!aurora_begin_frame()) {
        ++beginRefusals_;
        if (beginRefusals_ <= 3 || beginRefusals_ % 600 == 0)
            logPrintf("[frontend] aurora_begin_frame refused (%llu)\n", static_cast<ull>(beginRefusals_));
        return;
    }
    std::int64_t commandStart = nowNs();
    dumps_.beforeWrite(bytes_, took, seen_);
    aurora::fifo::write_data(bytes_.data(), bytes_.size());
    // Only for a pass that took frames: in-between pictures repeat the same frame number and would
    // overwrite its file.
    if (took) dumps_.afterWrite(bytes_, seen_);
    std::int64_t commandEnd = nowNs();
    commandMs_ += msBetween(commandStart, commandEnd);
    // The overlay and menu come after the game's commands and before the frame ends, so they lie
    // on top of the picture. Headless runs draw the menu only when a test asks for it.
    if (headless_) {
        static const bool testMenu = platform::getEnv("ZPR_TEST_MENU") != nullptr;
        if (testMenu) menu::draw();
    } else {
        coop::drawOverlay();
        menu::draw();
    }
    std::int64_t endStart = nowNs();
    aurora_end_frame();
    dumps_.afterEndFrame();
    if (testValue_ >= 0 && took && dumps_.dumpsFrame(seen_)) dumpInterpTest();
    std::int64_t endDone = nowNs();
    endMs_ += msBetween(endStart, endDone);
    // Switched only after a completed picture, so the blocks just drawn outlive the next build.
    slot_ ^= 1;
    ++drawn_;
    // The check for a taken frame prevents repeats, since several in-between pictures can share
    // one frame number.
    if (took && (seen_ == 30 || seen_ % 300 == 0)) report(endDone);
}

}  // namespace

void installNameTagProjector() {
    // An adapter: the co-op code hands over a view position as an array, the projection takes
    // three numbers.
    coop::setProjector([](const float view[3], float& x, float& y) { return gxProjectToScreen(view[0], view[1], view[2], x, y); });
}

[[noreturn]] void runFrontend(int argc, char** argv, bool headless, u64 frameLimit, void (*gameThreadBody)()) {
    // Static, and never destroyed: run does not return, and endRun leaves without static
    // destructors.
    static Frontend frontend(argc, argv, headless, frameLimit);
    frontend.start(gameThreadBody);
    frontend.run();
}

}  // namespace rt
