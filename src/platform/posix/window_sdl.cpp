// The launcher's window through SDL2: one window with its renderer, drawn at a logical size
// letterboxed into it; events translated to the platform's own, mouse positions already in
// logical units (the renderer converts them as it passes them on).
#include <SDL2/SDL.h>

#include "platform/platform.h"

namespace platform {

// destroyWindow frees both. Textures belong to the renderer and die with it, so no texture pointer
// may be used after that.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// Starting the controller part also queues an added event for each pad already plugged in.
bool initWindowSystem() { return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0; }

void quitWindowSystem() { SDL_Quit(); }

// The path ends in a separator, so a file name can be appended directly; it is empty when SDL
// cannot tell.
std::string programFolder() {
    char* path = SDL_GetBasePath();
    if (!path) return {};
    // SDL allocated the path, so it is copied and then given back with SDL_free.
    std::string folder = path;
    SDL_free(path);
    return folder;
}

// Display 0 is the primary one; a height of 0 means it could not be read.
int primaryDisplayHeight() {
    SDL_DisplayMode mode;
    return SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.h : 0;
}

// Width and height are in screen units. On a high-DPI display the renderer may have more pixels
// than that, which the logical size hides from callers. Returns null when SDL cannot make the
// pair.
Window* createWindow(const std::string& title, int width, int height, bool hidden, int logicalWidth,
                     int logicalHeight) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Hidden from the start, so the window does not flash up before showWindow.
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (SDL_CreateWindowAndRenderer(width, height, flags, &window, &renderer) != 0) return nullptr;
    SDL_SetWindowTitle(window, title.c_str());
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_RenderSetVSync(renderer, 1);
    auto* w = new Window{window, renderer};
    setLogicalSize(w, logicalWidth, logicalHeight);
    return w;
}

void destroyWindow(Window* w) {
    if (!w) return;
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
    delete w;
}

// For 1280x720 in a 1920x1200 output the scale is the smaller of 1.5 and 1.67, so the picture is
// 1920x1080 with bars of 60 above and below.
void setLogicalSize(Window* w, int width, int height) {
    SDL_RenderSetLogicalSize(w->renderer, width, height);  // keeps the aspect: letterbox bars
}

void showWindow(Window* w) { SDL_ShowWindow(w->window); }
void hideWindow(Window* w) { SDL_HideWindow(w->window); }
void raiseWindow(Window* w) { SDL_RaiseWindow(w->window); }
bool windowShown(Window* w) { return (SDL_GetWindowFlags(w->window) & SDL_WINDOW_SHOWN) != 0; }

// While this is on, one typed character can give both a Key and a Text event from pollEvent.
void startTextInput() { SDL_StartTextInput(); }
void stopTextInput() { SDL_StopTextInput(); }

// Acts on the target last chosen by drawInto, so a drawing texture would become opaque black.
void clearWindow(Window* w) {
    // With a logical size set, clearing covers the whole target, bars included.
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
}

namespace {

// Clamped first, because converting an out-of-range float to Uint8 is undefined. Adding 0.5 rounds
// to nearest: 0.5 gives 128, and 1.0 gives 255.5, cut to 255.
Uint8 channel(float v) { return static_cast<Uint8>(SDL_clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Goes by the key code of the current layout, not by the key's physical place.
Key keyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_RETURN: return Key::Enter;
    case SDLK_KP_ENTER: return Key::KeypadEnter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_BACKSPACE: return Key::Backspace;
    default: return Key::Other;
    }
}

MouseButton mouseButtonOf(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_X1: return MouseButton::X1;
    case SDL_BUTTON_X2: return MouseButton::X2;
    default: return MouseButton::Other;
    }
}

// The compass names follow the Xbox layout, where A is the bottom button.
PadButton padButtonOf(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::Other;
    }
}

}  // namespace

// The source is in texture pixels, null meaning the whole texture; the destination is in the units
// of the current target. The tint multiplies the texture's colours.
void drawTexture(Window* w, void* texture, const Rect* source, const Rect& destination, const Colour& tint,
                 Blend blend) {
    if (!texture) return;
    auto* t = static_cast<SDL_Texture*>(texture);
    // Tint and blend mode stay on the texture after a draw, so all are set each time, or the
    // previous draw's would carry over.
    SDL_SetTextureColorMod(t, channel(tint.r), channel(tint.g), channel(tint.b));
    SDL_SetTextureAlphaMod(t, channel(tint.a));
    SDL_SetTextureBlendMode(t, blend == Blend::Add    ? SDL_BLENDMODE_ADD
                               : blend == Blend::Copy ? SDL_BLENDMODE_NONE
                                                      : SDL_BLENDMODE_BLEND);
    // SDL takes the source only in whole pixels, so 10.6 becomes 11, while the destination keeps
    // its fractions.
    SDL_Rect src;
    if (source)
        src = {static_cast<int>(SDL_lroundf(source->x)), static_cast<int>(SDL_lroundf(source->y)),
               static_cast<int>(SDL_lroundf(source->w)), static_cast<int>(SDL_lroundf(source->h))};
    const SDL_FRect dst{destination.x, destination.y, destination.w, destination.h};
    SDL_RenderCopyF(w->renderer, t, source ? &src : nullptr, &dst);
}

