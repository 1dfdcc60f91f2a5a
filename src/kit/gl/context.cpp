/*
 * Opens a headless OpenGL 3.3 core context on Mesa's surfaceless EGL platform. Display and context
 * are stored as soon as each is ready, so the destructor undoes however much of create()
 * succeeded.
 */
#include "kit/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace aurora::gl {

namespace {

// Has to follow the failed EGL call at once: eglGetError reports only the latest call's error and
// resets it.
std::string eglFault(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

}  // namespace

HeadlessContext::~HeadlessContext() {
    if (!display_) return;
    EGLDisplay d = static_cast<EGLDisplay>(display_);
    // EGL puts off destroying a context while it is current, so it is released first.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(d, static_cast<EGLContext>(context_));
    eglTerminate(d);
}

bool HeadlessContext::create() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return error_ = "EGL has no platform displays", false;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return error_ = eglFault("no surfaceless EGL display"), false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return error_ = eglFault("EGL start-up failed"), false;
    // Stored only after initialisation: the destructor takes a non-null display_ as one to
    // terminate.
    display_ = d;
    if (!eglBindAPI(EGL_OPENGL_API)) return error_ = eglFault("EGL has no desktop OpenGL"), false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT) return error_ = eglFault("no OpenGL 3.3 core context"), false;
    context_ = c;
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) return error_ = eglFault("context not current"), false;
    return true;
}

}  // namespace aurora::gl
