#include "kit/kit.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/calls.h"
#include "kit/recorder.h"
#include "kit/frame_stats.h"

namespace aurora {

namespace {

// Owned by the main thread: every kit call but the log comes from it.
struct Kit {
    AuroraConfig config;
    bool headless = false;
    bool imguiFrame = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::vector<AuroraEvent> events;
    gx::VertexFormat format;   // the GX state carries over from frame to frame
    FrameStats frame;
    AuroraStats last;
    std::uint64_t lastTicks = 0;
    // Switches a renderer reads; kept as set.
    bool widescreenAspect = false, widescreenViewport = false;
    float framebufferScale = 0;
    long refusalsLeft = 0;   // AURORA_TEST_REFUSE_FRAMES: frames to refuse first, for tests
};

Kit& kit() {
    static Kit k;
    return k;
}

void log(int level, const char* module, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void log(int level, const char* module, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) return;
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
    if (k.headless) {
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);   // builds the atlas; nothing shows it
        io.DisplaySize = ImVec2(static_cast<float>(k.config.windowWidth), static_cast<float>(k.config.windowHeight));
        return;
    }
    ImGui_ImplSDL2_InitForSDLRenderer(k.window);
    ImGui_ImplSDLRenderer_Init(k.renderer);
}

}  // namespace

AuroraInfo initialize(const AuroraConfig& config) {
    calls::record("initialize");
    Kit& k = kit();
    k.config = config;
    const char* headless = std::getenv("AURORA_HEADLESS");
    k.headless = headless && *headless && std::string(headless) != "0";
    if (k.config.windowWidth == 0 || k.config.windowHeight == 0) k.config.windowWidth = 1280, k.config.windowHeight = 720;
    Uint32 systems = SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER | (k.headless ? 0 : SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(systems) != 0) fail("SDL start-up failed");

    AuroraInfo info;
    if (!k.headless) {
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (config.startFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        k.window = SDL_CreateWindow(config.appName ? config.appName : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    static_cast<int>(k.config.windowWidth), static_cast<int>(k.config.windowHeight), flags);
        if (!k.window) fail("no window");
        Uint32 rflags = config.cpuRenderer ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
        k.renderer = SDL_CreateRenderer(k.window, -1, rflags | (config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
        if (!k.renderer && !config.cpuRenderer) k.renderer = SDL_CreateRenderer(k.window, -1, SDL_RENDERER_SOFTWARE);
        if (!k.renderer) fail("no renderer");
        SDL_RendererInfo r;
        if (SDL_GetRendererInfo(k.renderer, &r) == 0) log(1, "sdl", "renderer %s", r.name);
    }
    startImGui(k);
    int w = static_cast<int>(k.config.windowWidth), h = static_cast<int>(k.config.windowHeight);
    if (k.window) SDL_GetWindowSize(k.window, &w, &h);
    info.windowSize = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    info.framebufferSize = get_window_size();
    info.backend = k.headless ? 0 : 1;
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
    k.events.push_back({AURORA_NONE, {}});
    return k.events.data();
}

void set_widescreen_aspect(bool on) { calls::record("set_widescreen_aspect"), kit().widescreenAspect = on; }
void set_widescreen_viewport(bool on) { calls::record("set_widescreen_viewport"), kit().widescreenViewport = on; }
void set_framebuffer_scale(float scale) { calls::record("set_framebuffer_scale"), kit().framebufferScale = scale; }

void enable_vsync(bool on) {
    calls::record("enable_vsync");
    if (kit().renderer) SDL_RenderSetVSync(kit().renderer, on ? 1 : 0);
}

void set_fullscreen(bool on) {
    calls::record("set_fullscreen");
    if (kit().window) SDL_SetWindowFullscreen(kit().window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

AuroraSize get_window_size() {
    Kit& k = kit();
    int w = static_cast<int>(k.config.windowWidth), h = static_cast<int>(k.config.windowHeight);
    if (k.renderer && SDL_GetRendererOutputSize(k.renderer, &w, &h) != 0) w = h = 0;
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

void set_window_size(std::uint32_t width, std::uint32_t height) {
    calls::record("set_window_size");
    Kit& k = kit();
    if (k.window) SDL_SetWindowSize(k.window, static_cast<int>(width), static_cast<int>(height));
    else k.config.windowWidth = width, k.config.windowHeight = height;
}

double display_refresh_rate() {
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
    const Uint8* keys = SDL_GetKeyboardState(&n);
    return scancode >= 0 && scancode < n && keys[scancode];
}

std::string pref_path(const char* app) {
    char* path = SDL_GetPrefPath(nullptr, app);
    std::string out = path ? path : "";
    SDL_free(path);
    return out;
}

AuroraStats get_stats() { return kit().last; }

void* make_imgui_texture(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    Kit& k = kit();
    if (!k.renderer || width == 0 || height == 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(k.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       static_cast<int>(width), static_cast<int>(height));
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    if (SDL_UpdateTexture(t, nullptr, rgba, static_cast<int>(width * 4)) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    return t;
}

namespace fifo {

void write_data(const std::uint8_t* data, std::size_t size) {
    calls::record("write_data");
    recorder::frameBytes(data, size);
    Kit& k = kit();
    std::string error = gx::readStream({data, size}, k.format, k.frame);
    if (!error.empty()) log(3, "gx", "%s", error.c_str());
}

}  // namespace fifo

void GXInit(void*, std::uint32_t) { calls::record("GXInit"); }
void VIInit() { calls::record("VIInit"); }
void VIConfigure(const GXRenderModeObj&) { calls::record("VIConfigure"); }

}  // namespace aurora

using namespace aurora;

bool aurora_begin_frame() {
    calls::record("begin_frame");
    Kit& k = kit();
    if (k.window && (SDL_GetWindowFlags(k.window) & SDL_WINDOW_MINIMIZED)) return false;
    if (k.refusalsLeft > 0) {
        --k.refusalsLeft;
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    std::uint64_t now = SDL_GetPerformanceCounter();
    io.DeltaTime = std::max(1e-4f, static_cast<float>(now - k.lastTicks) / static_cast<float>(SDL_GetPerformanceFrequency()));
    k.lastTicks = now;
    if (k.headless) {
        io.DisplaySize = ImVec2(static_cast<float>(k.config.windowWidth), static_cast<float>(k.config.windowHeight));
    } else {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }
    ImGui::NewFrame();
    k.imguiFrame = true;
    k.frame.startFrame();
    return true;
}

void aurora_end_frame() {
    calls::record("end_frame");
    Kit& k = kit();
    if (!k.imguiFrame) return;
    k.imguiFrame = false;
    ImGui::Render();
    k.last = k.frame.stats();
    if (!k.renderer) return;
    const Colour c = k.frame.clearColour();
    SDL_SetRenderDrawColor(k.renderer, c.r, c.g, c.b, 255);
    SDL_RenderClear(k.renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(k.renderer);
}
