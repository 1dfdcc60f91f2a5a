/*
 * Draws a console GX command stream with OpenGL. Register writes land in s_; a draw derives a
 * DrawState from them when they have changed, has its vertices decoded into vertices_ and
 * indices_, and joins the last batch if the state is the same. flush() uploads both arrays and
 * issues the batches in order; it runs before an EFB copy, at the end of the frame and before the
 * scale or the widening changes. applied_ remembers the GL state last sent; resizing, clearing and
 * copying change GL state behind it and so reset appliedValid_.
 */
#include "kit/gl/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace aurora::gl {

namespace {

// Indexed by the blend register's 3-bit factors, bits 8-10 for the source and 5-7 for the
// destination. The two tables differ only at 2 and 3, where each side names the other's colour.
// GL_SRC1_ALPHA reads the fragment shader's second output, so the factor can differ from the alpha
// that is written.
constexpr GLenum kBlendSource[8] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                    GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
constexpr GLenum kBlendDest[8] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
constexpr GLenum kLogicOps[16] = {GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP, GL_XOR, GL_OR,
                                  GL_NOR, GL_EQUIV, GL_INVERT, GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET};
constexpr GLenum kWrap[4] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_REPEAT};
constexpr GLenum kMinFilter[8] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR,
                                  GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR};
constexpr u32 kLogLines = 10;

// Sign-extends the low 11 bits and takes 255 as 1.0: 0x0FF gives 1, 0x7FF gives -1/255 and 0x400
// about -4.02. Higher bits are shifted out.
float signed11(u32 v) { return static_cast<float>(static_cast<std::int32_t>(v << 21) >> 21) / 255.0f; }

GLuint compile(GLenum type, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetShaderInfoLog(s, sizeof info, nullptr, info);
        error = info;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The program of two compiled shaders, or 0 with the linker's message; the fragment shader is
// released either way (the vertex shaders are kept for other programs).
GLuint link(GLuint vs, GLuint fs, std::string& error) {
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (linked) return p;
    char info[1024] = {};
    glGetProgramInfoLog(p, sizeof info, nullptr, info);
    error = info;
    glDeleteProgram(p);
    return 0;
}

// EFB copies into the formats other than RGBA8: the source rectangle drawn into the copy's
// texture as a later load of that format samples it. Intensity formats take the luma of the
// console's RGB to YUV conversion, the single- and two-channel copy formats their channels
// (a two-channel format samples as intensity and alpha), and the narrow formats keep only
// their bits, widened again as the texture decoder widens them. A copy of the depth (the
// pixel format Z24 in the PE control register) takes bits of the 24-bit depth z, stored as
// the texture format that later loads read them with: Z4 and Z8 its top 4 and 8 bits as
// intensity, Z8M and Z8L its middle and low byte, Z16 and Z16L its top and low 16 bits as
// IA8 (the higher byte in alpha, where IA8 keeps its first byte) and Z24X8 all 24 bits as
// the R, G and B bytes of RGBA8.
constexpr const char* kCopyVertexShader = R"(#version 330 core
uniform vec4 u_source;   // x, y, width, height in the EFB texture's coordinates
out vec2 v_uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    v_uv = u_source.xy + corner * u_source.zw;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
// narrow() repeats the kept bits to fill 8: 128 kept to 4 bits is 8 and comes back as 0x88 (136);
// kept to 5 bits it is 16 and comes back as 128 | 4 = 132. The luma lands in video range, with
// black at 16/255 and white near 235/255. RGB5A3 goes opaque from alpha 224, where the top three
// bits are all set. The depth is turned from 0..1 back to its 24-bit integer before its bytes are
// taken.
constexpr const char* kCopyFragmentShader = R"(#version 330 core
uniform sampler2D u_efb;
uniform sampler2D u_zbuf;
uniform int u_format;
uniform bool u_depth;
in vec2 v_uv;
out vec4 o_colour;
// v kept to n bits and widened to 8 by repeating them.
float narrow(float v, int n) {
    int x = int(floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5)) >> (8 - n), wide = 0;
    for (int shift = 8 - n; shift > -n; shift -= n) wide |= shift >= 0 ? x << shift : x >> -shift;
    return float(wide) / 255.0;
}
vec4 depthTexel(uint z) {
    uint high = z >> 16, middle = (z >> 8) & 255u, low = z & 255u;
    switch (u_format & 15) {
    case 0x0: return vec4(float((z >> 20) * 17u) / 255.0);                   // Z4
    case 0x1: return vec4(float(high) / 255.0);                              // Z8
    case 0x9: return vec4(float(middle) / 255.0);                            // Z8M
    case 0xA: return vec4(float(low) / 255.0);                               // Z8L
    case 0x3: return vec4(vec3(float(middle)), float(high)) / 255.0;         // Z16
    case 0xC: return vec4(vec3(float(low)), float(middle)) / 255.0;          // Z16L
    default: return vec4(float(high), float(middle), float(low), 255.0) / 255.0;   // Z24X8
    }
}
void main() {
    if (u_depth) {
        o_colour = depthTexel(uint(floor(texture(u_zbuf, v_uv).r * 16777215.0 + 0.5)));
        return;
    }
    vec4 c = texture(u_efb, v_uv);
    float y = clamp(dot(c.rgb, vec3(0.257, 0.504, 0.098)) + 16.0 / 255.0, 0.0, 1.0);
    switch (u_format) {
    case 0x0: o_colour = vec4(narrow(y, 4)); break;                                  // I4
    case 0x1: o_colour = vec4(y); break;                                             // I8
    case 0x2: o_colour = vec4(vec3(narrow(y, 4)), narrow(c.a, 4)); break;            // IA4
    case 0x3: o_colour = vec4(vec3(y), c.a); break;                                  // IA8
    case 0x4: o_colour = vec4(narrow(c.r, 5), narrow(c.g, 6), narrow(c.b, 5), 1.0); break;   // RGB565
    case 0x5:                                                                        // RGB5A3
        o_colour = c.a >= 224.0 / 255.0 ? vec4(narrow(c.r, 5), narrow(c.g, 5), narrow(c.b, 5), 1.0)
                                        : vec4(narrow(c.r, 4), narrow(c.g, 4), narrow(c.b, 4), narrow(c.a, 3));
        break;
    case 0x20: o_colour = vec4(narrow(c.r, 4)); break;                               // R4
    case 0x22: o_colour = vec4(vec3(narrow(c.r, 4)), narrow(c.a, 4)); break;         // RA4
    case 0x23: o_colour = vec4(vec3(c.r), c.a); break;                               // RA8
    case 0x27: o_colour = vec4(c.a); break;                                          // A8
    case 0x21: case 0x28: o_colour = vec4(c.r); break;                               // R8
    case 0x29: o_colour = vec4(c.g); break;                                          // G8
    case 0x2A: o_colour = vec4(c.b); break;                                          // B8
    case 0x2B: o_colour = vec4(vec3(c.g), c.r); break;                               // RG8
    case 0x2C: o_colour = vec4(vec3(c.b), c.g); break;                               // GB8
    default: o_colour = c; break;
    }
}
)";

}  // namespace

