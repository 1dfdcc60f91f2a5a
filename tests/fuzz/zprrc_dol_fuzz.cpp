// The recompiler on an arbitrary main.dol: loading, discovery and the whole generated source
// set. A refused file is fine; a crash, a sanitizer report or a hang is not.
//
// The source set costs some 60,000 host instructions a guest instruction, so programs stay
// small (the build's MAX_LEN): the header and 48 instructions, room for every section form.
#include <cstdint>

#include "recompiler/emit/emitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 + 48 * 4) return 0;
    zprrc::ProgramInput input;
    input.dol.assign(data, data + size);
    zprrc::Program program;
    std::string error;
    if (!zprrc::loadProgram(input, program, error, nullptr, nullptr)) return 0;
    zprrc::EmitStats stats;
    zprrc::emitSources(program, 4, 1, stats);
    return 0;
}
