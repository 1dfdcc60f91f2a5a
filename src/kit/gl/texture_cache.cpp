/*
 * Turns GX texture loads into GL textures and uploads again only when the source bytes change. A
 * load first looks for an EFB copy registered at its address, and falls back to decoding the
 * texels from memory into an entry kept by address, format and size. Both paths rely on hashBytes
 * to notice that the game rewrote memory. Entries carry the frame of their last load, which
 * endFrame uses to drop stale ones.
 */
#include "kit/gl/texture_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace aurora::gl {

namespace {

constexpr u64 kKeepFrames = 600;

}  // namespace

// Takes eight bytes a step, then the tail one by one: 20 bytes make two words and four single
// bytes. The size seeds the hash, so it counts as well as the content.
u64 hashBytes(const u8* data, u64 size) {
    u64 h = 0x9E3779B97F4A7C15ull ^ size;
    u64 i = 0;
    for (; i + 8 <= size; i += 8) {
        u64 w;
        std::memcpy(&w, data + i, 8);
        h = std::rotl((h ^ w) * 0xFF51AFD7ED558CCDull, 29);
    }
    for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h ^ (h >> 31);
}

// Deletes GL names, so the GL context must still be current here.
TextureCache::~TextureCache() {
    for (auto& [key, e] : entries_) glDeleteTextures(1, &e.bound.texture);
    for (auto& [key, c] : copies_) glDeleteTextures(1, &c.texture);
}

BoundTexture TextureCache::load(const TextureLoad& t, const PaletteLoad& palette, u32 maxLevels, u64 frame,
                                std::string& fault) {
    if (!t.data) return fault = "texture without texels", BoundTexture{};
    if (t.width == 0 || t.height == 0 || t.width > kMaxTextureSide || t.height > kMaxTextureSide)
        return fault = "texture larger than the console allows", BoundTexture{};
    const u64 bytes = textureBytes(t.format, t.width, t.height);
    if (bytes == 0) return fault = "unknown texture format", BoundTexture{};

    // Copies are found by address alone, so the result has the copy's size, whatever size the load
    // asks for.
    if (auto c = copies_.find(t.data); c != copies_.end()) {
        if (hashBytes(t.data, c->second.bytes) == c->second.memoryHash)
            return {c->second.texture, c->second.width, c->second.height, 1};
        glDeleteTextures(1, &c->second.texture);   // the game wrote other texels there since
        copies_.erase(c);
    }

    // Levels: each one half the size of the one before, stored one after another.
    u32 levels = 1;
    // Sums every level so that the hash below also sees changes in the smaller ones. With enough
    // maxLevels, 64x16 gives 7 levels, down to 1x1.
    u64 total = bytes;
    if (t.mipmaps) {
        for (u32 w = t.width, h = t.height; levels < maxLevels && (w > 1 || h > 1); ++levels) {
            w = std::max(1u, w / 2), h = std::max(1u, h / 2);
            total += textureBytes(t.format, w, h);
        }
    }
    const bool indexed = isPaletteFormat(t.format);
    if (indexed && (!palette.data || palette.entries == 0)) return fault = "palette texture without its palette", BoundTexture{};
    u64 hash = hashBytes(t.data, total);
    // Palette entries are two bytes each. The palette format is mixed in because the same bytes
    // decode to other colours under another format.
    if (indexed) hash ^= hashBytes(palette.data, u64{palette.entries} * 2) * 31 + palette.format;

    Entry& e = entries_[Key{t.data, t.format, t.width, t.height}];
    e.lastUsed = frame;
    // A hit returns without binding, so callers cannot count on the texture being bound.
    if (e.bound.texture && e.hash == hash && e.bound.levels == levels) return e.bound;
    if (!e.bound.texture) glGenTextures(1, &e.bound.texture);
    e.hash = hash;
    e.bound.width = t.width, e.bound.height = t.height, e.bound.levels = levels;
    glBindTexture(GL_TEXTURE_2D, e.bound.texture);
    const Palette p{palette.data, palette.format, palette.entries};
    const u8* level = t.data;
    for (u32 i = 0, w = t.width, h = t.height; i < levels; ++i) {
        if (!decodeTexels(t.format, level, w, h, p, pixels_)) {
            fault = "texture that cannot be decoded";
            pixels_.assign(u64{w} * h, 0);
        }
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        level += textureBytes(t.format, w, h);
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
    }
    // Sampling with a mipmap filter needs each level up to this one, and GL's default maximum lies
    // far above what was uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    return e.bound;
}

GLuint TextureCache::copyTarget(const u8* destination, u32 width, u32 height, u32 format, u32 logicalWidth,
                                u32 logicalHeight) {
    Copy& c = copies_[destination];
    // A size change gives new storage to the same texture name; the old pixels are lost.
    if (!c.texture || c.width != width || c.height != height) {
        if (!c.texture) glGenTextures(1, &c.texture);
        glBindTexture(GL_TEXTURE_2D, c.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        c.width = width, c.height = height;
    }
    // The console writes the copy's texels at the destination; here they stay on the GPU, and
    // what memory holds now tells a later load whether the game overwrote them.
    c.bytes = textureBytes(format & 15, logicalWidth, logicalHeight);
    if (c.bytes == 0) c.bytes = u64{logicalWidth} * logicalHeight * 4;
    c.memoryHash = destination ? hashBytes(destination, c.bytes) : 0;
    return c.texture;
}

void TextureCache::endFrame(u64 frame) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The subtraction is unsigned, so frame must not fall below an earlier load's. An entry
        // idle for exactly 600 frames stays.
        if (frame - it->second.lastUsed > kKeepFrames) {
            glDeleteTextures(1, &it->second.bound.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace aurora::gl