// Needs a current OpenGL 3.3 context, with loadFunctions() already run, since it creates GL
// objects at once. ok_ ends up false when the EFB framebuffer is incomplete.
Renderer::Renderer(Log log) : log_(std::move(log)) {
    // llvmpipe frees its frame's memory at every clear and present and takes it again for the
    // next draws: kept, it is not faulted in anew each frame (about 7 ms a frame of 5,000 draws).
    platform::keepFreedMemory();
#if ZPRX_LEAK_CHECK
    platform::keepLoadedLibraries();   // the driver, loaded with the context, stays attributable at exit
#endif
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);   // part of the vertex array's state
    for (unsigned a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glGenFramebuffers(1, &efbFbo_);
    glGenFramebuffers(1, &displayFbo_);
    glGenFramebuffers(1, &copyFbo_);
    glGenTextures(1, &blank_);
    glBindTexture(GL_TEXTURE_2D, blank_);
    // Bound for a sampled map that has no texture: one texel with all four bytes 0. At 1x1 a
    // single level is a full mipmap chain, so it can be read whatever the sampler's filter.
    const u32 black = 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &black);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glFrontFace(GL_CCW);   // the console's clockwise front faces, seen with rows top first
    // Also leaves efbFbo_ bound, which the completeness check below relies on.
    resizeTargets();
    // The console's registers as the SDK leaves them where a stream may rely on them.
    s_.bp[kBpScissorBr] = (342 + 479) | (342 + 639) << 12;
    // updateState() subtracts 342 from each edge and adds 1 at the bottom right, so these two
    // registers give a scissor from 0,0 to 640,480.
    s_.bp[kBpScissorTl] = 342 | 342 << 12;
    s_.bp[kBpBlendMode] = 0x18;   // colour and alpha updates
    s_.bp[kBpAlphaCompare] = 7 << 16 | 7 << 19;
    // 0x17 is bit 0 for the depth test, 3 in bits 1-3 for GL_LEQUAL and bit 4 for depth writes.
    s_.bp[kBpZMode] = 0x17;
    ok_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok_) log_("the EFB framebuffer is incomplete");
}

// Needs the context still current. The glDelete calls ignore the name 0, so a display texture
// never made or a program that failed to link needs no test here.
Renderer::~Renderer() {
    for (auto& [key, p] : programs_) glDeleteProgram(p.id);
    for (auto& [key, s] : samplers_) glDeleteSamplers(1, &s);
    if (copyProgram_ && copyProgram_ != ~0u) {
        glDeleteProgram(copyProgram_);
        glDeleteVertexArrays(1, &copyVao_);
        glDeleteSamplers(2, copySamplers_);
    }
    GLuint textures[] = {efbColour_, efbDepth_, displayColour_, blank_};
    glDeleteTextures(4, textures);
    GLuint fbos[] = {efbFbo_, displayFbo_, copyFbo_};
    glDeleteFramebuffers(3, fbos);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteVertexArrays(1, &vao_);
    for (GLuint v : vertexShaders_) glDeleteShader(v);
}

void Renderer::setEfbSize(u32 width, u32 height) {
    width = std::clamp<u32>(width, 1, 1024), height = std::clamp<u32>(height, 1, 1024);
    if (width == efbW_ && height == efbH_) return;
    efbW_ = width, efbH_ = height;
    resizeTargets();
}

void Renderer::setScale(u32 scale) {
    scale = std::clamp<u32>(scale, 1, 8);
    if (scale == scale_) return;
    // The queued batches hold scissors and point sizes multiplied by the old scale, so they are
    // drawn while that scale still stands.
    flush();
    scale_ = scale;
    resizeTargets();
}

// Gives the EFB's colour and depth textures storage for the current size times the scale. The
// texture names are made once and reused; the old contents are lost, and the new targets start as
// opaque black at the farthest depth.
void Renderer::resizeTargets() {
    const GLsizei w = static_cast<GLsizei>(targetWidth() * scale_), h = static_cast<GLsizei>(efbH_ * scale_);
    if (!efbColour_) glGenTextures(1, &efbColour_);
    if (!efbDepth_) glGenTextures(1, &efbDepth_);
    glBindTexture(GL_TEXTURE_2D, efbColour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, efbDepth_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, efbFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, efbColour_, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, efbDepth_, 0);
    // glClear obeys the scissor and the write masks, which a batch may have left narrower than the
    // new target.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    appliedValid_ = false;
    hasDisplay_ = false;
    stateDirty_ = true;   // the scissor and the screen map follow the target's size
}

// logged_ runs on across frames while frameStats_.skipped starts again with each. The first 10
// skips are logged, then only the 1,000th, 2,000th and so on, so a fault that repeats on every
// draw does not flood the log.
void Renderer::skip(const char* what) {
    ++frameStats_.skipped;
    ++logged_;
    if (logged_ <= kLogLines || logged_ % 1000 == 0) {
        char line[160];
        std::snprintf(line, sizeof line, "skipped: %s (%u skipped so far)", what, logged_);
        log_(line);
    }
}

