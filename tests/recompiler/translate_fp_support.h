// Running one floating-point translator on one word, and the word encodings the tests use.
#pragma once
#include <string>
#include <vector>

#include "../common/paired_singles.h"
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

using pstest::aForm;
using pstest::psqForm;
using pstest::psqxForm;
using pstest::xForm;

}  // namespace fptest
