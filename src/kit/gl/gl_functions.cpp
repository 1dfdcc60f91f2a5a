// The OpenGL entry points beyond 1.1 on Windows, from the current context through SDL.
#include "kit/gl/gl.h"

#include <SDL2/SDL.h>

namespace aurora::gl {

namespace fn {
#define ZPRX_GL_DEFINE(name, type) type name = nullptr;
ZPRX_GL_FUNCTIONS(ZPRX_GL_DEFINE)
#undef ZPRX_GL_DEFINE
}  // namespace fn

bool loadFunctions() {
    bool all = true;
#define ZPRX_GL_LOAD(name, type) \
    all = (fn::name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name))) != nullptr && all;
    ZPRX_GL_FUNCTIONS(ZPRX_GL_LOAD)
#undef ZPRX_GL_LOAD
    return all;
}

}  // namespace aurora::gl
