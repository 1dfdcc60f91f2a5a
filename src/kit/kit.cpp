/*
 * Runs the kit around one shared Kit state: initialize brings up SDL, the GL context, the renderer
 * and ImGui, in that order, and must come before any frame. A frame then runs from
 * aurora_begin_frame through fifo::write_data to aurora_end_frame. The GX bytes are walked into
 * the frame's counters and, when a renderer exists, into that renderer as well, so a run without
 * OpenGL still parses and counts. Ending a frame stores its statistics and, with a window, puts
 * picture and ImGui on screen. The setters store switches that take effect at once or at the next
 * frame.
 */
#include "kit/kit.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/calls.h"
#include "kit/recorder.h"
#include "kit/frame_stats.h"
#include "kit/gl/context.h"
#include "kit/gl/renderer.h"
#include "kit/gl/tee_sink.h"

namespace aurora {

namespace {

// Owned by the main thread: every kit call but the log comes from it.
struct Kit {
    // A copy of the struct, but its strings are still the caller's pointers. The width and height
    // in it stand in for the window's size whenever there is no window.
    AuroraConfig config;
    bool headless = false;
    // True from an accepted aurora_begin_frame to its aurora_end_frame; it lets the end call
    // return early after a refused frame.
    bool imguiFrame = false;
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    // Declared before the renderer so that it is destroyed after it: members go in reverse order,
    // and GL objects need their context.
    std::unique_ptr<gl::HeadlessContext> headlessContext;
    std::unique_ptr<gl::Renderer> renderer;   // null when no OpenGL 3.3 context could be made
    // Backs the pointer that update() returns, so that pointer holds only until the next update().
    std::vector<AuroraEvent> events;
    gx::VertexFormat format;   // the GX state carries over from frame to frame
    // The counters of the frame being built; last takes its result at the end, so get_stats never
    // shows a half-built frame.
    FrameStats frame;
    AuroraStats last;
    std::uint64_t lastTicks = 0;
    // Switches a renderer reads; kept as set.
    bool widescreenAspect = false, widescreenViewport = false;
    // Below 1 means the scale follows the window's height.
    float framebufferScale = 0;
    long refusalsLeft = 0;   // AURORA_TEST_REFUSE_FRAMES: frames to refuse first, for tests
};

// Built on first use, which C++ makes thread-safe; this matters because the log reaches it from
// other threads too.
Kit& kit() {
    static Kit k;
    return k;
}

// The attribute has the compiler check the arguments from the fourth on against the format, which
// is the third.
void log(int level, const char* module, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void log(int level, const char* module, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had, not what it wrote. A
    // 600-character message gives n = 600 while the buffer holds 511 and the terminator, so length
    // becomes 511.
    std::uint32_t length = static_cast<std::uint32_t>(std::min<int>(n, sizeof text - 1));
    if (LogCallback cb = kit().config.logCallback) cb(level, module, text, length);
    else std::fprintf(stderr, "[aurora] %s: %.*s\n", module, static_cast<int>(length), text);
}

[[noreturn]] void fail(const char* what) {
    log(4, "sdl", "%s: %s", what, SDL_GetError());
    std::abort();   // the log callback normally ends the process first
}

void startImGui(Kit& k) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;   // the runtime keeps its own settings
    if (k.config.imGuiInitCallback) k.config.imGuiInitCallback();
    // Headless, neither ImGui backend is started, and update() and aurora_begin_frame skip their
    // calls to match. NewFrame still expects a built font atlas and a display size, so both are
    // provided here.
    if (k.headless) {
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);   // builds the atlas; nothing shows it
        io.DisplaySize = ImVec2(static_cast<float>(k.config.windowWidth), static_cast<float>(k.config.windowHeight));
        return;
    }
    ImGui_ImplSDL2_InitForOpenGL(k.window, k.glContext);
    ImGui_ImplOpenGL3_Init("#version 330 core");
}

// The GL context: the window's, or a surfaceless one when headless; then the renderer.
void startRenderer(Kit& k) {
    // Each failure in here is logged or leaves the renderer null, and start-up goes on; only a
    // missing window or window context is fatal. GL functions can be loaded only once a context is
    // current.
    if (k.headless) {
        k.headlessContext = std::make_unique<gl::HeadlessContext>();
        if (!k.headlessContext->create()) {
            log(2, "gl", "headless frames are not drawn: %s", k.headlessContext->error().c_str());
            k.headlessContext.reset();
            return;
        }
    }
    if (!gl::loadFunctions()) return log(2, "gl", "frames are not drawn: OpenGL 3.3 core is missing functions");
    k.renderer = std::make_unique<gl::Renderer>([](const std::string& line) { log(2, "gl", "%s", line.c_str()); });
    if (!k.renderer->ok()) return k.renderer.reset();
    // An unset 0 becomes 1, and a request for 64 becomes 16.
    k.renderer->setMaxAnisotropy(std::clamp<std::uint32_t>(k.config.maxTextureAnisotropy, 1, 16));
    // The TEV programs of earlier runs are compiled now rather than at their first draw; each
    // new one joins the file.
    if (k.config.cachePath && *k.config.cachePath) {
        std::string path = k.config.cachePath;
        if (path.back() != '/' && path.back() != '\\') path += '/';
        path += "tev_programs.bin";
        std::ifstream in(path, std::ios::binary);
        // A missing file simply reads as no bytes.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::vector<gl::ShaderKey> keys = gl::parseKeys(bytes);
        k.renderer->precompile(keys);
        if (!keys.empty()) log(1, "gl", "%zu TEV programs compiled ahead", keys.size());
        // Set after precompile, so keys just read from the file are not reported back and appended
        // again. The path is captured by value because the callback outlives this function; each
        // new key is appended as one record.
        k.renderer->onNewProgram([path](const gl::ShaderKey& key) {
            const std::vector<std::uint8_t> record = gl::serialiseKey(key);
            std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(record.data()),
                                                                      static_cast<std::streamsize>(record.size()));
        });
    }
    log(1, "gl", "renderer %s, OpenGL %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

// The picture scaled to the window keeping its 4:3 shape (or the window's with widescreen).
void present(Kit& k) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(k.window, &w, &h);
    // Drawing the frame may have left other state behind. Scissor and colour mask both limit
    // glClear, and the scissor limits the blit, so they are reset before the bars are cleared to
    // black.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (k.renderer) {
        // Fit to the width first, then to the height if that is too tall. A 1920x1080 window at
        // 4:3 gives ph = 1440, which exceeds 1080, so ph = 1080, pw = 1440 and x = 240: a bar on
        // each side. The max keeps a height of 0 from dividing by zero.
        const float aspect = k.widescreenAspect ? static_cast<float>(w) / static_cast<float>(std::max(h, 1)) : 4.0f / 3.0f;
        int pw = w, ph = static_cast<int>(static_cast<float>(w) / aspect);
        if (ph > h) ph = h, pw = static_cast<int>(static_cast<float>(h) * aspect);
        const int x = (w - pw) / 2, y = (h - ph) / 2;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, k.renderer->pictureFramebuffer());
        // The picture's rows run top first; the window's bottom first.
        glBlitFramebuffer(0, 0, static_cast<GLint>(k.renderer->pictureWidth()), static_cast<GLint>(k.renderer->pictureHeight()),
                          x, y + ph, x + pw, y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Binds the window for reading and drawing again, since ImGui draws next.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

// The EFB scale: the switch's n, or with 0 the window's height in 480-line steps.
void applyScale(Kit& k) {
    if (!k.renderer) return;
    float scale = k.framebufferScale;
    // Rounded up, so the picture is never rendered with fewer lines than the window shows: 1080 /
    // 480 = 2.25 gives 3, and 720 gives 2. A set scale is rounded to the nearest whole number
    // instead, 2.4 to 2.
    if (scale < 1) scale = std::ceil(static_cast<float>(get_window_size().height) / 480.0f);
    k.renderer->setScale(static_cast<std::uint32_t>(std::max(1.0f, std::round(scale))));
}

// With the widescreen viewport on, the EFB widens to the window's shape: extra pixels on each
// side of the console's 4:3 screen, as many as the window's width adds at its height.
void applyWidth(Kit& k) {
    if (!k.renderer) return;
    const AuroraSize size = get_window_size();
    // For 1920x1080 the aspect is 1.778; times 0.75 that is 1.333 of the 4:3 width, and a third of
    // the 320-pixel half screen gives 107 extra pixels per side. A 4:3 or narrower window gives 0,
    // as does a height of 0.
    const double aspect = size.height ? static_cast<double>(size.width) / size.height : 4.0 / 3.0;
    const double extra = k.widescreenViewport ? std::max(0.0, (aspect * 0.75 - 1.0) * 320.0) : 0.0;
    k.renderer->setWideExtra(static_cast<std::uint32_t>(std::lround(extra)));
}

}  // namespace

AuroraInfo initialize(const AuroraConfig& config) {
    calls::record("initialize");
    Kit& k = kit();
    // Stored before anything can log, because log() finds the callback here.
    k.config = config;
    const char* headless = std::getenv("AURORA_HEADLESS");
    // Unset, empty and "0" mean a window; any other value, even "false", means headless.
    k.headless = headless && *headless && std::string(headless) != "0";
    // One missing dimension replaces both, so a given width is not paired with a default height.
    if (k.config.windowWidth == 0 || k.config.windowHeight == 0) k.config.windowWidth = 1280, k.config.windowHeight = 720;
    // Video is left out when headless, so no display is needed.
    Uint32 systems = SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER | (k.headless ? 0 : SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(systems) != 0) fail("SDL start-up failed");

    AuroraInfo info;
    if (!k.headless) {
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (config.startFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // Set before the context exists, because Mesa reads it while loading its driver. The GL
        // attributes below likewise affect only what is created after them.
        if (config.cpuRenderer) SDL_setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);   // Mesa's CPU rasteriser
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        k.window = SDL_CreateWindow(config.appName ? config.appName : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    static_cast<int>(k.config.windowWidth), static_cast<int>(k.config.windowHeight),
                                    flags | SDL_WINDOW_OPENGL);
        if (!k.window) fail("no window");
        k.glContext = SDL_GL_CreateContext(k.window);
        if (!k.glContext) fail("no OpenGL 3.3 core context");
        // Works on the current context, which SDL_GL_CreateContext has just made this one.
        SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
    }
    startRenderer(k);
    startImGui(k);
    // windowSize is in SDL's screen units and framebufferSize in pixels; on a high-DPI display a
    // 1280x720 window may have a 2560x1440 framebuffer.
    int w = static_cast<int>(k.config.windowWidth), h = static_cast<int>(k.config.windowHeight);
    if (k.window) SDL_GetWindowSize(k.window, &w, &h);
    info.windowSize = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    info.framebufferSize = get_window_size();
    info.backend = k.headless ? 0 : 1;
    // Gives the first frame a start time, so its delta does not count from zero.
    k.lastTicks = SDL_GetPerformanceCounter();
    if (const char* refuse = std::getenv("AURORA_TEST_REFUSE_FRAMES")) k.refusalsLeft = std::atol(refuse);
    return info;
}

const AuroraEvent* update() {
    Kit& k = kit();
    k.events.clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (!k.headless) ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT) {
            k.events.push_back({AURORA_EXIT, {}});
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            k.events.push_back({AURORA_WINDOW_RESIZED, {static_cast<std::uint32_t>(e.window.data1),
                                                        static_cast<std::uint32_t>(e.window.data2)}});
        }
    }
    // The terminator also means the array is never empty. The pointer is taken after this last
    // push, since a push may move the storage.
    k.events.push_back({AURORA_NONE, {}});
    return k.events.data();
}

