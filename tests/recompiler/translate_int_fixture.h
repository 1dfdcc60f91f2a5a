// A small program image (main.dol and one REL module) to translate single words in, and the
// encodings of the integer instruction forms the tests use.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace inttest {

using zprrc::u32;
using zprrc::u8;
using Translator = void (*)(zprrc::Emitter&, u32);

constexpr u32 kDolPc = 0x80001234;
constexpr u32 kRelId = 2;
constexpr u32 kRelPc = 0x01000234;  // section 1, offset 0x234

// The lines a translator appends for a word (without their four blanks), or the reason it
// refused the word; `linesAtRefusal` counts what it appended before refusing.
struct Translation {
    std::vector<std::string> lines;
    std::string refusal;
    size_t linesAtRefusal = 0;
};

using Lines = std::vector<std::string>;

// One row of a golden table: a word and the lines it translates to, or its refusal.
struct Case {
    const char* name;
    u32 word;
    Lines lines;
    const char* refusal = "";
};

// A refusal leaves no line behind.
inline void expectCase(const Translation& t, const Case& c) {
    EXPECT_EQ(t.refusal, c.refusal) << c.name;
    EXPECT_EQ(t.lines, c.lines) << c.name;
    EXPECT_EQ(t.linesAtRefusal, 0u) << c.name << ": lines appended before the refusal";
}

// main.dol (module 0) with a function at 0x80001000-0x80002000, and REL module 2 with a
// function in section 1; relocations are added per test.
class Image {
public:
    Image() {
        zprrc::Module dol;
        dol.id = 0;
        dol.name = "main.dol";
        zprrc::Module rel;
        rel.id = kRelId;
        rel.name = "test.rel";
        program_.modules = {dol, rel};
        program_.analysis.resize(2);
        addFunction(0, {0x80001000, 0x80002000, false, 0, ""});
        addFunction(1, {0x01000000, 0x01001000, false, 0, ""});
    }

    // A 16-bit or branch relocation recorded at address `at` of the module at `index`.
    void addReloc(size_t index, u32 at, zprrc::Reloc r) { module(index).relocs[at].push_back(r); }

    Translation run(size_t index, u32 pc, u32 word, Translator fn = zprrc::emitInsn) const {
        const zprrc::ModuleAnalysis& a = program_.analysis[index];
        zprrc::EmitStats stats;
        zprrc::Emitter e{program_, a, *a.module, a.functions.begin()->second, stats, pc, {}, {}};
        Translation out;
        try {
            fn(e, word);
        } catch (const zprrc::Unsupported& u) {
            out.refusal = u.reason;
            out.linesAtRefusal = e.lines.size();
        }
        for (const std::string& line : e.lines)
            out.lines.push_back(line.compare(0, 4, "    ") == 0 ? line.substr(4) : "<unindented> " + line);
        return out;
    }
    Translation dol(u32 word, Translator fn = zprrc::emitInsn) const { return run(0, kDolPc, word, fn); }
    Translation rel(u32 word, u32 pc = kRelPc) const { return run(1, pc, word); }

private:
    zprrc::Module& module(size_t index) { return program_.modules[index]; }
    void addFunction(size_t index, zprrc::Function f) {
        program_.analysis[index].module = &program_.modules[index];
        program_.analysis[index].functions[f.addr] = f;
    }
    zprrc::Program program_;
};

// D-form: opcode, D (or S, TO, crfD << 2 | L), A and a 16-bit immediate.
constexpr u32 dForm(u32 op, u32 d, u32 a, u32 imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
// X-form: opcode, D, A, B, 10-bit extended opcode, Rc.
constexpr u32 xForm(u32 op, u32 d, u32 a, u32 b, u32 xo10, u32 rc = 0) {
    return op << 26 | d << 21 | a << 16 | b << 11 | xo10 << 1 | rc;
}
// XO-form of opcode 31: D, A, B, OE, 9-bit extended opcode, Rc.
constexpr u32 xoForm(u32 d, u32 a, u32 b, u32 oe, u32 xo9, u32 rc = 0) {
    return 31u << 26 | d << 21 | a << 16 | b << 11 | oe << 10 | xo9 << 1 | rc;
}
// M-form rotates: opcode, S, A, SH or B, MB, ME, Rc.
constexpr u32 mForm(u32 op, u32 s, u32 a, u32 sh, u32 mb, u32 me, u32 rc = 0) {
    return op << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1 | rc;
}
// mfspr/mtspr/mftb: the SPR number's two halves go into the word swapped.
constexpr u32 sprForm(u32 xo10, u32 d, u32 spr) { return xForm(31, d, spr & 31, spr >> 5, xo10); }

}  // namespace inttest
