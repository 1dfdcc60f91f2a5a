// The frontend's command dumps: every Nth presented frame's GX bytes into ZPR_DUMP_DIR
// (with ZPR_GXDUMP), one taken frame into "build/gxframe.bin" (ZPR_GXDUMP_FRAME), and the
// fixed EFB clear of ZPR_DUMP_TEST.
#pragma once
#include <string>
#include <vector>

#include "runtime/frontend/gx_frame.h"

namespace rt {

// Whether the frame is dumped: from the first frame on, every Nth; every 0 dumps nothing.
bool isDumpFrame(u64 frame, u64 first, u64 every);
// "%s/frame_%05llu" with the extension, cut to 511 characters.
std::string dumpFileName(const std::string& folder, u64 frame, const char* extension);
// The three BP writes of ZPR_DUMP_TEST: the clear colour and a copy with clear.
std::vector<u8> dumpTestBytes();

// Main thread.
class FrameDumps {
public:
    FrameDumps();
    // A frame the frontend took as game frame `seen`.
    void frameTaken(const GxFrame& frame, u64 seen);
    // Before the pass writes its bytes to the kit: ZPR_DUMP_TEST's prefix.
    void beforeWrite(std::vector<u8>& bytes) const;
    // After a pass that took frames wrote its bytes to the kit.
    void afterWrite(const std::vector<u8>& bytes, u64 seen) const;

private:
    std::string folder_;
    u64 every_ = 60, from_ = 0;
    long rel_ = -1;
    bool gxDump_ = false, dumpTest_ = false;
    long gxFrame_ = -1;
};

}  // namespace rt
