// OpenGL 3.3 core as the renderer calls it. The entry points come from the GL dispatch
// library; whichever context (EGL or the window's) is current receives them.
#pragma once
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
