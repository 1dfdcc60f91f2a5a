// OpenGL 3.3 core as the renderer calls it. The entry points come from the GL dispatch
// library; whichever context (EGL or the window's) is current receives them. On Windows the
// system library has only OpenGL 1.1: everything newer is a pointer, filled by loadFunctions
// once a context is current.
#pragma once
#if defined(_WIN32)
// The two names the header needs from the system's headers, which the kit does not include.
#define APIENTRY __stdcall
// The system's gl.h writes this word before its prototypes, so it has to be defined before the
// include; it marks the OpenGL 1.1 functions as imported from the system's DLL.
#define WINGDIAPI __declspec(dllimport)
#include <GL/gl.h>
#include <GL/glext.h>

// Every function the renderer calls beyond OpenGL 1.1, as (name, pointer type).
#define ZPRX_GL_FUNCTIONS(X) \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC) \
    X(AttachShader, PFNGLATTACHSHADERPROC) \
    X(BindBuffer, PFNGLBINDBUFFERPROC) \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    X(BindSampler, PFNGLBINDSAMPLERPROC) \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
    X(BlendEquation, PFNGLBLENDEQUATIONPROC) \
    X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC) \
    X(BufferData, PFNGLBUFFERDATAPROC) \
    X(BufferSubData, PFNGLBUFFERSUBDATAPROC) \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    X(ClientWaitSync, PFNGLCLIENTWAITSYNCPROC) \
    X(CompileShader, PFNGLCOMPILESHADERPROC) \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC) \
    X(CreateShader, PFNGLCREATESHADERPROC) \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC) \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC) \
    X(DeleteSamplers, PFNGLDELETESAMPLERSPROC) \
    X(DeleteShader, PFNGLDELETESHADERPROC) \
    X(DeleteSync, PFNGLDELETESYNCPROC) \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(DrawElementsBaseVertex, PFNGLDRAWELEMENTSBASEVERTEXPROC) \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(FenceSync, PFNGLFENCESYNCPROC) \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    X(GenBuffers, PFNGLGENBUFFERSPROC) \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    X(GenSamplers, PFNGLGENSAMPLERSPROC) \
    X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC) \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
    X(GetShaderiv, PFNGLGETSHADERIVPROC) \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
    X(LinkProgram, PFNGLLINKPROGRAMPROC) \
    X(MapBufferRange, PFNGLMAPBUFFERRANGEPROC) \
    X(SamplerParameterf, PFNGLSAMPLERPARAMETERFPROC) \
    X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC) \
    X(ShaderSource, PFNGLSHADERSOURCEPROC) \
    X(Uniform1f, PFNGLUNIFORM1FPROC) \
    X(Uniform1i, PFNGLUNIFORM1IPROC) \
    X(Uniform2fv, PFNGLUNIFORM2FVPROC) \
    X(Uniform2i, PFNGLUNIFORM2IPROC) \
    X(Uniform3fv, PFNGLUNIFORM3FVPROC) \
    X(Uniform4f, PFNGLUNIFORM4FPROC) \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC) \
    X(UnmapBuffer, PFNGLUNMAPBUFFERPROC) \
    X(UseProgram, PFNGLUSEPROGRAMPROC) \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \

