// The recompiler on an arbitrary main.dol: loading, discovery and the whole generated source
// set. A refused file is fine; a crash, a sanitizer report or a hang is not.
#include <cstdint>

#include "recompiler/emit/emitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zprrc::ProgramInput input;
    input.dol.assign(data, data + size);
    zprrc::Program program;
    std::string error;
    if (!zprrc::loadProgram(input, program, error, nullptr, nullptr)) return 0;
    zprrc::EmitStats stats;
    zprrc::emitSources(program, 4, 1, stats);
    return 0;
}
