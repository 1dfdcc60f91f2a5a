// Hands every command of the stream to two sinks in turn.
#pragma once
#include "kit/gx_stream.h"

namespace aurora::gl {

// Each override passes its arguments unchanged to a_ and then to b_, so the first sink's call has
// returned before the second sees the same command. Spans go on as views of the same bytes, not as
// copies made here.
class TeeSink final : public gx::StreamSink {
public:
    TeeSink(gx::StreamSink& a, gx::StreamSink& b) : a_(a), b_(b) {}
    void cp(std::uint8_t reg, std::uint32_t value) override { a_.cp(reg, value), b_.cp(reg, value); }
    void bp(std::uint32_t value) override { a_.bp(value), b_.bp(value); }
    void xf(std::uint16_t address, std::span<const std::uint8_t> words) override { a_.xf(address, words), b_.xf(address, words); }
    void indexedLoad(std::uint8_t opcode, std::uint32_t value) override { a_.indexedLoad(opcode, value), b_.indexedLoad(opcode, value); }
    void draw(std::uint8_t primitive, std::uint8_t vat, std::uint16_t count, std::span<const std::uint8_t> vertices) override {
        a_.draw(primitive, vat, count, vertices), b_.draw(primitive, vat, count, vertices);
    }
    void callList(std::uint32_t address, std::uint32_t size) override { a_.callList(address, size), b_.callList(address, size); }
    void extension(std::uint16_t op, std::span<const std::uint8_t> payload) override {
        a_.extension(op, payload), b_.extension(op, payload);
    }

private:
    // The sinks are referenced, not owned, so both must outlive the tee. Swapping them changes
    // which one sees a command first.
    gx::StreamSink& a_;
    gx::StreamSink& b_;
};

}  // namespace aurora::gl
