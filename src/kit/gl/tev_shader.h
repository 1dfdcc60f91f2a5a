// The pixel side of the GX state as a generated shader: up to 16 TEV stages of colour and
// alpha combiners with their inputs, bias, scale, clamp and compare modes, konstant colours,
// swap tables and texture lookups, the alpha test, destination alpha and fog. A key holds
// exactly the state that changes the generated text; values (registers, references, fog
// numbers) reach the program as uniforms, so a changed colour reuses the compiled program.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "kit/gl/gx_state.h"

namespace aurora::gl {

struct ShaderKey {
    std::vector<u32> words;
    bool operator==(const ShaderKey&) const = default;
};

struct ShaderKeyHash {
    std::size_t operator()(const ShaderKey& k) const noexcept;
};

ShaderKey shaderKeyOf(const GxState& state);

// Keys as bytes, for the file of programs seen in earlier runs: each key its word count, then
// its words (little-endian 32-bit). Reading stops at the first record that does not fit.
std::vector<u8> serialiseKey(const ShaderKey& key);
std::vector<ShaderKey> parseKeys(std::span<const u8> bytes);
// Bit m is set when the stages read texture map m.
u32 mapsUsed(const ShaderKey& key);
// Texture coordinates the stages read: one more than the highest one (0 for none).
unsigned coordsUsed(const ShaderKey& key);

// GLSL 3.30 sources of the key's program. The vertex inputs and uniforms are those the
// renderer binds (see renderer.cpp); the vertex shader passes on `coords` coordinates.
std::string vertexShaderSource(unsigned coords);
std::string fragmentShaderSource(const ShaderKey& key);

}  // namespace aurora::gl