void Renderer::beginFrame() {
    frameStats_ = {};
    hasDisplay_ = false;
    // Makes the first batch send its whole state, whatever was done to GL between the frames.
    appliedValid_ = false;
    ++frame_;
}

// Flushes before textures_ ends its frame, so no batch is left waiting with a texture name.
// pipelines counts the programs made so far, failed ones included, not just this frame's.
void Renderer::endFrame() {
    flush();
    last_ = frameStats_;
    last_.pipelines = static_cast<u32>(programs_.size());
    textures_.endFrame(frame_);
}

GLuint Renderer::pictureFramebuffer() const { return hasDisplay_ ? displayFbo_ : efbFbo_; }

// Reads the display copy if the frame made one, otherwise the EFB. Batches still queued are not in
// it. An empty Pixels comes back when the GPU takes longer than waitMs or the buffer cannot be
// mapped.
Pixels Renderer::readPicture(u32 waitMs) const {
    const u32 width = pictureWidth(), height = pictureHeight();
    const GLsizeiptr size = static_cast<GLsizeiptr>(u64{width} * height * 4);
    // Into a pixel buffer behind a fence, so the wait for the GPU has a limit.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, size, nullptr, GL_STREAM_READ);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer is an offset of 0 into it, and the call need not
    // wait for the GPU. The console's top row is GL's row 0 here, so the bytes come out top row
    // first.
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The limit is in nanoseconds. The flush bit submits the fence along with the wait; left
    // unsubmitted, it might not signal in time.
    const GLenum waited = glClientWaitSync(done, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64{waitMs} * 1000000);
    glDeleteSync(done);
    Pixels p;
    if (waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) {
        if (const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, size, GL_MAP_READ_BIT)) {
            p.width = width, p.height = height;
            p.rgba.assign(static_cast<const u8*>(mapped), static_cast<const u8*>(mapped) + size);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    return p;
}

void Renderer::cp(u8 reg, u32 value) { s_.cp[reg] = value; }

// Stores big-endian words from address up and drops what would pass the end: four words at 0x1056
// store two, as the registers end before 0x1058. A write that starts past the end is ignored.
void Renderer::xf(u16 address, std::span<const u8> words) {
    if (address >= kXfWords) return;
    const std::size_t n = std::min<std::size_t>(words.size() / 4, kXfWords - address);
    for (std::size_t i = 0; i < n; ++i) s_.xf[address + i] = be32(words.data() + 4 * i);
    // Holds when the written range touches the registers from 0x1009 up to the texture generators:
    // three words at 0x1006 stop short of it, four reach it. Matrix and light writes lie below and
    // do not count.
    if (address + n > kXfColourChannels && address < kXfTexGen + kTexCoords) pipeline_.transformChanged();
}

// Takes one BP write: the register in the top byte, 24 bits of data below. The mask register
// limits only the write that follows it and then goes back to full: with 0x123456 held and a mask
// of 0x0000FF, writing 0xABCDEF stores 0x1234EF. A copy command runs even when its value repeats,
// because the write itself is the trigger.
void Renderer::bp(u32 value) {
    const u32 reg = value >> 24, data = value & 0xFFFFFF;
    if (reg == kBpMask) {
        s_.bpMask = data;
        return;
    }
    const u32 v = (data & s_.bpMask) | (s_.bp[reg] & ~s_.bpMask);
    s_.bpMask = 0xFFFFFF;
    // Games set state again before many draws: a register written with its value changes
    // nothing, and the draws after it still merge without deriving the state again.
    if (v == s_.bp[reg] && reg != kBpCopyExecute) return;
    s_.bp[reg] = v;
    stateDirty_ = true;
    if (reg >= kBpTevRegister && reg < kBpTevRegister + 8) {
        // Registers 0xE0-0xE7 hold four colours as pairs, and bit 23 sends a write to the
        // constants or to the TEV registers. Both kinds come through the same addresses, so s_.bp
        // keeps just the last one and the decoded values live on in tevKonst_ and tevReg_.
        const unsigned i = (reg - kBpTevRegister) / 2;
        const bool konst = bits(v, 23, 1);
        float* c = konst ? tevKonst_[i] : tevReg_[i];
        // Constants are 8-bit fractions of 255; TEV registers are signed 11-bit values that may go
        // past 1 or below 0.
        auto value11 = [&](unsigned lo) { return konst ? static_cast<float>(bits(v, lo, 8)) / 255.0f : signed11(bits(v, lo, 11)); };
        if (reg % 2 == 0) c[0] = value11(0), c[3] = value11(12);   // red, alpha
        else c[2] = value11(0), c[1] = value11(12);               // blue, green
    } else if (reg == kBpCopyExecute) {
        copyExecute(v);
    }
}

void Renderer::callList(u32, u32) { skip("display-list call reached the kit"); }

void Renderer::extension(u16 op, std::span<const u8> p) {
    auto ptr = [&](std::size_t at) { return reinterpret_cast<const u8*>(static_cast<std::uintptr_t>(be64(p.data() + at))); };
    if (op >= 0x10 && op < 0x10 + kArrays) {
        s_.arrays[op - 0x10] = {ptr(0), be32(p.data() + 8)};
    } else if (op == 0x30) {
        const unsigned map = p[0] & 7;
        s_.maps[map] = {ptr(1), be32(p.data() + 9), be32(p.data() + 13), be32(p.data() + 17), be32(p.data() + 21), p[25] != 0};
        // A load that gives the same GL texture leaves the state as it is, so draws on both sides
        // of it can still merge.
        const GLuint before = maps_[map].texture;
        loadTexture(map);
        stateDirty_ |= maps_[map].texture != before;
    } else if (op == 0x31) {
        // loadTexture() takes the palette entry as it stands when the texture command comes, so a
        // palette has to be given before the texture that uses it.
        if (p[0] < kPalettes) s_.palettes[p[0]] = {ptr(1), be32(p.data() + 9), be16(p.data() + 13)};
    } else if (op == 0x35) {
        s_.copy.x = be32(p.data()), s_.copy.y = be32(p.data() + 4), s_.copy.width = be32(p.data() + 8), s_.copy.height = be32(p.data() + 12);
    } else if (op == 0x36) {
        s_.copy.dstWidth = be32(p.data()), s_.copy.dstHeight = be32(p.data() + 4), s_.copy.dstFormat = be32(p.data() + 8);
        s_.copy.half = p[12] != 0;
    } else if (op == 0x37) {
        s_.copy.dst = ptr(0);
    } else if (op == 0x60) {
        s_.screenPass = p[0] != 0;
        stateDirty_ = true;   // the scissor and the screen map follow the pass
    } else if (op == 0x61) {
        s_.widescreenMode = p[0];
        stateDirty_ = true;   // the scissor and the screen map follow the mode
    }
}

void Renderer::loadTexture(unsigned map) {
    const TextureLoad& t = s_.maps[map];
    const PaletteLoad palette = t.palette < kPalettes ? s_.palettes[t.palette] : PaletteLoad{};
    // The maximum LOD is in sixteenths of a level: 0x40 is LOD 4, so levels 0 to 4 and a count of
    // 5.
    const u32 levels = bits(s_.texMode1(map), 8, 8) / 16 + 1;
    std::string fault;
    maps_[map] = textures_.load(t, palette, levels, frame_, fault);
    if (!fault.empty()) skip(fault.c_str());
}

GLuint Renderer::vertexShader(unsigned coords) {
    GLuint& v = vertexShaders_[coords];
    if (!v) {
        std::string error;
        v = compile(GL_VERTEX_SHADER, vertexShaderSource(coords), error);
        if (!v) log_("vertex shader failed: " + error);
    }
    return v;
}

// Builds programs ahead of the draws that need them. Unlike program(), it does not report the keys
// to seen_.
void Renderer::precompile(const std::vector<ShaderKey>& keys) {
    for (const ShaderKey& k : keys)
        if (!programs_.contains(k)) compileProgram(k);
}

// Waiting batches keep the returned pointer, so entries of programs_ must neither move nor be
// removed while one is queued.
const Renderer::Program* Renderer::program() {
    ShaderKey key = shaderKeyOf(s_);
    auto it = programs_.find(key);
    if (it != programs_.end()) return &it->second;
    if (seen_) seen_(key);
    return &compileProgram(std::move(key));
}

// A program that fails to build is stored too, with id 0, so the same key is not compiled again;
// draw() then skips its draws. maps and coords are filled either way, because draw() lays out the
// vertices before it looks at the id.
const Renderer::Program& Renderer::compileProgram(ShaderKey key) {
    Program p;
    std::string error;
    const std::string source = fragmentShaderSource(key);
    const GLuint vs = vertexShader(coordsUsed(key));
    if (GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, source, error) : 0) p.id = link(vs, fs, error);
    p.maps = mapsUsed(key);
    p.coords = coordsUsed(key);
    if (!p.id) {
        log_("TEV program failed: " + error);
    } else {
        p.reg = glGetUniformLocation(p.id, "u_reg");
        p.konst = glGetUniformLocation(p.id, "u_konst");
        p.alphaRef = glGetUniformLocation(p.id, "u_alphaRef");
        p.dstAlpha = glGetUniformLocation(p.id, "u_dstAlpha");
        p.pointSize = glGetUniformLocation(p.id, "u_pointSize");
        p.fog = glGetUniformLocation(p.id, "u_fog");
        p.fogColour = glGetUniformLocation(p.id, "u_fogColour");
        p.indMtx = glGetUniformLocation(p.id, "u_indMtx");
        p.indScale = glGetUniformLocation(p.id, "u_indScale");
        p.zBias = glGetUniformLocation(p.id, "u_zBias");
        // glUniform1i writes to the program in use, so this one is made current, and applied_ no
        // longer tells which program GL has.
        glUseProgram(p.id);
        for (int m = 0; m < static_cast<int>(kMaps); ++m) {
            const std::string name = "u_tex[" + std::to_string(m) + "]";
            glUniform1i(glGetUniformLocation(p.id, name.c_str()), m);
        }
        appliedValid_ = false;
    }
    return programs_.emplace(std::move(key), p).first->second;
}