// Both switches are only stored: present() reads the aspect at the end of a frame, applyWidth()
// the viewport at the start of one.
void set_widescreen_aspect(bool on) { calls::record("set_widescreen_aspect"), kit().widescreenAspect = on; }
void set_widescreen_viewport(bool on) { calls::record("set_widescreen_viewport"), kit().widescreenViewport = on; }
void set_framebuffer_scale(float scale) {
    calls::record("set_framebuffer_scale");
    kit().framebufferScale = scale;
    applyScale(kit());
}

void enable_vsync(bool on) {
    calls::record("enable_vsync");
    if (kit().window) SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void set_fullscreen(bool on) {
    calls::record("set_fullscreen");
    if (kit().window) SDL_SetWindowFullscreen(kit().window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

AuroraSize get_window_size() {
    Kit& k = kit();
    // The configured size stays in place when there is no window to ask.
    int w = static_cast<int>(k.config.windowWidth), h = static_cast<int>(k.config.windowHeight);
    if (k.window) SDL_GL_GetDrawableSize(k.window, &w, &h);
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// A window takes SDL's screen units, not the pixels get_window_size returns. Headless, the new
// size reaches ImGui at the next aurora_begin_frame.
void set_window_size(std::uint32_t width, std::uint32_t height) {
    calls::record("set_window_size");
    Kit& k = kit();
    if (k.window) SDL_SetWindowSize(k.window, static_cast<int>(width), static_cast<int>(height));
    else k.config.windowWidth = width, k.config.windowHeight = height;
}

double display_refresh_rate() {
    // Checked before the window, so the override also works headless; text that is no number gives
    // 0.
    if (const char* forced = std::getenv("AURORA_REFRESH_RATE")) return std::atof(forced);
    Kit& k = kit();
    if (!k.window) return 0;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(k.window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
}

bool key_down(int scancode) {
    int n = 0;
    // SDL owns this array and refreshes it as events are pumped, so the answer is as fresh as the
    // last update(). The bounds check makes an unknown scancode read as up.
    const Uint8* keys = SDL_GetKeyboardState(&n);
    return scancode >= 0 && scancode < n && keys[scancode];
}

std::string pref_path(const char* app) {
    char* path = SDL_GetPrefPath(nullptr, app);
    std::string out = path ? path : "";
    // SDL allocated the path, so SDL must free it; a null is accepted, and the caller then gets an
    // empty string.
    SDL_free(path);
    return out;
}

AuroraStats get_stats() { return kit().last; }

void* make_imgui_texture(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    Kit& k = kit();
    if (!k.window || width == 0 || height == 0) return nullptr;
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return nullptr;
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
    // The default minifying filter expects mipmaps, and a texture with a single level would then
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(t));   // ImGui's OpenGL backend takes the name
}

namespace fifo {

void write_data(const std::uint8_t* data, std::size_t size) {
    calls::record("write_data");
    // Handed over before the walk, so bytes that the walk rejects are passed on too.
    recorder::frameBytes(data, size);
    Kit& k = kit();
    std::string error;
    if (k.renderer) {
        gl::TeeSink both(k.frame, *k.renderer);
        // k.format persists between calls, so vertex formats set in one write size the draws of
        // later ones. On an error the commands before the fault have already been taken in; it is
        // logged and the frame continues.
        error = gx::readStream({data, size}, k.format, both);
    } else {
        error = gx::readStream({data, size}, k.format, k.frame);
    }
    if (!error.empty()) log(3, "gx", "%s", error.c_str());
}

}  // namespace fifo

void GXInit(void*, std::uint32_t) { calls::record("GXInit"); }
void VIInit() { calls::record("VIInit"); }
void VIConfigure(const GXRenderModeObj& mode) {
    calls::record("VIConfigure");
    if (kit().renderer) kit().renderer->setEfbSize(mode.fbWidth, mode.efbHeight);
}

FramePixels read_frame_pixels(std::uint32_t waitMs) {
    Kit& k = kit();
    if (!k.renderer) return {};
    gl::Pixels p = k.renderer->readPicture(waitMs);
    // The pixel buffer is moved rather than copied.
    return {p.width, p.height, std::move(p.rgba)};
}

}  // namespace aurora

using namespace aurora;

// A refusal comes before any state changes: no ImGui frame is open, and lastTicks stays, so the
// next accepted frame's delta covers the skipped time.
bool aurora_begin_frame() {
    calls::record("begin_frame");
    Kit& k = kit();
    if (k.window && (SDL_GetWindowFlags(k.window) & SDL_WINDOW_MINIMIZED)) return false;
    // With a count of 3, three calls return false and the fourth begins a frame; calls refused for
    // a minimised window do not use it up.
    if (k.refusalsLeft > 0) {
        --k.refusalsLeft;
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    std::uint64_t now = SDL_GetPerformanceCounter();
    // Subtracted as integers first, because a float could not hold the large tick values exactly.
    // The floor of 0.1 ms keeps the delta above zero, which ImGui requires.
    io.DeltaTime = std::max(1e-4f, static_cast<float>(now - k.lastTicks) / static_cast<float>(SDL_GetPerformanceFrequency()));
    k.lastTicks = now;
    if (k.headless) {
        io.DisplaySize = ImVec2(static_cast<float>(k.config.windowWidth), static_cast<float>(k.config.windowHeight));
    } else {
        // The backends go before ImGui::NewFrame, which uses the display size and input they
        // supply.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }
    ImGui::NewFrame();
    k.imguiFrame = true;
    k.frame.startFrame();
    // Before the renderer begins, so a resize or switch since the last frame counts from this one.
    applyWidth(k);
    if (k.renderer) k.renderer->beginFrame();
    return true;
}

void aurora_end_frame() {
    calls::record("end_frame");
    Kit& k = kit();
    if (!k.imguiFrame) return;
    k.imguiFrame = false;
    // Closes the ImGui frame, headless too, since each NewFrame needs its end before the next.
    ImGui::Render();
    k.last = k.frame.stats();
    // The renderer's own counts replace those from the stream.
    if (k.renderer) {
        k.renderer->endFrame();
        const gl::RendererStats r = k.renderer->stats();
        k.last = {r.draws, r.mergedDraws, r.pipelines};
    }
    if (!k.window) return;
    // The order is the layering: present clears the window and lays down the picture, ImGui draws
    // over it, and the swap shows both.
    present(k);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(k.window);
}
