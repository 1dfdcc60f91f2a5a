// GL textures of the GX texture loads, kept by host address, format and size and refreshed
// when a hash of the texels (and palette) changes, since the address may hold a replacement
// buffer or texels the game rewrote. EFB copies register the texture they drew into under
// their destination address; a load of that address uses it while the memory there still
// holds what it held at the copy.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/gl/gl.h"
#include "kit/gl/gx_state.h"
#include "kit/gl/texels.h"

namespace aurora::gl {

struct BoundTexture {
    GLuint texture = 0;
    u32 width = 0, height = 0;
    u32 levels = 1;
};

class TextureCache {
public:
    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    // The texture of a map's load; texture 0 with a fault text when it cannot be decoded.
    BoundTexture load(const TextureLoad& t, const PaletteLoad& palette, u32 maxLevels, u64 frame, std::string& fault);
    // A copy's texture of width x height pixels at the destination (a copy of logical size
    // in the format's texels), recreated when its size changes.
    GLuint copyTarget(const u8* destination, u32 width, u32 height, u32 format, u32 logicalWidth, u32 logicalHeight);
    // Frees what no load used for many frames.
    void endFrame(u64 frame);
    std::size_t size() const { return entries_.size(); }

private:
    struct Key {
        const u8* data;
        u32 format, width, height;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<const void*>()(k.data) ^ (std::size_t{k.format} << 40 ^ std::size_t{k.width} << 20 ^ k.height);
        }
    };
    struct Entry {
        BoundTexture bound;
        u64 hash = 0;
        u64 lastUsed = 0;
    };
    struct Copy {
        GLuint texture = 0;
        u32 width = 0, height = 0;
        u64 memoryHash = 0, bytes = 0;
    };

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::unordered_map<const u8*, Copy> copies_;
    std::vector<u32> pixels_;
};

// A fast 64-bit hash of a byte run.
u64 hashBytes(const u8* data, u64 size);

}  // namespace aurora::gl
