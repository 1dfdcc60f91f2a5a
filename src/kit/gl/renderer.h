// Draws the console-format GX stream with OpenGL 3.3 core into an EFB of its own (a
// framebuffer object n times the console's size): vertices through the CPU vertex path,
// pixels through generated TEV programs cached by state key, textures through the cache,
// EFB copies into textures later draws sample, display copies into the presented picture.
// Consecutive draws of one state merge into one GL draw. One context, one thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/gl/gl.h"
#include "kit/gl/tev_shader.h"
#include "kit/gl/texture_cache.h"
#include "kit/gl/vertex_pipeline.h"
#include "kit/gx_stream.h"
#include "kit/kit.h"

namespace aurora::gl {

struct RendererStats {
    u32 draws = 0, mergedDraws = 0, pipelines = 0, skipped = 0;
};

// A picture read back: rows top first, each pixel R, G, B, A.
struct Pixels {
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
};

class Renderer final : public gx::StreamSink {
public:
    using Log = std::function<void(const std::string&)>;

    // Needs a current OpenGL 3.3 core context. The log receives the lines of skipped draws
    // and failed programs (capped, and counted in the statistics).
    explicit Renderer(Log log);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    bool ok() const { return ok_; }

    // The EFB is efbWidth x efbHeight console pixels drawn at `scale` times that.
    void setEfbSize(u32 width, u32 height);
    void setScale(u32 scale);
    void setMaxAnisotropy(u32 anisotropy) { maxAnisotropy_ = anisotropy; }
    // Widens the EFB by `extra` console pixels on each side for a wide window: the screen
    // pass's draws are placed by their widescreen mode, the display copy takes the width.
    void setWideExtra(u32 extra);
    // Compiles the programs of keys ahead (those of earlier runs), so their first draw does
    // not wait for a compile; each program compiled later is handed to `seen` to keep.
    void precompile(const std::vector<ShaderKey>& keys);
    void onNewProgram(std::function<void(const ShaderKey&)> seen) { seen_ = std::move(seen); }

    void beginFrame();
    // Ends the frame's drawing; the picture is then the last display copy, or the EFB when
    // the frame made none.
    void endFrame();
    // The framebuffer holding the picture, and its size in pixels.
    GLuint pictureFramebuffer() const;
    u32 pictureWidth() const { return hasDisplay_ ? displayW_ : targetWidth() * scale_; }
    u32 pictureHeight() const { return hasDisplay_ ? displayH_ : efbH_ * scale_; }
    // Reads the picture back, waiting at most waitMs for the GPU to finish it; empty when it
    // did not in time (a hung or lost GPU never hangs the caller).
    Pixels readPicture(u32 waitMs = kReadBackWaitMs) const;
    RendererStats stats() const { return last_; }

    // The stream.
    void cp(u8 reg, u32 value) override;
    void bp(u32 value) override;
    void xf(u16 address, std::span<const u8> words) override;
    void draw(u8 primitive, u8 vat, u16 count, std::span<const u8> vertices) override;
    void callList(u32 address, u32 size) override;
    void extension(u16 op, std::span<const u8> payload) override;

private:
    struct Program {
        GLuint id = 0;
        u32 maps = 0;      // the texture maps its stages read
        unsigned coords = 0;   // the texture coordinates they read
        GLint reg = -1, konst = -1, alphaRef = -1, dstAlpha = -1, pointSize = -1, fog = -1, fogColour = -1, indMtx = -1,
              indScale = -1, zBias = -1;
    };
    // Everything a GL draw depends on besides its vertices; equal states merge.
    struct DrawState {
        const Program* program = nullptr;
        u32 blend = 0, constantAlpha = 0, zmode = 0, cull = 0;
        Topology topology = Topology::Triangles;
        float pointSize = 1;
        GLint scissor[4] = {};
        GLuint textures[kMaps] = {};
        u32 samplers[kMaps][2] = {};
        float reg[4][4] = {}, konst[4][4] = {};
        GLint alphaRef[2] = {};
        float fog[4] = {}, fogColour[3] = {};
        float indMtx[6][4] = {}, indScale[4][2] = {};
        GLint zBias = 0;
        bool operator==(const DrawState&) const = default;
    };
    struct Batch {
        DrawState state;
        u32 first, count;      // in indices_
        u32 baseVertex, records;   // the records, from vertices_[baseVertex * record size] on
    };

    void skip(const char* what);
    const Program* program();
    const Program& compileProgram(ShaderKey key);
    GLuint vertexShader(unsigned coords);
    void updateState(Topology topology);
    u32 targetWidth() const { return efbW_ + 2 * wideExtra_; }
    float lineWidth() const { return static_cast<float>(bits(s_.bp[kBpLinePointSize], 0, 8)) / 6.0f; }   // sixths of a pixel
    bool widened() const { return wideExtra_ && s_.screenPass; }
    ScreenMap screenMap() const;
    void indirectValues(DrawState& d) const;
    void flush();
    void pointAttributes(unsigned coords);
    void apply(const DrawState& s);
    GLuint sampler(u32 mode0, u32 mode1);
    void copyExecute(u32 value);
    bool convertCopy(u32 x, u32 y, u32 w, u32 h, u32 dw, u32 dh, u32 format, bool nearest, bool depth);
    void clearRect(u32 x, u32 y, u32 w, u32 h);
    void resizeTargets();
    void loadTexture(unsigned map);

    Log log_;
    std::function<void(const ShaderKey&)> seen_;
    bool ok_ = false;
    GxState s_;
    u32 efbW_ = 640, efbH_ = 480, scale_ = 1, maxAnisotropy_ = 1, wideExtra_ = 0;
    u64 frame_ = 0;
    // GL objects.
    GLuint vao_ = 0, vbo_ = 0, efbFbo_ = 0, efbColour_ = 0, efbDepth_ = 0;
    GLuint ibo_ = 0, displayFbo_ = 0, displayColour_ = 0, copyFbo_ = 0, blank_ = 0;
    // EFB copy conversion, made at the first copy that needs it.
    GLuint copyProgram_ = 0, copyVao_ = 0, copySamplers_[2] = {};
    GLint copySource_ = -1, copyFormat_ = -1, copyDepth_ = -1;
    GLuint vertexShaders_[kTexCoords + 1] = {};   // by the texture coordinates passed on
    u32 displayW_ = 0, displayH_ = 0;
    bool hasDisplay_ = false;
    // Stream state.
    float tevReg_[4][4] = {}, tevKonst_[4][4] = {};
    BoundTexture maps_[kMaps];
    bool stateDirty_ = true, lastBatchIsCurrent_ = false;
    DrawState current_;
    ScreenMap screen_;   // the current state's, made with it
    std::size_t vboBytes_ = 0, iboBytes_ = 0;
    VertexPipeline pipeline_;
    GrowBuffer<float> vertices_;   // vertex records (vertex_pipeline.h)
    unsigned pointedCoords_ = ~0u, enabledCoords_ = 0;   // the record layout the attributes point at
    GrowBuffer<u32> indices_;
    std::vector<Batch> batches_;
    TextureCache textures_;
    std::unordered_map<ShaderKey, Program, ShaderKeyHash> programs_;
    std::unordered_map<u64, GLuint> samplers_;
    DrawState applied_;
    bool appliedValid_ = false;
    RendererStats frameStats_, last_;
    u32 logged_ = 0;
};

}  // namespace aurora::gl
