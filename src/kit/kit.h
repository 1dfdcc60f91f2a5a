// The graphics kit: the window, events, frames, the GX command stream, ImGui and pads.
// SDL2 carries the window, input and the renderer; with AURORA_HEADLESS set there is no
// window and frames are only read and counted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImFont;

namespace aurora {

// Kit messages: level 0 debug, 1 info, 2 warn, 3 error, 4 fatal.
using LogCallback = void (*)(int level, const char* module, const char* message, std::uint32_t length);
// Called once the ImGui context exists and before its font atlas is built.
using ImGuiInitCallback = ImFont* (*)();

struct AuroraConfig {
    const char* appName = nullptr;
    const char* configPath = nullptr;
    const char* cachePath = nullptr;
    int desiredBackend = 0;          // 0: the kit's default
    std::uint32_t maxTextureAnisotropy = 0;
    bool vsync = false;
    bool startFullscreen = false;
    std::uint32_t windowWidth = 0, windowHeight = 0;
    bool cpuRenderer = false;
    LogCallback logCallback = nullptr;
    ImGuiInitCallback imGuiInitCallback = nullptr;
};

struct AuroraSize {
    std::uint32_t width = 0, height = 0;
};

struct AuroraInfo {
    int backend = 0;
    AuroraSize windowSize, framebufferSize;
};

enum AuroraEventType : int { AURORA_NONE = 0, AURORA_EXIT = 1, AURORA_WINDOW_RESIZED = 2 };

struct AuroraEvent {
    int type = AURORA_NONE;
    AuroraSize size;   // AURORA_WINDOW_RESIZED
};

struct AuroraStats {
    std::uint32_t draws = 0, mergedDraws = 0, pipelines = 0;
};

// Opens the window (unless headless), the renderer and ImGui. A failure is fatal.
AuroraInfo initialize(const AuroraConfig& config);
// This pass's events, ended by one of type AURORA_NONE.
const AuroraEvent* update();

void set_widescreen_aspect(bool on);
void set_widescreen_viewport(bool on);
void set_framebuffer_scale(float scale);
void enable_vsync(bool on);
void set_fullscreen(bool on);
// The drawable size in pixels (the configured size when headless).
AuroraSize get_window_size();
void set_window_size(std::uint32_t width, std::uint32_t height);
// Refresh rate of the display that holds the window; 0 without a window or a known mode.
// AURORA_REFRESH_RATE overrides it (for tests).
double display_refresh_rate();
// Whether the key with that SDL scancode is down.
bool key_down(int scancode);
// The per-user folder of the application (created), with a trailing separator.
std::string pref_path(const char* app);
// An ImGui texture of RGBA8 pixels (rows top first), kept until exit; null when headless or
// when the renderer refuses it.
void* make_imgui_texture(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba);
// Counts of the frame last ended.
AuroraStats get_stats();

namespace fifo {
// Appends console-format GX command bytes to the frame being built.
void write_data(const std::uint8_t* data, std::size_t size);
}

// The picture of the frame last drawn, read back: rows top first, each pixel R, G, B, A.
// Waits at most waitMs for the GPU; empty when it did not finish in time or nothing draws
// (no OpenGL context).
struct FramePixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
inline constexpr std::uint32_t kReadBackWaitMs = 5000;   // generous for a software rasteriser on a busy machine
FramePixels read_frame_pixels(std::uint32_t waitMs = kReadBackWaitMs);

// The console's render mode, as far as the kit uses it.
struct GXRenderModeObj {
    std::uint32_t viTVmode;
    std::uint16_t fbWidth, efbHeight, xfbHeight;
    std::uint16_t viXOrigin, viYOrigin, viWidth, viHeight;
    std::uint32_t xFBmode;
    std::uint8_t field_rendering, aa;
};

void GXInit(void* commandArea, std::uint32_t size);
void VIInit();
void VIConfigure(const GXRenderModeObj& mode);

}  // namespace aurora

// False when no frame can be drawn this pass (for example a minimised window; tests make
// the kit refuse the first frames with AURORA_TEST_REFUSE_FRAMES).
bool aurora_begin_frame();
void aurora_end_frame();
