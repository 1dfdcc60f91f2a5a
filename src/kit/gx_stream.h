// The console-format GX command stream as the kit receives it: a pure reader that walks the
// commands, tracks the vertex format registers it needs to size draws, and hands each
// command to a sink (the statistics today, a renderer later).
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "kit/gx_layout.h"

namespace aurora::gx {

// Bytes of one vertex of the format with that VAT index (0-7).
std::uint32_t vertexSize(const VertexFormat& format, unsigned vat);

class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void cp(std::uint8_t reg, std::uint32_t value) { (void)reg, (void)value; }
    virtual void bp(std::uint32_t value) { (void)value; }
    // count words (big-endian) from address on.
    virtual void xf(std::uint16_t address, std::span<const std::uint8_t> words) { (void)address, (void)words; }
    virtual void indexedLoad(std::uint8_t opcode, std::uint32_t value) { (void)opcode, (void)value; }
    virtual void draw(std::uint8_t primitive, std::uint8_t vat, std::uint16_t count,
                      std::span<const std::uint8_t> vertices) {
        (void)primitive, (void)vat, (void)count, (void)vertices;
    }
    // A display-list call: the list lies in the game's memory, which the kit does not read.
    virtual void callList(std::uint32_t address, std::uint32_t size) { (void)address, (void)size; }
    // The kit's extension command 0x50: its sub-operation and payload.
    virtual void extension(std::uint16_t op, std::span<const std::uint8_t> payload) { (void)op, (void)payload; }
};

// Payload bytes of an extension sub-operation, or -1 for one the kit does not know.
int extensionPayloadSize(std::uint16_t op);

// Walks every command of the bytes, updating the format from CP writes. Empty on success,
// else what is wrong and where; the commands before the fault have reached the sink.
std::string readStream(std::span<const std::uint8_t> bytes, VertexFormat& format, StreamSink& sink);

}  // namespace aurora::gx