// Samplers are kept by the two raw mode registers. The LOD bias is a signed byte in 1/32 steps
// (0xF0 is -16, or -0.5), and the LOD limits are in 1/16 steps (0x28 is 2.5).
GLuint Renderer::sampler(u32 mode0, u32 mode1) {
    const u64 key = u64{mode0} << 32 | mode1;
    auto it = samplers_.find(key);
    if (it != samplers_.end()) return it->second;
    GLuint s;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(kWrap[bits(mode0, 0, 2)]));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(kWrap[bits(mode0, 2, 2)]));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, bits(mode0, 4, 1) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(kMinFilter[bits(mode0, 5, 3)]));
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, static_cast<float>(static_cast<std::int8_t>(bits(mode0, 9, 8))) / 32.0f);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, static_cast<float>(bits(mode1, 0, 8)) / 16.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, static_cast<float>(bits(mode1, 8, 8)) / 16.0f);
    if (maxAnisotropy_ > 1 && bits(mode0, 4, 1))
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(maxAnisotropy_));
    samplers_.emplace(key, s);
    return s;
}

// Derives what a batch needs from the registers into current_. draw() calls it only when
// stateDirty_ is set or the topology changes, so a write that changes a value read here has to set
// stateDirty_.
void Renderer::updateState(Topology topology) {
    DrawState& d = current_;
    d.program = program();
    d.blend = s_.bp[kBpBlendMode];
    d.constantAlpha = s_.bp[kBpConstantAlpha];
    d.zmode = s_.bp[kBpZMode];
    // Lines and points have no facing; wide lines are drawn as triangles but must not be culled as
    // such.
    d.cull = topology == Topology::Triangles ? bits(s_.bp[kBpGenMode], 14, 2) : 0;
    d.topology = topology;
    // The size is in sixths of a console pixel: 12 at scale 2 gives 12 / 6 * 2 = 4. Anything under
    // one target pixel is raised to 1.
    d.pointSize = std::max(1.0f, static_cast<float>(bits(s_.bp[kBpLinePointSize], 8, 8)) / 6.0f * static_cast<float>(scale_));
    const u32 tl = s_.bp[kBpScissorTl], br = s_.bp[kBpScissorBr];
    // The register's corners are offset by 342, and the bottom right one is inclusive, hence its +
    // 1: 342 to 981 across becomes 0 to 640.
    const int left = static_cast<int>(bits(tl, 12, 11)) - 342, top = static_cast<int>(bits(tl, 0, 11)) - 342;
    const int right = static_cast<int>(bits(br, 12, 11)) - 342 + 1, bottom = static_cast<int>(bits(br, 0, 11)) - 342 + 1;
    screen_ = screenMap();
    const ScreenMap& m = screen_;
    auto place = [](int v, float scale, float offset) { return std::max(0, static_cast<int>(std::lround(v * scale + offset))); };
    int x0 = place(left, m.xScale, m.xOffset), x1 = place(right, m.xScale, m.xOffset);
    const int y0 = place(top, m.yScale, m.yOffset), y1 = place(bottom, m.yScale, m.yOffset);
    // The 3D scene widens to the target's edges where its scissor reached the screen's.
    if (widened() && s_.widescreenMode == 4) {
        if (left <= 0) x0 = 0;
        if (right >= static_cast<int>(efbW_)) x1 = static_cast<int>(targetWidth());
    }
    const int sc = static_cast<int>(scale_);
    d.scissor[0] = x0 * sc, d.scissor[1] = y0 * sc;
    // A reversed rectangle becomes an empty one, as glScissor rejects negative sizes.
    d.scissor[2] = std::max(0, x1 - x0) * sc, d.scissor[3] = std::max(0, y1 - y0) * sc;
    const u32 used = d.program->maps;
    for (unsigned m = 0; m < kMaps; ++m) {
        const bool on = used >> m & 1;
        // Maps the program does not sample are stored as 0, so changing them neither splits a
        // batch nor costs a bind.
        d.textures[m] = on ? (maps_[m].texture ? maps_[m].texture : blank_) : 0;
        d.samplers[m][0] = on ? s_.texMode0(m) : 0;
        d.samplers[m][1] = on ? s_.texMode1(m) : 0;
    }
    std::copy(&tevReg_[0][0], &tevReg_[0][0] + 16, &d.reg[0][0]);
    std::copy(&tevKonst_[0][0], &tevKonst_[0][0] + 16, &d.konst[0][0]);
    const u32 ac = s_.bp[kBpAlphaCompare];
    d.alphaRef[0] = static_cast<GLint>(bits(ac, 0, 8)), d.alphaRef[1] = static_cast<GLint>(bits(ac, 8, 8));
    // Fog numbers: a and c are the top 20 bits of a float; b a 24-bit magnitude and a shift.
    d.fog[0] = asFloat(bits(s_.bp[kBpFogA], 0, 20) << 12);
    d.fog[1] = static_cast<float>(bits(s_.bp[kBpFogB], 0, 24));
    d.fog[2] = static_cast<float>(bits(s_.bp[kBpFogBShift], 0, 5));
    // The 20 bits are the sign, the exponent and the top 11 mantissa bits of an IEEE float:
    // 0x3F800 << 12 is 0x3F800000, or 1.0.
    d.fog[3] = asFloat(bits(s_.bp[kBpFogC], 0, 20) << 12);
    const u32 fc = s_.bp[kBpFogColour];
    for (unsigned c = 0; c < 3; ++c) d.fogColour[c] = static_cast<float>(bits(fc, 16 - 8 * c, 8)) / 255.0f;
    indirectValues(d);
    d.zBias = static_cast<GLint>(bits(s_.bp[kBpZTexBias], 0, 24));
    stateDirty_ = false;
    // Makes draw() compare the states once: registers may have changed and changed back, and then
    // the draw still joins the last batch.
    lastBatchIsCurrent_ = false;
}

