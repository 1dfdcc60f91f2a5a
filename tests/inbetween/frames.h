// Synthetic game frames for the in-between frame tests: XF loads, direct-position draws and
// position-array snapshots laid out in command bytes as the translator writes them, each
// with its draw record.
#pragma once
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gx/components.h"
#include "runtime/gx/frame.h"
#include "runtime/inbetween/inbetween.h"

namespace interp_test {

using rt::u32;
using rt::u64;
using rt::u8;

class FrameBuilder {
public:
    FrameBuilder() : frame_(std::make_shared<rt::GxFrame>()) { frame_->preamble = {0x61, 0x40, 0, 0, 0x17}; }

    // An XF load of the words at `address`; its record gets that key (and no group unless
    // sourceId is given).
    rt::GxDrawRecord& load(u8 kind, u32 address, const std::vector<float>& words, u64 key, u64 sourceId = 0,
                           u32 occurrence = 0) {
        std::vector<u8>& c = frame_->commands;
        c.push_back(0x10);
        push16(static_cast<u32>(words.size() - 1));
        push16(address);
        const u32 offset = static_cast<u32>(c.size());
        for (float w : words) push32(rt::bits32(w));
        rt::GxDrawRecord& r = record(kind, offset, static_cast<u32>(words.size()), address, key, sourceId, occurrence);
        return r;
    }
    rt::GxDrawRecord& matrix(const std::vector<float>& m, u64 key, u64 sourceId = 0, u32 occurrence = 0) {
        return load(rt::kGxPositionMatrixLoad, 0, m, key, sourceId, occurrence);
    }
    // A draw of direct positions of `components` components of `type` (integers scaled by
    // 2^-frac); each vertex has one matrix-index byte before its position.
    rt::GxDrawRecord& draw(const std::vector<float>& positions, u32 components, u32 type, u32 frac, u64 key,
                           u64 sourceId = 0, u32 occurrence = 0) {
        std::vector<u8>& c = frame_->commands;
        const u32 vertexSize = 1 + components * rt::gxComponentSize(type);
        const u32 count = static_cast<u32>(positions.size() / components);
        c.push_back(0x80);
        push16(count);
        const u32 offset = static_cast<u32>(c.size());
        c.resize(c.size() + size_t{count} * vertexSize);
        const float scale = rt::gxComponentScale(frac);
        for (u32 v = 0; v < count; ++v)
            for (u32 k = 0; k < components; ++k)
                rt::gxWriteComponent(c.data() + offset + v * vertexSize + 1, k, type, scale, positions[v * components + k]);
        rt::GxDrawRecord& r = record(rt::kGxDraw, offset, count, vertexSize, key, sourceId, occurrence);
        r.posOffset = 1;
        setPosition(r, components, type, frac);
        return r;
    }
    // A position-array snapshot of float positions, `stride` bytes apart, in a block the
    // frame owns; the array command carries its address.
    rt::GxDrawRecord& array(const std::vector<float>& positions, u32 components, u32 stride, u64 key) {
        const u32 count = static_cast<u32>(positions.size() / components);
        const u32 bytes = count * stride;
        auto block = std::make_unique<u8[]>(bytes);
        for (u32 v = 0; v < count; ++v)
            for (u32 k = 0; k < components; ++k) rt::gxStoreFloat(block.get() + v * stride + 4 * k, positions[v * components + k]);
        const u64 address = reinterpret_cast<std::uintptr_t>(block.get());
        frame_->blocks.push_back({std::move(block), bytes});
        std::vector<u8>& c = frame_->commands;
        c.insert(c.end(), {0x50, 0x00, 0x10});
        const u32 offset = static_cast<u32>(c.size());
        push32(static_cast<u32>(address >> 32));
        push32(static_cast<u32>(address));
        push32(bytes);
        c.push_back(0);
        rt::GxDrawRecord& r = record(rt::kGxPositionArray, offset, bytes, stride, key, 0, 0);
        r.snapshot = address;
        setPosition(r, components, rt::kGxF32, 0);
        return r;
    }

    rt::GxFramePtr done(double viTime, double submitTime, u64 number = 1) {
        frame_->viTime = viTime;
        frame_->submitTime = submitTime;
        frame_->number = number;
        return frame_;
    }
    rt::GxFrame& frame() { return *frame_; }

private:
    void push16(u32 v) {
        frame_->commands.push_back(static_cast<u8>(v >> 8));
        frame_->commands.push_back(static_cast<u8>(v));
    }
    void push32(u32 v) { push16(v >> 16), push16(v); }
    static void setPosition(rt::GxDrawRecord& r, u32 components, u32 type, u32 frac) {
        r.posComponents = static_cast<u8>(components);
        r.posFormat = static_cast<u8>(type);
        r.posFrac = static_cast<u8>(frac);
    }
    rt::GxDrawRecord& record(u8 kind, u32 offset, u32 count, u32 param, u64 key, u64 sourceId, u32 occurrence) {
        rt::GxDrawRecord& r = frame_->draws.emplace_back();
        std::memset(&r, 0, sizeof r);
        r.kind = kind;
        r.offset = offset;
        r.count = count;
        r.param = param;
        r.key = key;
        r.seqHash = key;
        r.sourceId = sourceId;
        r.occurrence = occurrence;
        return r;
    }

    rt::GxFramePtr frame_;
};

// A 3x4 position matrix: rotation by `degrees` about z, uniform scale, translation.
inline std::vector<float> rotationZ(float degrees, float tx = 0, float ty = 0, float tz = -100, float scale = 1) {
    const float a = degrees * 3.14159265f / 180;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    return {c, -s, 0, tx, s, c, 0, ty, 0, 0, scale, tz};
}

// Empties the history and puts the timing back at its start values.
inline void resetHistory() {
    rt::g_interpHistory.clear();
    rt::g_interpTiming = {};
}

}  // namespace interp_test

namespace interp_test {

// A 3x4 position matrix rotated by `degrees` about y (a 3D matrix: its third row leans).
inline std::vector<float> rotationY(float degrees, float tx = 0, float ty = 0, float tz = -100) {
    const float a = degrees * 3.14159265f / 180;
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, s, tx, 0, 1, 0, ty, -s, 0, c, tz};
}

// The big-endian floats of the n words at offset in bytes.
inline std::vector<float> wordsAt(const std::vector<rt::u8>& bytes, size_t offset, size_t n) {
    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = rt::gxLoadFloat(bytes.data() + offset + 4 * i);
    return w;
}

}  // namespace interp_test
