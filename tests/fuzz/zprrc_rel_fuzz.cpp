// The recompiler on an arbitrary REL module beside a small main.dol: loading, relocation,
// discovery and the generated source set, without the rewriting stages over the emitted text
// (register locals, inline copies): they see nothing of the REL that zprrc_dol does not give
// them, and they take most of an input's time.
#include <cstdint>

#include "recompiler/emit/emitter.h"

namespace {

// main.dol: one text section at 0x80003100 holding li r3,0 and blr.
std::vector<zprrc::u8> smallDol() {
    std::vector<zprrc::u8> dol(0x108, 0);
    auto put32 = [&](std::size_t at, zprrc::u32 v) {
        for (int i = 0; i < 4; ++i) dol[at + i] = static_cast<zprrc::u8>(v >> (24 - 8 * i));
    };
    put32(0x00, 0x100);
    put32(0x48, 0x80003100);
    put32(0x90, 8);
    put32(0xE0, 0x80003100);
    put32(0x100, 0x38600000);
    put32(0x104, 0x4E800020);
    return dol;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<zprrc::u8> dol = smallDol();
    zprrc::ProgramInput input;
    input.dol = dol;
    input.rels.push_back({"module.rel", std::vector<zprrc::u8>(data, data + size)});
    zprrc::Program program;
    std::string error;
    if (!zprrc::loadProgram(input, program, error, nullptr, nullptr)) return 0;
    zprrc::EmitStats stats;
    zprrc::emitSources(program, 4, 1, stats, {.registerLocals = false, .inlineSmallFunctions = false});
    return 0;
}
