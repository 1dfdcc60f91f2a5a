// Running one floating-point translator on one word, and the word encodings the tests use.
#pragma once
#include <string>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace fptest {

using zprrc::u32;
using Translator = void (*)(zprrc::Emitter&, u32);

// The lines a translator appends for a word (without their indentation), or the reason it
// refused the word.
struct Translation {
    std::vector<std::string> lines;
    std::string refusal;
};

inline Translation translate(Translator fn, u32 word) {
    static const zprrc::Program program;
    static const zprrc::ModuleAnalysis analysis;
    static const zprrc::Module module;
    static const zprrc::Function function;
    zprrc::EmitStats stats;
    zprrc::Emitter e{program, analysis, module, function, stats, 0, {}, {}};
    Translation out;
    try {
        fn(e, word);
    } catch (const zprrc::Unsupported& u) {
        out.refusal = u.reason;
    }
    for (const std::string& line : e.lines) out.lines.push_back(line.substr(line.find_first_not_of(' ')));
    return out;
}

// A-form: D, A, B, C and the 5-bit extended opcode.
constexpr u32 aForm(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo5, bool rc = false) {
    return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo5 << 1 | (rc ? 1u : 0u);
}
// X-form: D, A, B and the 10-bit extended opcode.
constexpr u32 xForm(u32 op, u32 d, u32 a, u32 b, u32 xo10, bool rc = false) {
    return op << 26 | d << 21 | a << 16 | b << 11 | xo10 << 1 | (rc ? 1u : 0u);
}
// Quantized displacement form (psq_l 56, psq_lu 57, psq_st 60, psq_stu 61).
constexpr u32 psqForm(u32 op, u32 d, u32 a, bool w, u32 i, u32 disp) {
    return op << 26 | d << 21 | a << 16 | (w ? 1u : 0u) << 15 | i << 12 | (disp & 0xFFF);
}
// Indexed quantized form of opcode 4 (xo6 6 psq_lx, 7 psq_stx, 38 psq_lux, 39 psq_stux).
constexpr u32 psqxForm(u32 d, u32 a, u32 b, bool w, u32 i, u32 xo6) {
    return 4u << 26 | d << 21 | a << 16 | b << 11 | (w ? 1u : 0u) << 10 | i << 7 | xo6 << 1;
}

}  // namespace fptest
