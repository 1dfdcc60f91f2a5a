// The run tests' fixture: the bridge's fixture with mod code placed in the one mod host's
// memory and the game's functions of the interpreter fixture.
#pragma once
#include "bridge_fixture.h"
#include "snippets.h"

#include <string>
#include <vector>

namespace bridge_test {

// The bytes of each text (instructions separated by ';') as the assembler makes them after the
// prologue, and objdump lists them.
std::vector<std::vector<u8>> assembled(const std::string& as, const std::string& objdump, const std::string& prologue,
                                       const std::vector<std::string>& texts);
// The same for x86 code and for PowerPC code.
inline std::vector<std::vector<u8>> x86Assembled(const std::vector<std::string>& texts) {
    return assembled(X86_AS " --32", X86_OBJDUMP, ".intel_syntax noprefix\n", texts);
}
inline std::vector<std::vector<u8>> ppcAssembled(const std::vector<std::string>& texts) {
    return assembled(PPC_AS " -mgekko", PPC_OBJDUMP, "", texts);
}

inline constexpr u32 kCode = 0x0E000000;   // where the tests place mod code

class RunTest : public BridgeTest {
protected:
    void SetUp() override;
    // Places the snippet's bytes after the ones placed before; their address.
    u32 place(const Snippet& s);
    u32 seen(u32 offset) const;
    // A func entry of the map file's arguments and options, as a call's signature.
    static mh::FuncMap signature(const std::string& args, const std::string& options);
    void setSeen(u32 offset, u32 value);
    // The map entry of a PC instruction at 0x401000 of these bytes whose one place, of that
    // kind, is the GameCube word at `at`, which is set to `word`.
    static mh::InsnMap insnPlacedAt(u32 at, u32 word, const std::vector<u8>& bytes, mh::PlaceKind site);
    // A mod's new bytes as the translator reads them: a 24-byte window, int3 past their end.
    static std::vector<u8> window(std::vector<u8> bytes) {
        bytes.resize(24, 0xCC);
        return bytes;
    }

    mh::Host& mod = mh::host();
    u32 next_ = kCode;
};

}  // namespace bridge_test
