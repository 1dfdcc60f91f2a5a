// Windows has no surfaceless OpenGL: the context belongs to a hidden window of its own.
#include <SDL2/SDL.h>

#include "platform/platform.h"

namespace platform {

struct HeadlessGl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

HeadlessGl* createHeadlessGl(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return error = std::string("no video: ") + SDL_GetError(), nullptr;
    // SDL reads these attributes when it makes the window and context, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    auto* gl = new HeadlessGl;
    gl->window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (gl->window) gl->context = SDL_GL_CreateContext(gl->window);
    // A failed window leaves the context null, so this one test covers all three failures.
    if (!gl->context || SDL_GL_MakeCurrent(gl->window, gl->context) != 0) {
        // Read before the cleanup, whose SDL calls could replace the message.
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        destroyHeadlessGl(gl);
        return nullptr;
    }
    return gl;
}

// Also clears up a half-built object. The context goes before its window, and SDL counts subsystem
// starts, so video started elsewhere stays up.
void destroyHeadlessGl(HeadlessGl* gl) {
    if (!gl) return;
    if (gl->context) SDL_GL_DeleteContext(gl->context);
    if (gl->window) SDL_DestroyWindow(gl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete gl;
}

}  // namespace platform
