/*
 * Builds what the run tests stand on: reference machine code from the real assembler, and a mod
 * host with a page for code and a page where that code leaves its results. SetUp maps both pages
 * and rewinds the placing position, so it has to run before place, seen or setSeen. The assembler
 * path is separate and touches no host memory.
 */
#include "common/run_command.h"
#include "run_fixture.h"

#include "modhost/bridge/pcmap_parse.h"

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bridge_test {

// Each text in a section of its own, so that one run of the assembler and one of objdump do
// them all; objdump lists the bytes of "   4:\t8b 44 24 04   \tmov ..." between the first two tabs.
std::vector<std::vector<u8>> assembled(const std::string& as, const std::string& objdump, const std::string& prologue,
                                       const std::vector<std::string>& texts) {
    const zprxtest::TemporaryFolder folder("zprx-snippet");
    const std::string stem = (folder / "code").string();
    std::string source = prologue;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The "ax" flags make the section allocated and executable, which objdump -d needs to
        // disassemble it.
        source += ".section .t" + std::to_string(k) + ",\"ax\"\n";
        std::istringstream parts(texts[k]);
        for (std::string insn; std::getline(parts, insn, ';');) source += insn + "\n";
    }
    std::ofstream(stem + ".s") << source;
    // Without -z objdump shortens runs of zero bytes to "...", and the wide column keeps a long
    // instruction's bytes on one line.
    const std::string command = as + " -o " + stem + ".o " + stem + ".s && " + objdump + " -d -z --insn-width=16 " + stem + ".o";
    const zprxtest::CommandOutput run = zprxtest::runCommandOutput(command);
    EXPECT_EQ(run.status, 0) << command;
    std::vector<std::vector<u8>> bytes(texts.size());
    std::vector<u8>* current = nullptr;
    std::istringstream lines(run.output);
    const std::string section = "Disassembly of section .t";
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(section)) {
            // stoul stops at the colon, so "Disassembly of section .t12:" selects texts[12].
            current = &bytes.at(std::stoul(line.substr(section.size())));
            continue;
        }
        const std::size_t a = line.find(":\t");
        if (!current || a == std::string::npos) continue;
        const std::size_t b = line.find('\t', a + 2);
        std::istringstream digits(line.substr(a + 2, b == std::string::npos ? std::string::npos : b - a - 2));
        for (std::string byte; digits >> byte;) current->push_back(static_cast<u8>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

void RunTest::SetUp() {
    BridgeTest::SetUp();
    mod.memory.map(kCode, 0x1000);
    mod.memory.map(kSeen, 0x1000);
    // Cleared so that a slot the mod code never wrote reads as 0.
    for (u32 k = 0; k < 0x1000; k += 4) mod.memory.wr32(kSeen + k, 0);
    next_ = kCode;
}

u32 RunTest::place(const Snippet& s) {
    const u32 at = next_;
    mod.memory.writeBlock(at, s.bytes.data(), static_cast<u32>(s.bytes.size()));
    // Rounds up to 16 bytes: a 5-byte snippet moves next_ by 16, a 17-byte one by 32.
    next_ += (static_cast<u32>(s.bytes.size()) + 15) & ~15u;
    return at;
}

mh::FuncMap RunTest::signature(const std::string& args, const std::string& options) {
    mh::PcMap map;
    // Going through the map parser gives the signature the same defaults as a real map line; at()
    // throws if no entry came out.
    mh::parsePcMapText("func 405000 80003100 " + args + " " + options + "\n", map);
    return map.funcs.at(0x405000);
}

u32 RunTest::seen(u32 offset) const { return mod.memory.rd32(kSeen + offset); }
void RunTest::setSeen(u32 offset, u32 value) { mod.memory.wr32(kSeen + offset, value); }

mh::InsnMap RunTest::insnPlacedAt(u32 at, u32 word, const std::vector<u8>& bytes, mh::PlaceKind site) {
    // Only the GameCube word goes into memory; the PC bytes exist in the entry alone.
    rt::wr32(at, word);
    mh::InsnMap e;
    e.pc = 0x401000;
    e.bytes = bytes;
    e.sites = {{site, {0, 0, at}}};
    return e;
}

}  // namespace bridge_test