// The indirect matrices: three words a column, each two signed 1.10 elements and two bits of
// the shared scale exponent (biased by 17); and the coordinate scales of the indirect stages.
void Renderer::indirectValues(DrawState& d) const {
    auto element = [](u32 v) { return static_cast<float>(static_cast<std::int32_t>(v << 21) >> 21) / 1024.0f; };
    for (unsigned m = 0; m < 3; ++m) {
        const u32* w = &s_.bp[kBpIndMtx + 3 * m];
        // Each word gives two exponent bits, lowest pair first: pairs 1, 0 and 1 make 1 + 16 = 17,
        // which is a scale of 2^0 = 1. Elements are in 1/1024 steps, so 0x200 then gives 0.5.
        const int exponent = static_cast<int>(bits(w[0], 22, 2) | bits(w[1], 22, 2) << 2 | bits(w[2], 22, 2) << 4) - 17;
        const float scale = std::ldexp(1.0f, exponent);
        for (unsigned c = 0; c < 3; ++c) {
            d.indMtx[2 * m][c] = element(bits(w[c], 0, 11)) * scale;
            d.indMtx[2 * m + 1][c] = element(bits(w[c], 11, 11)) * scale;
        }
        d.indMtx[2 * m][3] = scale, d.indMtx[2 * m + 1][3] = 0;
    }
    for (unsigned j = 0; j < 4; ++j) {
        // Two stages share a register: stage 3 is bits 8-15 of the second one. Each nibble is a
        // right shift, so 2 scales that coordinate by 1/4.
        const u32 ss = bits(s_.bp[kBpIndTexScale0 + j / 2], (j & 1) * 8, 8);
        d.indScale[j][0] = std::ldexp(1.0f, -static_cast<int>(bits(ss, 0, 4)));
        d.indScale[j][1] = std::ldexp(1.0f, -static_cast<int>(bits(ss, 4, 4)));
    }
}

