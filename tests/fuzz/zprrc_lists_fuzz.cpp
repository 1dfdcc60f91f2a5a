// The name and patch-point list readers on arbitrary text, against a program with a few
// functions: a malformed number may only raise the readers' two exception types.
#include <cstdint>
#include <stdexcept>

#include "recompiler/names/names.h"

namespace {

// A program whose main.dol holds three functions at 0x80003100, 0x80003108 and 0x80003110.
const zprrc::Program& program() {
    static const zprrc::Program p = [] {
        std::vector<zprrc::u8> dol(0x118, 0);
        auto put32 = [&](std::size_t at, zprrc::u32 v) {
            for (int i = 0; i < 4; ++i) dol[at + i] = static_cast<zprrc::u8>(v >> (24 - 8 * i));
        };
        put32(0x00, 0x100);
        put32(0x48, 0x80003100);
        put32(0x90, 0x18);
        put32(0xE0, 0x80003100);
        const zprrc::u32 code[] = {0x48000009, 0x4E800020, 0x48000009, 0x4E800020, 0x38600000, 0x4E800020};
        for (int i = 0; i < 6; ++i) put32(0x100 + 4 * i, code[i]);
        zprrc::Program out;
        std::string error;
        zprrc::loadProgram({dol, {}, {}, {}}, out, error, nullptr, nullptr);
        return out;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zprrc::Program p = program();
    try {
        zprrc::readNames(p, text);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    try {
        zprrc::readPatchPoints(p, text);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
