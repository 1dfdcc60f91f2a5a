// What the kit takes from a frame's GX stream while it has no renderer: the draw count and
// the EFB clear colour.
#pragma once
#include "kit/gx_stream.h"

namespace aurora {

struct AuroraStats;

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

class FrameStats final : public gx::StreamSink {
public:
    void startFrame() { draws_ = 0; }
    void bp(std::uint32_t value) override;
    void draw(std::uint8_t, std::uint8_t, std::uint16_t, std::span<const std::uint8_t>) override { ++draws_; }
    AuroraStats stats() const;
    // The clear colour of the copy registers; it lasts until the game sets another.
    Colour clearColour() const { return clear_; }

private:
    std::uint32_t draws_ = 0;
    Colour clear_;
};

}  // namespace aurora
