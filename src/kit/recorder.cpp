/*
 * Appends one record to a binary file for each call of frameBytes. The bytes first run through
 * gx::readStream with a sink that notes the address and size of the arrays they name, then the
 * bytes and the arrays' contents are written and flushed. Without a file, nothing is parsed or
 * written.
 */
#include "kit/recorder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/gx_stream.h"

namespace aurora::recorder {

namespace {

std::FILE* file() {
    // Initialised once: an unset or empty variable, or a failed open, leaves null for the rest of
    // the process.
    static std::FILE* f = [] {
        const char* path = std::getenv("AURORA_TEST_RECORD");
        return path && *path ? std::fopen(path, "wb") : nullptr;
    }();
    return f;
}

void put32(std::FILE* f, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// Big-endian, unlike put32: bytes 12 34 with n = 2 give 0x1234. The span must hold at + n bytes.
std::uint64_t be(std::span<const std::uint8_t> p, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[at + i];
    return v;
}

class Arrays final : public gx::StreamSink {
public:
    void extension(std::uint16_t op, std::span<const std::uint8_t> p) override {
        if (op < 0x10 || op >= 0x1C) return;
        // Only the pointer is kept, so the array's memory must stay alive until frameBytes has
        // written it.
        const auto* host = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(be(p, 0, 8)));
        const std::uint32_t size = static_cast<std::uint32_t>(be(p, 8, 4));
        arrays.push_back({host, size});
    }
    struct Range {
        const std::uint8_t* data;
        std::uint32_t size;
    };
    std::vector<Range> arrays;
};

}  // namespace

void frameBytes(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = file();
    if (!f) return;
    Arrays a;
    gx::VertexFormat format;
    gx::readStream({data, size}, format, a);
    put32(f, static_cast<std::uint32_t>(size));
    std::fwrite(data, 1, size, f);
    put32(f, static_cast<std::uint32_t>(a.arrays.size()));
    for (const Arrays::Range& r : a.arrays) {
        put32(f, r.size);
        std::fwrite(r.data, 1, r.size, f);
    }
    std::fflush(f);
}

}  // namespace aurora::recorder
