/*
 * Turns the GX pixel state into GLSL text in two steps. shaderKeyOf packs the register bits that
 * shape the program into a list of words, and the source builder and usage queries then read that
 * list alone, so equal keys give equal text. The fragment source declares as many coordinates as
 * coordsUsed returns, so its vertex shader must be built with that same number. serialiseKey and
 * parseKeys carry keys to bytes and back. The functions share no mutable state.
 */
#include "kit/gl/tev_shader.h"

#include <algorithm>
#include <cstdio>

namespace aurora::gl {

namespace {

// Key layout: five header words, then five words per stage.
enum : unsigned { kHeader = 5, kPerStage = 5 };

// Five bits, because the key holds the count itself (1 to 16), not the register's count minus one.
unsigned stageCount(const ShaderKey& k) { return k.words[0] & 0x1F; }
// The three-bit field can say up to 7, but word 4 and u_indScale have room for four indirect
// stages, so it is capped there.
unsigned indirectCount(const ShaderKey& k) { return std::min(bits(k.words[0], 8, 3), 4u); }
// Fields are 0 colour combiner, 1 alpha combiner, 2 texture and raster order, 3 konstant selects,
// 4 indirect command. Field 3 of stage 2 is word 5 + 5 * 2 + 3 = 18. The stage must be below
// stageCount, as nothing is checked here.
u32 stageWord(const ShaderKey& k, unsigned stage, unsigned field) { return k.words[kHeader + kPerStage * stage + field]; }
// The map and coordinate indirect stage j samples (the register's 6 bits per stage).
unsigned indirectMap(const ShaderKey& k, unsigned j) { return bits(k.words[4], 6 * j, 3); }
// Indirect stage 2, for example, has its map in bits 12 to 14 and its coordinate in bits 15 to 17.
unsigned indirectCoord(const ShaderKey& k, unsigned j) { return bits(k.words[4], 6 * j + 3, 3); }

bool anyIndirect(const ShaderKey& k) {
    for (unsigned i = 0; i < stageCount(k); ++i)
        if (stageWord(k, i, 4)) return true;
    return false;
}

// Bit j is set when a stage's indirect command reads indirect stage j.
u32 indirectStagesRead(const ShaderKey& k) {
    u32 read = 0;
    for (unsigned i = 0; i < stageCount(k); ++i)
        if (const u32 cmd = stageWord(k, i, 4); cmd && bits(cmd, 0, 2) < indirectCount(k)) read |= 1u << bits(cmd, 0, 2);
    return read;
}

// These tables are indexed by raw register fields and hold GLSL expressions over the variables
// main declares. Each colour entry must be a vec3 and each alpha entry a float, since they are
// pasted straight into the formulas.
const char* const kColourInputs[16] = {
    "prev.rgb", "prev.aaa", "r0.rgb", "r0.aaa", "r1.rgb", "r1.aaa", "r2.rgb", "r2.aaa",
    "tex.rgb", "tex.aaa", "ras.rgb", "ras.aaa", "vec3(1.0)", "vec3(0.5)", "kon.rgb", "vec3(0.0)"};
const char* const kAlphaInputs[8] = {"prev.a", "r0.a", "r1.a", "r2.a", "tex.a", "ras.a", "kon.a", "0.0"};
const char* const kDest[4] = {"prev", "r0", "r1", "r2"};
// Entry 3 only fills the table: a bias field of 3 selects the compare modes, which do not read it.
const char* const kBias[4] = {"0.0", "0.5", "-0.5", "0.0"};
const char* const kScale[4] = {"1.0", "2.0", "4.0", "0.5"};
// Entries 0 and 7 are not used as operators; the alpha test turns those two comparisons into
// constants first.
const char* const kCompare[8] = {"false", "<", "==", "<=", ">", "!=", ">=", "true"};
const char* const kFractions[8] = {"1.0", "0.875", "0.75", "0.625", "0.5", "0.375", "0.25", "0.125"};
const char kChannels[4] = {'r', 'g', 'b', 'a'};

// Selectors 0 to 7 are fractions, 12 to 15 a whole konstant colour, and 16 up one channel spread
// over all three. For 16 up the low two bits pick the register and each group of four the channel:
// 0x16 gives (0x16 - 0x10) >> 2 = 1, so green of u_konst[2]. Selectors 8 to 11 fall through to
// 1.0.
std::string konstColour(u32 sel) {
    if (sel < 8) return std::string("vec3(") + kFractions[sel] + ")";
    if (sel >= 0x0C && sel <= 0x0F) return "u_konst[" + std::to_string(sel - 0x0C) + "].rgb";
    if (sel >= 0x10) return "vec3(u_konst[" + std::to_string(sel & 3) + "]." + kChannels[(sel - 0x10) >> 2] + ")";
    return "vec3(1.0)";
}

// As konstColour, but 12 to 15 also give 1.0. The selector must fit in five bits, or the channel
// index would pass the end of kChannels.
std::string konstAlpha(u32 sel) {
    if (sel < 8) return kFractions[sel];
    if (sel >= 0x10) return "u_konst[" + std::to_string(sel & 3) + "]." + kChannels[(sel - 0x10) >> 2];
    return "1.0";
}

// The swizzle of swap table t: KSEL 2t holds the red and green sources, 2t + 1 blue and alpha.
std::string swizzle(const ShaderKey& k, u32 table) {
    // Two bits per output channel, red lowest: a table byte of 0xE4 gives sources 0, 1, 2, 3 and
    // so "rgba".
    const u32 w = k.words[2];
    std::string s;
    for (unsigned c = 0; c < 4; ++c) s += kChannels[bits(w, 8 * table + 2 * c, 2)];
    return s;
}

// A stage's lookup through its indirect command: the indirect stage's value (8, 5, 4 or 3
// bits of each of S, T and U, biased) through a matrix (static, or scaling the coordinate
// by S or T) gives an offset in texels added to the coordinate wrapped as the command says,
// or to the previous stage's coordinate. The bump alpha takes the top bits of one component.
std::string indirectLookup(u32 cmd, unsigned map, unsigned coord, const std::string& tswap) {
    // For formats 1 to 3 the two masks are complements within a byte, so the offset takes the low
    // bits and the bump alpha the rest. Format 0 uses all eight bits for the offset and reads the
    // top five again for the bump.
    static const char* const kMask[4] = {"255", "31", "15", "7"};
    static const char* const kBumpMask[4] = {"248", "224", "240", "248"};
    const u32 stage = bits(cmd, 0, 2), format = bits(cmd, 2, 2), bias = bits(cmd, 4, 3), bump = bits(cmd, 7, 2),
              matrix = bits(cmd, 9, 4), wrapS = bits(cmd, 13, 3), wrapT = bits(cmd, 16, 3), addPrevious = bits(cmd, 20, 1);
    const std::string j = std::to_string(stage), m = std::to_string(map);
    std::string s = "    {\n        vec2 size = vec2(textureSize(u_tex[" + m + "], 0));\n";
    // The coordinate is scaled to texels here because the wrap sizes and offsets are in texels;
    // the lookup at the end divides by the size again.
    s += "        vec2 uv = st(v_t[" + std::to_string(coord) + "]) * size;\n";
    s += "        ivec3 raw = ivec3(ind" + j + ");\n";
    s += std::string("        vec3 c = vec3(raw & ") + kMask[format] + ");\n";
    // One bias bit for each of S, T and U. Eight-bit values are centred by taking off 128, while
    // the narrower ones get 1 added.
    for (unsigned a = 0; a < 3; ++a)
        if (bias >> a & 1) s += std::string("        c.") + "xyz"[a] + (format == 0 ? " -= 128.0;\n" : " += 1.0;\n");
    // With no bump component selected ab is not written, so it keeps the value an earlier stage
    // left.
    if (bump) s += std::string("        ab = float(raw.") + "xyz"[bump - 1] + " & " + kBumpMask[format] + ");\n";
    // Matrix ids 1-3 are the static matrices 0-2, 5-7 and 9-11 the same scales on S and T.
    const unsigned id = matrix & 3;
    // This zero offset stays for matrix ids 0, 4, 8 and 12 up.
    std::string offset = "vec2(0.0)";
    if (id && matrix < 12) {
        // Each matrix takes two rows of u_indMtx. Matrix 10 has id 2, so its row is 2, and being
        // above 7 it scales uv by c.y with the scale in u_indMtx[2].w.
        const std::string row = std::to_string(2 * (id - 1)), next = std::to_string(2 * (id - 1) + 1);
        if (matrix < 4) offset = "vec2(dot(u_indMtx[" + row + "].xyz, c), dot(u_indMtx[" + next + "].xyz, c))";
        else offset = std::string("uv * (c.") + (matrix < 8 ? 'x' : 'y') + " / 256.0 * u_indMtx[" + row + "].w)";
    }
    // Settings 1 to 5 wrap at 256, 128, 64, 32 and 16 texels, so 3 gives 256 >> 2 = 64. Setting 6
    // drops the coordinate, leaving just the offset, and 0 and 7 leave it unwrapped.
    auto wrap = [](u32 w, const char* x) -> std::string {
        if (w >= 1 && w <= 5) return std::string("mod(") + x + ", " + std::to_string(256u >> (w - 1)) + ".0)";
        return w == 6 ? "0.0" : x;
    };
    s += "        vec2 wrapped = vec2(" + wrap(wrapS, "uv.x") + ", " + wrap(wrapT, "uv.y") + ");\n";
    // tc is declared outside the stage blocks, so a stage that adds the previous coordinate sees
    // the one the last indirect lookup left, or zero at the start.
    s += std::string("        tc = ") + (addPrevious ? "tc + " : "") + "wrapped + " + offset + ";\n";
    s += "        tex = texture(u_tex[" + m + "], tc / size)." + tswap + ";\n    }\n";
    return s;
}

std::string compareTerm(const char* a, const char* b, const char* op) {
    return std::string("(") + a + " " + op + " " + b + ")";
}

}  // namespace

// FNV-1a's constants, applied to whole words instead of bytes. The result depends on word order,
// and the multiplication wraps by design. Collisions cost only time in a hash map, which still
// compares the full keys.
std::size_t ShaderKeyHash::operator()(const ShaderKey& k) const noexcept {
    u64 h = 0xCBF29CE484222325ull;
    for (u32 w : k.words) h = (h ^ w) * 0x100000001B3ull;
    return static_cast<std::size_t>(h);
}

// The order of the pushes is the key layout that the accessors above index by number, so a changed
// header must be matched in kHeader, in those accessors and in keys already written out by
// serialiseKey.
ShaderKey shaderKeyOf(const GxState& s) {
    ShaderKey k;
    const u32 gen = s.bp[kBpGenMode];
    // The register stores the count minus one, so there is at least one stage;
    // fragmentShaderSource relies on that when it looks up the last one.
    const unsigned stages = bits(gen, 10, 4) + 1;
    k.words.reserve(kHeader + kPerStage * stages);
    k.words.push_back(stages | bits(gen, 16, 3) << 8);
    // Only the two comparisons and their logic enter the key. The references are read from
    // u_alphaRef, so changing them needs no new program.
    k.words.push_back(bits(s.bp[kBpAlphaCompare], 16, 8));
    u32 swaps = 0;
    for (unsigned i = 0; i < 8; ++i) swaps |= bits(s.bp[kBpKonstSelect + i], 0, 4) << (4 * i);
    // Regroup as 8 bits per table: R, G from KSEL 2t; B, A from 2t + 1.
    u32 tables = 0;
    // With low nibbles 0x4 and 0xE in the first pair of registers, table 0 becomes 0xE4, which
    // swizzle reads as "rgba".
    for (unsigned t = 0; t < 4; ++t) tables |= (bits(swaps, 8 * t, 4) | bits(swaps, 8 * t + 4, 4) << 4) << (8 * t);
    k.words.push_back(tables);
    const u32 fog = s.bp[kBpFogC];
    // Bits 0 to 2 are the fog type, 4 the destination alpha switch, 5 the orthographic fog switch,
    // 6 and 7 the z texture type, 8 and 9 its operation. fragmentShaderSource unpacks them at the
    // same positions.
    k.words.push_back(bits(fog, 21, 3) | bits(s.bp[kBpConstantAlpha], 8, 1) << 4 | bits(fog, 20, 1) << 5 |
                      bits(s.bp[kBpZTexMode], 0, 4) << 6);   // z texture type and operation
    k.words.push_back(bits(s.bp[kBpIndTexOrder], 0, 24));
    for (unsigned i = 0; i < stages; ++i) {
        // One order register serves two stages, 12 bits each: stage 5 reads the third register
        // from bit 12.
        const u32 order = bits(s.bp[kBpTevOrder + i / 2], (i & 1) * 12, 12);
        const u32 ksel = s.bp[kBpKonstSelect + i / 2];
        // The same register's low four bits belong to the swap tables, so the even stage's selects
        // start at bit 4 and the odd one's at bit 14, each five bits for colour and then five for
        // alpha.
        const u32 kon = bits(ksel, 4 + (i & 1) * 10, 10);
        k.words.push_back(bits(s.bp[kBpTevColourEnv + 2 * i], 0, 24));
        k.words.push_back(bits(s.bp[kBpTevColourEnv + 2 * i + 1], 0, 24));
        k.words.push_back(order);
        k.words.push_back(kon);
        k.words.push_back(i < 16 ? bits(s.bp[kBpIndCmd + i], 0, 21) : 0);
    }
    return k;
}

// Bytes are made by shifting, so the result does not depend on the host's byte order. A one-stage
// key has 10 words and takes 4 + 40 = 44 bytes.
std::vector<u8> serialiseKey(const ShaderKey& k) {
    std::vector<u8> out;
    auto put = [&](u32 v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
    };
    put(static_cast<u32>(k.words.size()));
    for (u32 w : k.words) put(w);
    return out;
}

// Keys read before a bad record are kept and returned; the rest is dropped, since a wrong length
// leaves no way to find the next record.
std::vector<ShaderKey> parseKeys(std::span<const u8> bytes) {
    std::vector<ShaderKey> keys;
    auto get = [&](u64 at) { return u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24; };
    for (u64 at = 0; at + 4 <= bytes.size();) {
        // Held in 64 bits so that 4 * n in the bounds check cannot wrap for a huge count and slip
        // past the end of the input.
        const u64 n = get(at);
        // A key holds its header and 1 to 16 stages.
        if (n < kHeader + kPerStage || n > kHeader + 16 * kPerStage || at + 4 + 4 * n > bytes.size()) break;
        ShaderKey k;
        for (u64 i = 0; i < n; ++i) k.words.push_back(get(at + 4 + 4 * i));
        // The count inside the key must agree with its length, as stageWord indexes by it
        // unchecked. Three stages need exactly 5 + 5 * 3 = 20 words.
        if (stageCount(k) == 0 || kHeader + kPerStage * stageCount(k) != n) break;
        keys.push_back(std::move(k));
        at += 4 + 4 * n;
    }
    return keys;
}

// Bit 6 of the order word enables the stage's texture; without it the map number is ignored. A
// direct read of map 2 and an indirect read of map 5 give 0x04 | 0x20 = 0x24.
u32 mapsUsed(const ShaderKey& k) {
    u32 maps = 0;
    for (unsigned i = 0; i < stageCount(k); ++i) {
        const u32 order = stageWord(k, i, 2);
        if (bits(order, 6, 1)) maps |= 1u << bits(order, 0, 3);
    }
    const u32 read = indirectStagesRead(k);
    for (unsigned j = 0; j < 4; ++j)
        if (read >> j & 1) maps |= 1u << indirectMap(k, j);
    return maps;
}

// The result is an array length, not a tally: a program that reads only coordinate 3 still needs
// 4, because v_t is indexed by coordinate number.
unsigned coordsUsed(const ShaderKey& k) {
    unsigned n = 0;
    for (unsigned i = 0; i < stageCount(k); ++i) {
        const u32 order = stageWord(k, i, 2);
        if (bits(order, 6, 1)) n = std::max(n, bits(order, 3, 3) + 1);
    }
    const u32 read = indirectStagesRead(k);
    for (unsigned j = 0; j < 4; ++j)
        if (read >> j & 1) n = std::max(n, indirectCoord(k, j) + 1);
    return n;
}

// Only the coordinates the stages read are passed on: interpolating unused ones costs.
std::string vertexShaderSource(unsigned coords) {
    std::string s = R"(#version 330 core
layout(location = 0) in vec4 a_clip;
layout(location = 1) in vec4 a_c0;
layout(location = 2) in vec4 a_c1;
uniform float u_pointSize;
out vec4 v_c0;
out vec4 v_c1;
)";
    const std::string n = std::to_string(coords);
    // Left out entirely for zero, since GLSL allows no empty array. The array starts at location 3
    // and each element takes the next one, so eight coordinates fill 3 to 10.
    if (coords) s += "layout(location = 3) in vec3 a_t[" + n + "];\nout vec3 v_t[" + n + "];\n";
    s += R"(void main() {
    gl_Position = a_clip;
    gl_PointSize = u_pointSize;
    v_c0 = a_c0;
    v_c1 = a_c1;
)";
    if (coords) s += "    for (int i = 0; i < " + n + "; ++i) v_t[i] = a_t[i];\n";
    return s + "}\n";
}

