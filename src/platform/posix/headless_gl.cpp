// A headless context on EGL's surfaceless platform (Mesa): no window or X server needed.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

struct HeadlessGl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

// eglGetError tells of the thread's latest EGL call and resets itself, so this has to run before
// any other EGL call.
std::string eglFault(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

}  // namespace

HeadlessGl* createHeadlessGl(std::string& error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return error = "EGL has no platform displays", nullptr;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return error = eglFault("no surfaceless EGL display"), nullptr;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return error = eglFault("EGL start-up failed"), nullptr;
    // The display is initialized from here on, so later failures go through fail, which reads the
    // error before destroyHeadlessGl's own EGL calls replace it.
    auto* gl = new HeadlessGl{d, EGL_NO_CONTEXT};
    auto fail = [&](const char* what) {
        error = eglFault(what);
        destroyHeadlessGl(gl);
        return nullptr;
    };
    // The bound API decides what eglCreateContext makes; unbound, a thread gets OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL has no desktop OpenGL");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // Made without a config and made current without surfaces, the context has no default
    // framebuffer to draw into: rendering needs a framebuffer object.
    gl->context = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (gl->context == EGL_NO_CONTEXT) return fail("no OpenGL 3.3 core context");
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context)) return fail("context not current");
    return gl;
}

void destroyHeadlessGl(HeadlessGl* gl) {
    if (!gl) return;
    // Released first, because a context that is still current is only marked by eglDestroyContext
    // and lives on.
    eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl->context != EGL_NO_CONTEXT) eglDestroyContext(gl->display, gl->context);
    eglTerminate(gl->display);
    delete gl;
}

}  // namespace platform