// The corners run clockwise from the top left, the same order as the points below.
void drawGradient(Window* w, const Rect& rect, const std::array<Colour, 4>& corners) {
    const Colour& c = corners[0];
    const auto same = [&](const Colour& o) { return o.r == c.r && o.g == c.g && o.b == c.b && o.a == c.a; };
    if (same(corners[1]) && same(corners[2]) && same(corners[3])) {
        // One colour: a plain fill, which the software renderer does far faster, and an opaque
        // one needs no blending at all.
        SDL_SetRenderDrawBlendMode(w->renderer, c.a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(w->renderer, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
        const SDL_FRect r{rect.x, rect.y, rect.w, rect.h};
        SDL_RenderFillRectF(w->renderer, &r);
        return;
    }
    const SDL_FPoint at[4] = {{rect.x, rect.y},
                              {rect.x + rect.w, rect.y},
                              {rect.x + rect.w, rect.y + rect.h},
                              {rect.x, rect.y + rect.h}};
    SDL_Vertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {at[i], {channel(corners[i].r), channel(corners[i].g), channel(corners[i].b), channel(corners[i].a)},
                       {0, 0}};
    // Both triangles share the diagonal from corner 0 to corner 2, so the centre is the average of
    // those two alone: if both are black it is black, whatever corners 1 and 3 are.
    static constexpr int kTriangles[6] = {0, 1, 2, 0, 2, 3};
    // Geometry without a texture uses the renderer's blend mode, which an opaque plain fill may
    // have left at none.
    SDL_SetRenderDrawBlendMode(w->renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(w->renderer, nullptr, vertices, 4, kTriangles, 6);
}

// The back buffer's contents are undefined afterwards, so each frame has to be drawn in full.
void presentWindow(Window* w) { SDL_RenderPresent(w->renderer); }

// True means an event was taken from the queue, even one with no translation, which comes out as a
// default Event. Callers drain the queue by calling until false, and then out is left untouched.
bool pollEvent(Event& out) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return false;
    // Reset so that no field of the previous event shows through.
    out = Event{};
    switch (e.type) {
    case SDL_QUIT: out.kind = EventKind::Quit; break;
    // Textures from createDrawingTexture have lost their contents and must be drawn again; the
    // image textures keep theirs.
    case SDL_RENDER_TARGETS_RESET: out.kind = EventKind::DrawingLost; break;
    case SDL_WINDOWEVENT:
        // SDL sends its own quit event when the last window is closed, so one click can give Quit
        // twice.
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.kind = EventKind::Quit;
        break;
    case SDL_KEYDOWN:
        out.kind = EventKind::Key;
        out.key = keyOf(e.key.keysym.sym);
        out.repeat = e.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out.kind = EventKind::Text;
        out.text = e.text.text;
        break;
    case SDL_MOUSEMOTION:
        out.kind = EventKind::MouseMotion;
        out.x = static_cast<float>(e.motion.x);
        out.y = static_cast<float>(e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        out.kind = EventKind::MouseButton;
        out.x = static_cast<float>(e.button.x);
        out.y = static_cast<float>(e.button.y);
        out.mouseButton = mouseButtonOf(e.button.button);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        out.kind = EventKind::PadButton;
        out.padButton = padButtonOf(e.cbutton.button);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        out.kind = EventKind::PadAdded;
        // Here SDL gives a device index, which is what openGamepad takes, not the lasting instance
        // id.
        out.device = e.cdevice.which;
        break;
    default: break;
    }
    return true;
}

// Pixels are rows of four bytes without padding. The format names a 32-bit word, so on a
// little-endian machine the bytes lie in memory as red, green, blue, alpha.
void* createImageTexture(Window* w, int width, int height, const void* pixels) {
    SDL_Texture* texture =
        SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    return texture;
}

void* createDrawingTexture(Window* w, int width, int height) {
    SDL_Texture* texture =
        SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!texture) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // Remembered and put back at the end, so a texture can be made while another is being drawn
    // into.
    SDL_Texture* before = SDL_GetRenderTarget(w->renderer);
    if (SDL_SetRenderTarget(w->renderer, texture) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    // A new target's contents are undefined. Alpha 0 makes it transparent, so parts never drawn do
    // not cover what lies beneath.
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 0);
    SDL_RenderClear(w->renderer);
    SDL_SetRenderTarget(w->renderer, before);
    return texture;
}

// A null texture returns drawing to the window. SDL sets the logical size aside while a texture is
// the target, so coordinates there are the texture's own pixels.
bool drawInto(Window* w, void* texture) {
    return SDL_SetRenderTarget(w->renderer, static_cast<SDL_Texture*>(texture)) == 0;
}

void destroyTexture(void* texture) {
    if (texture) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
}

// Call it before presentWindow, while the frame is still in the back buffer. The picture is sized
// in output pixels, not logical units.
bool saveWindowPicture(Window* w, const std::string& path, std::string& error) {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(w->renderer, &width, &height) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    // The file is written only if the read succeeded, so the error text belongs to the step that
    // failed.
    const bool ok = SDL_RenderReadPixels(w->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                         surface->pitch) == 0 &&
                    SDL_SaveBMP(surface, path.c_str()) == 0;
    if (!ok) error = SDL_GetError();
    SDL_FreeSurface(surface);
    return ok;
}

// The handle is not kept here: SDL holds the open pad, and gamepadLeftSticks finds it again by
// instance id.
void openGamepad(int device) { SDL_GameControllerOpen(device); }

// Values are raw, from -32768 to 32767 with down positive, and no dead zone is applied. They
// change only as SDL processes events, so pollEvent has to keep running.
std::vector<Stick> gamepadLeftSticks() {
    std::vector<Stick> sticks;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        // Gives null for a device that openGamepad has not opened.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad) continue;
        sticks.push_back({SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                          SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY)});
    }
    return sticks;
}

}  // namespace platform