namespace aurora::gl::fn {
// Expands one entry of the list to a declaration, such as extern PFNGLUSEPROGRAMPROC UseProgram.
// The list's last entry ends in a backslash, so the blank line after it is what closes the macro:
// without it the namespace line would join the list.
#define ZPRX_GL_DECLARE(name, type) extern type name;
// Declares the pointers that gl_functions.cpp defines as null and loadFunctions() fills from the
// same list, so a new entry there needs only its define below to be callable by its GL name. A
// call made before loadFunctions() goes through a null pointer.
ZPRX_GL_FUNCTIONS(ZPRX_GL_DECLARE)
#undef ZPRX_GL_DECLARE
}  // namespace aurora::gl::fn
// From here on the usual GL names stand for the pointers, so the renderer's code reads the same on
// both platforms. The defines come after glext.h, so that header's own text is not rewritten. The
// loader builds its lookup strings from the list's short names, which these macros do not touch:
// ActiveTexture still gives "glActiveTexture".
#define glActiveTexture aurora::gl::fn::ActiveTexture
#define glAttachShader aurora::gl::fn::AttachShader
#define glBindBuffer aurora::gl::fn::BindBuffer
#define glBindFramebuffer aurora::gl::fn::BindFramebuffer
// Takes the unit's plain number, unlike glActiveTexture, which takes GL_TEXTURE0 plus the number.
#define glBindSampler aurora::gl::fn::BindSampler
#define glBindVertexArray aurora::gl::fn::BindVertexArray
#define glBlendEquation aurora::gl::fn::BlendEquation
#define glBlitFramebuffer aurora::gl::fn::BlitFramebuffer
#define glBufferData aurora::gl::fn::BufferData
#define glBufferSubData aurora::gl::fn::BufferSubData
#define glCheckFramebufferStatus aurora::gl::fn::CheckFramebufferStatus
// The time limit is in nanoseconds, so the renderer multiplies its milliseconds by 1,000,000.
#define glClientWaitSync aurora::gl::fn::ClientWaitSync
#define glCompileShader aurora::gl::fn::CompileShader
#define glCreateProgram aurora::gl::fn::CreateProgram
#define glCreateShader aurora::gl::fn::CreateShader
#define glDeleteBuffers aurora::gl::fn::DeleteBuffers
#define glDeleteFramebuffers aurora::gl::fn::DeleteFramebuffers
#define glDeleteProgram aurora::gl::fn::DeleteProgram
#define glDeleteSamplers aurora::gl::fn::DeleteSamplers
#define glDeleteShader aurora::gl::fn::DeleteShader
#define glDeleteSync aurora::gl::fn::DeleteSync
#define glDeleteVertexArrays aurora::gl::fn::DeleteVertexArrays
#define glDisableVertexAttribArray aurora::gl::fn::DisableVertexAttribArray
// Adds a base vertex to the indices it reads, which lets a new batch number its records from 0
// within the shared vertex buffer.
#define glDrawElementsBaseVertex aurora::gl::fn::DrawElementsBaseVertex
#define glEnableVertexAttribArray aurora::gl::fn::EnableVertexAttribArray
#define glFenceSync aurora::gl::fn::FenceSync
#define glFramebufferTexture2D aurora::gl::fn::FramebufferTexture2D
#define glGenBuffers aurora::gl::fn::GenBuffers
#define glGenFramebuffers aurora::gl::fn::GenFramebuffers
// Sampler objects joined core OpenGL in 3.3. They keep wrap and filter modes apart from the
// texture, so one texture can be drawn with different modes.
#define glGenSamplers aurora::gl::fn::GenSamplers
#define glGenVertexArrays aurora::gl::fn::GenVertexArrays
#define glGetProgramInfoLog aurora::gl::fn::GetProgramInfoLog
#define glGetProgramiv aurora::gl::fn::GetProgramiv
#define glGetShaderInfoLog aurora::gl::fn::GetShaderInfoLog
#define glGetShaderiv aurora::gl::fn::GetShaderiv
// Gives -1 for a uniform the linker dropped, and the glUniform calls ignore that location.
#define glGetUniformLocation aurora::gl::fn::GetUniformLocation
#define glLinkProgram aurora::gl::fn::LinkProgram
// Returns null on failure; readPicture() then hands back an empty picture.
#define glMapBufferRange aurora::gl::fn::MapBufferRange
#define glSamplerParameterf aurora::gl::fn::SamplerParameterf
#define glSamplerParameteri aurora::gl::fn::SamplerParameteri
#define glShaderSource aurora::gl::fn::ShaderSource
#define glUniform1f aurora::gl::fn::Uniform1f
#define glUniform1i aurora::gl::fn::Uniform1i
#define glUniform2fv aurora::gl::fn::Uniform2fv
#define glUniform2i aurora::gl::fn::Uniform2i
#define glUniform3fv aurora::gl::fn::Uniform3fv
#define glUniform4f aurora::gl::fn::Uniform4f
#define glUniform4fv aurora::gl::fn::Uniform4fv
#define glUnmapBuffer aurora::gl::fn::UnmapBuffer
#define glUseProgram aurora::gl::fn::UseProgram
#define glVertexAttribPointer aurora::gl::fn::VertexAttribPointer

namespace aurora::gl {
// Fills the pointers from the current context; false when one is missing.
bool loadFunctions();
}  // namespace aurora::gl
#else
// Has to come before the headers: without it glext.h declares only the pointer types and not the
// functions themselves, and the renderer's calls would not compile.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace aurora::gl {
// The dispatch library has every entry point already.
inline bool loadFunctions() { return true; }
}  // namespace aurora::gl
#endif