// The text runs the stages in order over shared variables: prev and r0 to r2 start from u_reg and
// carry results onward. Alpha test, fog and depth replacement follow, in that order.
std::string fragmentShaderSource(const ShaderKey& k) {
    std::string s = R"(#version 330 core
in vec4 v_c0;
in vec4 v_c1;
)";
    if (unsigned coords = coordsUsed(k)) s += "in vec3 v_t[" + std::to_string(coords) + "];\n";
    const bool indirect = anyIndirect(k);
    if (indirect) s += "uniform vec4 u_indMtx[6];   // rows of the three matrices, scaled; .w of the first: the scale\n"
                       "uniform vec2 u_indScale[4];\n";
    // kLo and kHi are the range -1024 to 1023 with 255 as 1.0, which unclamped results may fill.
    // The lerp helpers clamp a, b and c to 0 to 1, while d enters the combiner as it is, so
    // out-of-range values pass on only through d. st treats a zero divisor as 1.
    s += R"(uniform vec4 u_reg[4];
uniform vec4 u_konst[4];
uniform ivec2 u_alphaRef;
uniform float u_dstAlpha;
uniform vec4 u_fog;         // a, b magnitude, b shift, c
uniform vec3 u_fogColour;
uniform int u_zBias;
uniform sampler2D u_tex[8];
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_blend;
const float kLo = -1024.0 / 255.0, kHi = 1023.0 / 255.0;
int b8(float v) { return int(floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }
vec3 lerp3(vec3 a, vec3 b, vec3 c) { return mix(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), clamp(c, 0.0, 1.0)); }
float lerp1(float a, float b, float c) { return mix(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), clamp(c, 0.0, 1.0)); }
vec2 st(vec3 t) { return t.xy / (t.z == 0.0 ? 1.0 : t.z); }
void main() {
    vec4 prev = u_reg[0], r0 = u_reg[1], r1 = u_reg[2], r2 = u_reg[3];
    vec4 tex = vec4(0.0), ras = vec4(0.0), kon = vec4(0.0);
)";
    if (indirect) {
        s += "    vec2 tc = vec2(0.0);\n    float ab = 0.0;\n";
        // Indirect maps are sampled once, ahead of the stages, as several stages may share one.
        // Alpha, blue and green become S, T and U, rounded to whole bytes so that the bit masks
        // work on them.
        const u32 read = indirectStagesRead(k);
        for (unsigned j = 0; j < 4; ++j)
            if (read >> j & 1)
                s += "    vec3 ind" + std::to_string(j) + " = floor(texture(u_tex[" + std::to_string(indirectMap(k, j)) +
                     "], st(v_t[" + std::to_string(indirectCoord(k, j)) + "]) * u_indScale[" + std::to_string(j) +
                     "]).abg * 255.0 + 0.5);\n";
    }
    char line[512];
    const unsigned stages = stageCount(k);
    for (unsigned i = 0; i < stages; ++i) {
        const u32 ce = stageWord(k, i, 0), ae = stageWord(k, i, 1), order = stageWord(k, i, 2), kon = stageWord(k, i, 3);
        // The low four bits of the alpha word name the swap tables, two for the raster colour and
        // two for the texel.
        const std::string rswap = swizzle(k, bits(ae, 0, 2)), tswap = swizzle(k, bits(ae, 2, 2));
        s += "    // stage " + std::to_string(i) + "\n";
        if (bits(order, 6, 1) && indirect) {
            s += indirectLookup(stageWord(k, i, 4), bits(order, 0, 3), bits(order, 3, 3), tswap);
        } else if (bits(order, 6, 1)) {
            std::snprintf(line, sizeof line, "    tex = texture(u_tex[%u], st(v_t[%u])).%s;\n", bits(order, 0, 3),
                          bits(order, 3, 3), tswap.c_str());
            s += line;
        } else {
            // White leaves a product with tex unchanged. It must be assigned, because tex would
            // otherwise still hold an earlier stage's texel.
            s += "    tex = vec4(1.0);\n";
        }
        const u32 channel = bits(order, 7, 3);
        if (channel == 0 || channel == 1) s += "    ras = v_c" + std::to_string(channel) + "." + rswap + ";\n";
        else if (channel == 5 && indirect) s += "    ras = vec4(ab / 255.0);\n";
        else if (channel == 6 && indirect) s += "    ras = vec4((ab + floor(ab / 32.0)) / 255.0);\n";   // bump alpha to 8 bits
        else s += "    ras = vec4(0.0);\n";
        s += "    kon = vec4(" + konstColour(bits(kon, 0, 5)) + ", " + konstAlpha(bits(kon, 5, 5)) + ");\n";

        // Colour combiner.
        {
            const char *a = kColourInputs[bits(ce, 12, 4)], *b = kColourInputs[bits(ce, 8, 4)],
                       *c = kColourInputs[bits(ce, 4, 4)], *d = kColourInputs[bits(ce, 0, 4)];
            // A bias of 3 changes the meaning of two other fields: sub then picks the operator and
            // scale the channels compared.
            const u32 bias = bits(ce, 16, 2), sub = bits(ce, 18, 1), clampOn = bits(ce, 19, 1), scale = bits(ce, 20, 2);
            const char* dest = kDest[bits(ce, 22, 2)];
            std::string value;
            if (bias != 3) {
                // With a = 0.5, b = 1, c = 0.5, d = 0.25, bias 0.5 and scale 2 this gives (0.25 +
                // 0.75 + 0.5) * 2 = 3.0, which the clamp flag cuts to 1.0 and kHi lets through.
                value = std::string("(") + d + (sub ? " - " : " + ") + "lerp3(" + a + ", " + b + ", " + c + ") + " +
                        kBias[bias] + ") * " + kScale[scale];
            } else {   // compare modes: d + (a op b ? c : 0)
                const char* op = sub ? "==" : ">";
                std::string A = std::string("(") + a + ")", B = std::string("(") + b + ")";
                std::string cond;
                // Scales 0 to 2 compare one, two or three channels as a single number with red
                // lowest, so green 1, red 0 (256) beats green 0, red 255.
                if (scale == 0) cond = "b8(" + A + ".r) " + op + " b8(" + B + ".r)";
                else if (scale == 1) cond = "(b8(" + A + ".g) * 256 + b8(" + A + ".r)) " + op + " (b8(" + B + ".g) * 256 + b8(" + B + ".r))";
                else if (scale == 2) cond = "(b8(" + A + ".b) * 65536 + b8(" + A + ".g) * 256 + b8(" + A + ".r)) " + op +
                                            " (b8(" + B + ".b) * 65536 + b8(" + B + ".g) * 256 + b8(" + B + ".r))";
                // Here each channel is compared alone and picks its own part of c or zero, so cond
                // stays empty.
                if (scale == 3) {
                    value = std::string(d) + " + vec3(";
                    for (unsigned ch = 0; ch < 3; ++ch) {
                        const char x = kChannels[ch];
                        value += std::string(ch ? ", " : "") + "(b8(" + A + "." + x + ") " + op + " b8(" + B + "." + x +
                                 ")) ? (" + c + ")." + x + " : 0.0";
                    }
                    value += ")";
                } else {
                    value = std::string(d) + " + ((" + cond + ") ? " + c + " : vec3(0.0))";
                }
            }
            s += std::string("    ") + dest + ".rgb = " + (clampOn ? "clamp(" + value + ", 0.0, 1.0)" : "clamp(" + value + ", kLo, kHi)") + ";\n";
        }
        // Alpha combiner: the colour result above wrote only .rgb, so the alpha inputs still
        // read this stage's old values, as on the console where both units run side by side.
        {
            const char *a = kAlphaInputs[bits(ae, 13, 3)], *b = kAlphaInputs[bits(ae, 10, 3)],
                       *c = kAlphaInputs[bits(ae, 7, 3)], *d = kAlphaInputs[bits(ae, 4, 3)];
            const u32 bias = bits(ae, 16, 2), sub = bits(ae, 18, 1), clampOn = bits(ae, 19, 1), scale = bits(ae, 20, 2);
            const char* dest = kDest[bits(ae, 22, 2)];
            std::string value;
            if (bias != 3) {
                value = std::string("(") + d + (sub ? " - " : " + ") + "lerp1(" + a + ", " + b + ", " + c + ") + " +
                        kBias[bias] + ") * " + kScale[scale];
            } else {
                const char* op = sub ? "==" : ">";
                value = std::string(d) + " + ((b8(" + a + ") " + op + " b8(" + b + ")) ? " + c + " : 0.0)";
            }
            s += std::string("    ") + dest + ".a = " + (clampOn ? "clamp(" + value + ", 0.0, 1.0)" : "clamp(" + value + ", kLo, kHi)") + ";\n";
        }
    }
    // The output comes from whichever registers the last stage wrote, and its colour and alpha may
    // go to different ones.
    const char* last = kDest[bits(stageWord(k, stages - 1, 0), 22, 2)];
    const char* lastA = kDest[bits(stageWord(k, stages - 1, 1), 22, 2)];
    s += std::string("    vec4 result = clamp(vec4(") + last + ".rgb, " + lastA + ".a), 0.0, 1.0);\n";

    // Alpha test: two comparisons with the references, joined by the logic of the register.
    const u32 ac = k.words[1];
    const u32 comp0 = bits(ac, 0, 3), comp1 = bits(ac, 3, 3), logic = bits(ac, 6, 2);
    auto test = [&](u32 comp, const char* ref) {
        if (comp == 0) return std::string("false");
        if (comp == 7) return std::string("true");
        return compareTerm("alpha8", ref, kCompare[comp]);
    };
    // On booleans != is exclusive or, and == its inverse.
    static const char* const kLogic[4] = {"&&", "||", "!=", "=="};
    // When both comparisons always pass and are joined by and, no discard is written, which leaves
    // the driver free to test depth early.
    if (!(comp0 == 7 && comp1 == 7 && logic == 0)) {
        s += "    int alpha8 = b8(result.a);\n";
        s += "    if (!((" + test(comp0, "u_alphaRef.x") + ") " + kLogic[logic] + " (" + test(comp1, "u_alphaRef.y") + "))) discard;\n";
    }

    // Fog from the pixel's 24-bit depth z: the eye distance ze = a / (b - (z >> shift)) in
    // perspective or a z in orthographic, then f = ze - c clamped, shaped by the fog type.
    const u32 fsel = bits(k.words[3], 0, 3);
    // Types 0 and 1 add no fog, and 2 and 3 use f as it is. For f = 0.25, type 4 gives 1 - 2^-2 =
    // 0.75 and type 6 gives 2^-6, about 0.016.
    if (fsel >= 2) {
        s += "    float z = floor(gl_FragCoord.z * 16777215.0);\n";
        s += bits(k.words[3], 5, 1) ? "    float ze = u_fog.x * z / 16777216.0;\n"
                                    : "    float ze = u_fog.x / (u_fog.y - floor(z / exp2(u_fog.z)));\n";
        s += "    float f = clamp(ze - u_fog.w, 0.0, 1.0);\n";
        if (fsel == 4) s += "    f = 1.0 - exp2(-8.0 * f);\n";
        else if (fsel == 5) s += "    f = 1.0 - exp2(-8.0 * f * f);\n";
        else if (fsel == 6) s += "    f = exp2(-8.0 * (1.0 - f));\n";
        else if (fsel == 7) s += "    f = exp2(-8.0 * (1.0 - f) * (1.0 - f));\n";
        s += "    result.rgb = mix(result.rgb, u_fogColour, f);\n";
    }
    // Z texture: the last stage's texel as an 8, 16 or 24-bit number (R; A above R, as a Z16
    // copy keeps its bytes; R, G, B) plus the bias replaces the pixel's depth or is added to
    // it, modulo 2^24.
    const u32 zType = bits(k.words[3], 6, 2), zOp = bits(k.words[3], 8, 2);
    // Other operations leave gl_FragDepth unwritten, so the rasterised depth stands. tex is read
    // after the last stage and so holds that stage's texel, already swizzled.
    if (zOp == 1 || zOp == 2) {
        s += "    ivec4 zt = ivec4(floor(clamp(tex, 0.0, 1.0) * 255.0 + 0.5));\n";
        s += zType == 0 ? "    int ztex = zt.r;\n" : zType == 1 ? "    int ztex = zt.a << 8 | zt.r;\n" : "    int ztex = zt.r << 16 | zt.g << 8 | zt.b;\n";
        s += zOp == 1 ? "    int zsum = int(floor(gl_FragCoord.z * 16777215.0 + 0.5)) + ztex + u_zBias;\n"
                      : "    int zsum = ztex + u_zBias;\n";
        // The mask does the wrap: 0xFFFFF0 plus 0x20 is 0x1000010 and becomes 0x10.
        s += "    gl_FragDepth = float(zsum & 0xFFFFFF) / 16777215.0;\n";
    }
    // The second output keeps the combiner's own alpha for blend factors, even where o_colour
    // carries u_dstAlpha instead.
    s += "    o_blend = result;\n";
    s += bits(k.words[3], 4, 1) ? "    o_colour = vec4(result.rgb, u_dstAlpha);\n" : "    o_colour = result;\n";
    s += "}\n";
    return s;
}

}  // namespace aurora::gl
