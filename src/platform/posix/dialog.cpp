#include <SDL2/SDL.h>

#include "platform/platform.h"

namespace platform {

namespace {

bool set(const char* name) {
    const char* value = getEnv(name);
    return value && *value;
}

}  // namespace

void showMessageBox(const char* title, const char* text) {
    // Without a display SDL would try its other ways and report their failures on standard
    // error, where the caller has written the text already.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

}  // namespace platform
