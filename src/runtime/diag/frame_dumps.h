// The frontend's dumps and isolation tests: every Nth presented frame's picture (read back
// from the kit) and GX bytes into ZPR_DUMP_DIR, one taken frame into "build/gxframe.bin"
// (ZPR_GXDUMP_FRAME), the fixed EFB clear of ZPR_DUMP_TEST, the green test quad of
// ZPR_DUMP_QUAD, and ZPR_ISOLATE's replacements of what is presented.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "runtime/gx/frame.h"

namespace rt {

// Whether the frame is dumped: from the first frame on, every Nth; every 0 dumps nothing.
bool isDumpFrame(u64 frame, u64 first, u64 every);
// "%s/frame_%05llu" with the extension, cut to 511 characters.
std::string dumpFileName(const std::string& folder, u64 frame, const char* extension);
// The three BP writes of ZPR_DUMP_TEST: the clear colour and a copy with clear.
std::vector<u8> dumpTestBytes();

// The test quad in the console's command format: the state a 640 by 480 screen needs, the
// ZPR_QUAD_STATE letters' writes ("z" z mode, "b" blend, "p" PE control, "c" CP matrix
// index), and a quad from (160, 120) to (480, 360) in green.
std::vector<u8> testQuadBytes(const char* stateLetters);
// The same quad as the kit's own GX calls draw it (ZPR_ISOLATE=apiquad).
std::vector<u8> apiQuadBytes();
// ZPR_ISOLATE=api: the clear colour (0, 200, 0, 255) and depth 0xFFFFFF, applied by a display
// copy with clear (the kit clears only on copies), so later frames show the colour.
std::vector<u8> apiClearBytes();
// The copy of the whole 640 by 480 EFB into `buffer` as RGBA8 texels (format 6), no clear.
std::vector<u8> efbCaptureBytes(const u8* buffer);
// A picture dump file: "RGBA", width, height, the BGRA flag (all 32-bit little-endian),
// then the rows top first.
std::vector<u8> pictureDumpBytes(const aurora::FramePixels& pixels);

enum class Isolate { None, Api, Quad, ApiRaw, ApiQuad };
// ZPR_ISOLATE's value; anything else (or unset) isolates nothing.
Isolate parseIsolate(const char* value);

// Main thread.
class FrameDumps {
public:
    // The kit as the dumps use it; tests put their own in its place.
    struct Kit {
        std::function<void(const std::vector<u8>&)> write;   // bytes into the frame being built
        std::function<aurora::FramePixels()> readBack;        // the picture of the frame last ended
    };
    FrameDumps();
    explicit FrameDumps(Kit kit);

    // A frame the frontend took as game frame `seen`.
    void frameTaken(const GxFrame& frame, u64 seen);
    // Before the pass writes its bytes to the kit (after the kit began the frame): ZPR_ISOLATE's
    // replacement, the test quad's replacement of a dumped frame, ZPR_DUMP_TEST's prefix.
    // `took`: the pass took game frames, the last as `seen`.
    void beforeWrite(std::vector<u8>& bytes, bool took, u64 seen);
    // After a pass that took frames wrote its bytes to the kit: the test quad, the picture
    // request and the command dump of a dumped frame.
    void afterWrite(const std::vector<u8>& bytes, u64 seen);
    // After the kit ended the frame: the requested picture read back and written.
    void afterEndFrame();

    // Queues a read-back of the frame being built into that file; at most ZPR_DUMP_MAX a run.
    void dumpFramePixels(const std::string& fileName);
    // Whether game frame `seen` is dumped (the folder, first frame and every-Nth rules).
    bool dumpsFrame(u64 seen) const;
    // The in-between test mode's picture of frame `seen` at the fraction:
    // "%s/frame_%05llu_t%02d.rgba", the fraction in tenths.
    void dumpFractionPixels(u64 seen, double fraction);
    // Appends the test stream (the quad with ZPR_DUMP_QUAD or ZPR_ISOLATE=quad) and the EFB
    // capture to the frame being built.
    void dumpTestQuad();

private:
    bool drawsQuad() const { return dumpQuad_ || isolate_ == Isolate::Quad; }

    Kit kit_;
    std::string folder_;
    u64 every_ = 60, from_ = 0, max_ = 300;
    long rel_ = -1;
    bool gxDump_ = false, dumpTest_ = false, dumpQuad_ = false;
    long gxFrame_ = -1;
    Isolate isolate_ = Isolate::None;
    std::string quadState_, rawFile_;
    std::vector<u8> raw_;
    bool rawRead_ = false, apiQuadWritten_ = false, myQuadWritten_ = false;
    u64 requests_ = 0;
    std::string pending_;   // the picture file of the frame being built
};

}  // namespace rt
