// The launcher's window layer stood in by one that counts the draw calls and drops them, so a
// benchmark linked with it times the launcher's own work of a frame. It defines every call of
// the window layer, so the linker takes none of the real one.
#include <cstdint>

#include "platform/platform.h"

namespace platform {

struct Window {
    std::uint64_t textures = 0, gradients = 0;
};

std::uint64_t droppedDrawCalls(Window* w) { return w->textures + w->gradients; }

bool initWindowSystem() { return true; }
void quitWindowSystem() {}
std::string programFolder() { return {}; }
int primaryDisplayHeight() { return 0; }
Window* createWindow(const std::string&, int, int, bool, int, int) { return new Window; }
void destroyWindow(Window* w) { delete w; }
void setLogicalSize(Window*, int, int) {}
void showWindow(Window*) {}
void hideWindow(Window*) {}
void raiseWindow(Window*) {}
bool windowShown(Window*) { return true; }
void startTextInput() {}
void stopTextInput() {}
void clearWindow(Window*) {}
void drawTexture(Window* w, void*, const Rect*, const Rect&, const Colour&, Blend) { ++w->textures; }
void* createDrawingTexture(Window*, int, int) { return nullptr; }
bool drawInto(Window*, void*) { return false; }
void drawGradient(Window* w, const Rect&, const std::array<Colour, 4>&) { ++w->gradients; }
void presentWindow(Window*) {}
// Every texture is one byte of its own that stands for it.
void* createImageTexture(Window*, int, int, const void*) { return new std::uint8_t; }
void destroyTexture(void* texture) { delete static_cast<std::uint8_t*>(texture); }
bool saveWindowPicture(Window*, const std::string&, std::string& error) {
    error = "no pictures here";
    return false;
}
bool pollEvent(Event&) { return false; }
void openGamepad(int) {}
std::vector<Stick> gamepadLeftSticks() { return {}; }

}  // namespace platform