// Where the screen pass's draws land in a widened target, by the widescreen mode of the draw:
// centred at 4:3 (0, and 3D: 4), at the left (1) or right (2) edge, stretched over the width
// (3), or scaled up about the centre to cover it (5). Off-screen passes are never moved.
ScreenMap Renderer::screenMap() const {
    ScreenMap m{static_cast<float>(targetWidth()), static_cast<float>(efbH_)};
    m.lineWidth = lineWidth();
    if (!widened()) return m;
    const float extra = static_cast<float>(wideExtra_), wide = m.width / static_cast<float>(efbW_);
    switch (s_.widescreenMode) {
        case 1: break;
        case 2: m.xOffset = 2 * extra; break;
        case 3: m.xScale = wide; break;
        // With a 640x480 EFB and an 800-wide target, wide is 1.25 and the offset 480 * (1 - 1.25)
        // / 2 = -60: the picture fills the width and loses 60 rows at the top and at the bottom.
        case 5: m.xScale = m.yScale = wide, m.yOffset = static_cast<float>(efbH_) * (1 - wide) / 2; break;
        default: m.xOffset = extra; break;
    }
    return m;
}

void Renderer::setWideExtra(u32 extra) {
    extra = std::min<u32>(extra, 1024);
    if (extra == wideExtra_) return;
    flush();
    wideExtra_ = extra;
    resizeTargets();
}

// Decodes one primitive into the shared arrays and either extends the last batch or starts a new
// one; its triangles, lines or points reach GL only in flush(). Only the last batch is ever
// extended, so merging keeps the draw order.
void Renderer::draw(u8 primitive, u8 vat, u16 count, std::span<const u8> data) {
    ++frameStats_.draws;
    // The state first: its program decides the coordinates the vertices carry.
    const Topology topology = topologyOf(primitive, lineWidth());
    if (stateDirty_ || topology != current_.topology) updateState(topology);
    const unsigned coords = current_.program ? current_.program->coords : 0;
    const u32 stride = vertexFloats(coords);
    // A state not derived again since the last batch took it needs no comparing. A new batch's
    // records start at a multiple of their size, so its GL draw reaches them by base vertex.
    const bool merge = !batches_.empty() && (lastBatchIsCurrent_ || batches_.back().state == current_);
    const std::size_t before = indices_.size(), unpadded = vertices_.size();
    // Records of different strides share one float array. With 24 floats held and a stride of 10,
    // start is 30: six zeros of padding, and the batch draws with base vertex 3.
    const std::size_t start = merge ? unpadded : (unpadded + stride - 1) / stride * stride;
    std::fill_n(vertices_.append(start - unpadded), start - unpadded, 0.0f);
    // The batch's record count is passed so that a merged draw's indices go on from it; a new
    // batch counts from 0.
    const char* fault = pipeline_.load(s_, primitive, vat, count, data, screen_, coords, vertices_,
                                       merge ? batches_.back().records : 0, indices_);
    const bool drawable = current_.program && current_.program->id;
    if (fault || indices_.size() == before || !drawable) {
        // Takes back the records, the indices and the padding, so the next merge finds the last
        // batch's records at the very end of the array. With a working program, a draw that gives
        // no indices and no fault is dropped without a message.
        vertices_.shrink(unpadded), indices_.shrink(before);
        if (fault) return skip(fault);
        if (!drawable) skip("no TEV program for the state");
        return;
    }
    const u32 added = static_cast<u32>(indices_.size() - before), records = static_cast<u32>((vertices_.size() - start) / stride);
    if (merge) {
        batches_.back().count += added, batches_.back().records += records;
        ++frameStats_.mergedDraws;
    } else {
        batches_.push_back({current_, static_cast<u32>(before), added, static_cast<u32>(start / stride), records});
    }
    lastBatchIsCurrent_ = true;
}

// Points the vertex attributes at records with that many texture coordinates; the others off.
void Renderer::pointAttributes(unsigned coords) {
    // The pointers refer to the buffer's name, so they hold when flush() gives it a larger store;
    // only a change in the coordinate count moves them.
    if (coords == pointedCoords_) return;
    const GLsizei stride = static_cast<GLsizei>(sizeof(float) * vertexFloats(coords));
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    for (unsigned k = 0; k < 2; ++k)
        glVertexAttribPointer(1 + k, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(std::uintptr_t{16 + 4 * k}));
    for (unsigned t = 0; t < kTexCoords; ++t) {
        if (t < coords) {
            if (t >= enabledCoords_) glEnableVertexAttribArray(3 + t);
            glVertexAttribPointer(3 + t, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(std::uintptr_t{sizeof(float) * (kVertexHeadFloats + 3 * t)}));
        } else if (t < enabledCoords_) {
            glDisableVertexAttribArray(3 + t);
        }
    }
    pointedCoords_ = enabledCoords_ = coords;
}

