// The kit's GX stream reader on arbitrary bytes, with the draw count and clear colour taken
// from it. A refused stream is fine; a crash, a sanitizer report or a hang is not.
#include <cstdint>
#include <span>

#include "kit/frame_stats.h"
#include "kit/gx_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    aurora::gx::VertexFormat format;
    aurora::FrameStats stats;
    aurora::gx::readStream(std::span(data, size), format, stats);
    for (unsigned vat = 0; vat < 8; ++vat) aurora::gx::vertexSize(format, vat);
    return 0;
}