// Sends only what differs from applied_, or everything when that is not valid. s then becomes
// applied_, so a field added to the state has to be compared here or its change never reaches GL.
void Renderer::apply(const DrawState& s) {
    const bool all = !appliedValid_;
    const DrawState& a = applied_;
    if (all || s.program != a.program) glUseProgram(s.program->id);
    if (all || s.program != a.program || std::memcmp(s.reg, a.reg, sizeof s.reg) || std::memcmp(s.konst, a.konst, sizeof s.konst) ||
        s.alphaRef[0] != a.alphaRef[0] || s.alphaRef[1] != a.alphaRef[1] || s.constantAlpha != a.constantAlpha ||
        s.pointSize != a.pointSize || std::memcmp(s.fog, a.fog, sizeof s.fog) || std::memcmp(s.fogColour, a.fogColour, sizeof s.fogColour) ||
        std::memcmp(s.indMtx, a.indMtx, sizeof s.indMtx) || std::memcmp(s.indScale, a.indScale, sizeof s.indScale) ||
        s.zBias != a.zBias) {
        const Program& p = *s.program;
        glUniform4fv(p.reg, 4, &s.reg[0][0]);
        glUniform4fv(p.konst, 4, &s.konst[0][0]);
        glUniform2i(p.alphaRef, s.alphaRef[0], s.alphaRef[1]);
        glUniform1f(p.dstAlpha, static_cast<float>(bits(s.constantAlpha, 0, 8)) / 255.0f);
        glUniform1f(p.pointSize, s.pointSize);
        glUniform4fv(p.fog, 1, s.fog);
        glUniform3fv(p.fogColour, 1, s.fogColour);
        glUniform4fv(p.indMtx, 6, &s.indMtx[0][0]);
        glUniform2fv(p.indScale, 4, &s.indScale[0][0]);
        glUniform1i(p.zBias, s.zBias);
    }
    if (all || s.blend != a.blend) {
        const u32 b = s.blend;
        glColorMask(bits(b, 3, 1), bits(b, 3, 1), bits(b, 3, 1), bits(b, 4, 1));
        // GL ignores blending while the logic op is on, so it is switched off before a blend is
        // set up.
        glDisable(GL_COLOR_LOGIC_OP);
        if (bits(b, 11, 1)) {   // subtract: destination minus source, factors unused
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_ONE, GL_ONE);
        } else if (bits(b, 0, 1)) {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(kBlendSource[bits(b, 8, 3)], kBlendDest[bits(b, 5, 3)]);
        } else {
            glDisable(GL_BLEND);
            if (bits(b, 1, 1)) {
                glEnable(GL_COLOR_LOGIC_OP);
                glLogicOp(kLogicOps[bits(b, 12, 4)]);
            }
        }
    }
    if (all || s.zmode != a.zmode) {
        if (bits(s.zmode, 0, 1)) {
            glEnable(GL_DEPTH_TEST);
            // GL's eight compare functions are numbered in a row from GL_NEVER, so the 3-bit field
            // is simply added: 3 gives GL_LEQUAL and 7 GL_ALWAYS.
            glDepthFunc(GL_NEVER + bits(s.zmode, 1, 3));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(bits(s.zmode, 4, 1) ? GL_TRUE : GL_FALSE);
    }
    if (all || s.cull != a.cull) {
        if (s.cull == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.cull == 1 ? GL_BACK : s.cull == 2 ? GL_FRONT : GL_FRONT_AND_BACK);
        }
    }
    if (all || std::memcmp(s.scissor, a.scissor, sizeof s.scissor)) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    }
    for (unsigned m = 0; m < kMaps; ++m) {
        if (!s.textures[m]) continue;
        if (!all && s.textures[m] == a.textures[m] && s.samplers[m][0] == a.samplers[m][0] && s.samplers[m][1] == a.samplers[m][1])
            continue;
        glActiveTexture(GL_TEXTURE0 + m);
        glBindTexture(GL_TEXTURE_2D, s.textures[m]);
        glBindSampler(m, sampler(s.samplers[m][0], s.samplers[m][1]));
    }
    applied_ = s;
    appliedValid_ = true;
}

void Renderer::flush() {
    if (batches_.empty()) {
        vertices_.clear(), indices_.clear();
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, efbFbo_);
    glViewport(0, 0, static_cast<GLsizei>(targetWidth() * scale_), static_cast<GLsizei>(efbH_ * scale_));
    // The element buffer's binding belongs to this vertex array, so it comes before the index
    // upload; the array buffer's binding does not and is set by itself.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The stores grow and are then rewritten in place: a fresh store each time costs the
    // driver new pages every flush.
    auto upload = [](GLenum target, std::size_t& capacity, const void* data, std::size_t bytes) {
        if (bytes > capacity) {
            capacity = std::max(bytes, capacity * 2);
            glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    };
    upload(GL_ARRAY_BUFFER, vboBytes_, vertices_.data(), vertices_.size() * sizeof(float));
    upload(GL_ELEMENT_ARRAY_BUFFER, iboBytes_, indices_.data(), indices_.size() * 4);
    for (const Batch& b : batches_) {
        apply(b.state);
        const GLenum mode = b.state.topology == Topology::Triangles || b.state.topology == Topology::WideLines ? GL_TRIANGLES
                            : b.state.topology == Topology::Lines                                         ? GL_LINES
                                                                    : GL_POINTS;
        pointAttributes(b.state.program->coords);
        // first counts indices of 4 bytes each, so index 36 starts at byte 144.
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(b.count), GL_UNSIGNED_INT,
                                 reinterpret_cast<void*>(std::uintptr_t{b.first} * 4), static_cast<GLint>(b.baseVertex));
    }
    batches_.clear();
    vertices_.clear(), indices_.clear();
}

// Fills an EFB rectangle, given in console pixels, with the clear registers' colour and depth. The
// blend register's colour and alpha bits and the Z mode's write bit still apply, so a masked
// channel keeps its contents. It leaves its own scissor and masks in GL, hence the reset of
// appliedValid_.
void Renderer::clearRect(u32 x, u32 y, u32 w, u32 h) {
    const u32 ar = s_.bp[kBpClearAr], gb = s_.bp[kBpClearGb];
    const u32 blend = s_.bp[kBpBlendMode];
    glBindFramebuffer(GL_FRAMEBUFFER, efbFbo_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(x * scale_), static_cast<GLint>(y * scale_), static_cast<GLsizei>(w * scale_),
              static_cast<GLsizei>(h * scale_));
    glColorMask(bits(blend, 3, 1), bits(blend, 3, 1), bits(blend, 3, 1), bits(blend, 4, 1));
    glDepthMask(bits(s_.bp[kBpZMode], 4, 1) ? GL_TRUE : GL_FALSE);
    glClearColor(static_cast<float>(bits(ar, 0, 8)) / 255.0f, static_cast<float>(bits(gb, 8, 8)) / 255.0f,
                 static_cast<float>(bits(gb, 0, 8)) / 255.0f, static_cast<float>(bits(ar, 8, 8)) / 255.0f);
    glClearDepth(static_cast<double>(bits(s_.bp[kBpClearZ], 0, 24)) / 16777215.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    appliedValid_ = false;
}

// Draws the EFB rectangle (console pixels) into the bound copy framebuffer of dw x dh in
// the copy's format; false when the conversion program is not there.
bool Renderer::convertCopy(u32 x, u32 y, u32 w, u32 h, u32 dw, u32 dh, u32 format, bool nearest, bool depth) {
    // Built on the first copy that needs it. The caller has already bound the draw framebuffer and
    // turned the scissor test off.
    if (!copyProgram_) {
        std::string error;
        const GLuint vs = compile(GL_VERTEX_SHADER, kCopyVertexShader, error);
        const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kCopyFragmentShader, error) : 0;
        copyProgram_ = fs ? link(vs, fs, error) : 0;
        if (vs) glDeleteShader(vs);
        if (!copyProgram_) {
            log_("EFB copy conversion failed: " + error);
            copyProgram_ = ~0u;   // not tried again
            return false;
        }
        copySource_ = glGetUniformLocation(copyProgram_, "u_source");
        copyFormat_ = glGetUniformLocation(copyProgram_, "u_format");
        copyDepth_ = glGetUniformLocation(copyProgram_, "u_depth");
        glUseProgram(copyProgram_);
        glUniform1i(glGetUniformLocation(copyProgram_, "u_efb"), 0);
        glUniform1i(glGetUniformLocation(copyProgram_, "u_zbuf"), 1);
        glGenVertexArrays(1, &copyVao_);
        glGenSamplers(2, copySamplers_);
        for (int i = 0; i < 2; ++i) {
            const GLint filter = i ? GL_NEAREST : GL_LINEAR;
            glSamplerParameteri(copySamplers_[i], GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(copySamplers_[i], GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(copySamplers_[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(copySamplers_[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    if (copyProgram_ == ~0u) return false;
    // Texture coordinates are fractions of the EFB, so the scale cancels out: x = 320 of 640 is
    // 0.5 at any scale.
    const float ew = static_cast<float>(targetWidth()), eh = static_cast<float>(efbH_);
    glUseProgram(copyProgram_);
    glUniform4f(copySource_, static_cast<float>(x) / ew, static_cast<float>(y) / eh, static_cast<float>(w) / ew,
                static_cast<float>(h) / eh);
    glUniform1i(copyFormat_, static_cast<GLint>(format));
    glUniform1i(copyDepth_, depth);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, efbColour_);
    glBindSampler(0, copySamplers_[nearest ? 1 : 0]);
    if (depth) {   // depth is never filtered
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, efbDepth_);
        glBindSampler(1, copySamplers_[1]);
        glActiveTexture(GL_TEXTURE0);
    }
    glDisable(GL_BLEND), glDisable(GL_COLOR_LOGIC_OP), glDisable(GL_DEPTH_TEST), glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, static_cast<GLsizei>(dw), static_cast<GLsizei>(dh));
    glBindVertexArray(copyVao_);
    // No vertex buffer is read: the shader makes the corners (0,0), (1,0), (0,1) and (1,1) from
    // gl_VertexID 0 to 3.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(vao_);
    return true;
}

// Runs the copy that a write to the copy register asks for: bit 14 picks the display over a
// texture, and bit 11 clears the source afterwards. Queued draws are flushed first, since the copy
// has to see them.
void Renderer::copyExecute(u32 value) {
    flush();
    const bool display = bits(value, 14, 1), clear = bits(value, 11, 1);
    u32 x, y, w, h;
    const int sc = static_cast<int>(scale_);
    if (display) {
        const u32 tl = s_.bp[kBpCopySrcTl], size = s_.bp[kBpCopySrcSize];
        // Width and height are stored less one: 639 and 479 mean 640x480.
        x = bits(tl, 0, 10), y = bits(tl, 10, 10), w = bits(size, 0, 10) + 1, h = bits(size, 10, 10) + 1;
        if (wideExtra_ && x == 0 && w >= efbW_) w = targetWidth();   // the screen's copy takes the widened width
        if (displayW_ != w * scale_ || displayH_ != h * scale_) {
            displayW_ = w * scale_, displayH_ = h * scale_;
            if (!displayColour_) glGenTextures(1, &displayColour_);
            glBindTexture(GL_TEXTURE_2D, displayColour_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(displayW_), static_cast<GLsizei>(displayH_), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, displayFbo_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, displayColour_, 0);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, efbFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, displayFbo_);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(static_cast<GLint>(x) * sc, static_cast<GLint>(y) * sc, static_cast<GLint>(x + w) * sc,
                          static_cast<GLint>(y + h) * sc, 0, 0, static_cast<GLint>(displayW_), static_cast<GLint>(displayH_),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        hasDisplay_ = true;
    } else {
        const CopySetup& c = s_.copy;
        x = c.x, y = c.y, w = c.width, h = c.height;
        // A refused copy still goes on to the clear below; a zero width or height leaves that
        // nothing to fill.
        if (!c.dst || c.dstWidth == 0 || c.dstHeight == 0 || w == 0 || h == 0 || c.dstWidth > kMaxTextureSide ||
            c.dstHeight > kMaxTextureSide) {
            skip("EFB copy without a destination or size");
        } else {
            // The copy keeps the EFB's scale, so a 320x240 copy at scale 2 is a 640x480 texture;
            // the unscaled size is passed along with it.
            const u32 dw = c.dstWidth * scale_, dh = c.dstHeight * scale_;
            GLuint texture = textures_.copyTarget(c.dst, dw, dh, c.dstFormat, c.dstWidth, c.dstHeight);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, efbFbo_);
            glDisable(GL_SCISSOR_TEST);
            // Equal sizes are copied texel for texel, others filtered linearly unless they hold
            // depth. Format 6 is blitted as it is, and the other colour formats fall back to the
            // blit when the conversion program is missing, whereas a depth copy is then skipped.
            const bool same = dw == w * scale_ && dh == h * scale_;
            if (bits(s_.bp[kBpPeControl], 0, 3) == kPixelFormatZ24) {
                if (!convertCopy(x, y, w, h, dw, dh, c.dstFormat, true, true)) skip("EFB depth copy without its conversion");
            } else if (c.dstFormat == 6 || !convertCopy(x, y, w, h, dw, dh, c.dstFormat, same, false))
                glBlitFramebuffer(static_cast<GLint>(x) * sc, static_cast<GLint>(y) * sc, static_cast<GLint>(x + w) * sc,
                                  static_cast<GLint>(y + h) * sc, 0, 0, static_cast<GLint>(dw), static_cast<GLint>(dh),
                                  GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        }
    }
    appliedValid_ = false;
    // Comes after the copy, so that the copy holds the picture from before the clear.
    if (clear) clearRect(x, y, w, h);
}

}  // namespace aurora::gl
