/*
 * Turns the bridge's data into text that tests can compare, reads symbols and sections of the test
 * game's builds, builds PE images byte by byte, and resets the bridge's global state around each
 * test. The dump is put together from small text functions for places, sites and registers, so a
 * change in one of them shows in the expected strings of the tests that use it. The fixture's map,
 * its lookup flag and the last-read addresses are globals, so they are reset together.
 */
#include "bridge_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "common/elf32.h"
#include "common/read_file.h"

#include "modhost/bridge/pcmap_parse.h"
#include "modhost/bridge/pointers.h"
#include "runtime/core/dispatch.h"

namespace bridge_test {

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

namespace {

std::string siteText(const mh::InsnSite& s) {
    const char* suffix = s.kind == mh::PlaceKind::plus ? "+" : s.kind == mh::PlaceKind::arrow ? ">" : "";
    return placeText(s.place) + suffix;
}

// An empty list becomes "-". The comma depends on whether out is still empty, so text has to
// return something for the first item.
template <class List, class Text>
std::string joined(const List& list, Text text) {
    std::string out;
    for (const auto& item : list) out += (out.empty() ? "" : ",") + text(item);
    return out.empty() ? "-" : out;
}

// Codes 0 to 7 follow the x86 register encoding, which is why ecx comes before ebx. From 100 on
// they are stack slots, so 101 gives s1; what lies between is shown as "?" and the number.
std::string registerText(int code) {
    static const char* const kX86[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    if (code >= 100) return "s" + std::to_string(code - 100);
    if (code < 8) return kX86[code];
    return "?" + std::to_string(code);
}

// Bit 0x20 marks a floating-point register and the low five bits are its number: 3 gives r3, 33
// gives f1.
std::string ppcText(int index) { return (index & 0x20 ? "f" : "r") + std::to_string(index & 0x1F); }

std::string noteText(const std::string& note) { return note.empty() ? "" : " #" + note; }

}  // namespace

// Module 0 with section 0 means the offset is a full address, printed as eight digits. Otherwise
// it is relative to a section, as in m9:1:0, without padding.
std::string placeText(const mh::GameCubePlace& p) {
    if (p.module == 0 && p.section == 0) return hex(p.offset);
    char text[48];
    std::snprintf(text, sizeof text, "m%u:%u:%X", p.module, p.section, p.offset);
    return text;
}

std::string dump(const mh::PcMap& map) {
    std::string out;
    for (const auto& [pc, e] : map.insns) {
        std::string bytes;
        for (u8 b : e.bytes) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", b);
            bytes += text;
        }
        out += "insn " + hex(pc) + " " + (bytes.empty() ? "-" : bytes) + " " + joined(e.sites, siteText) +
               " imm=" + joined(e.imm, siteText) + " regs=" +
               joined(e.regs, [](const auto& r) { return registerText(r.first) + ":" + ppcText(r.second); }) +
               (e.inv ? " inv" : "") + " fpu=" + std::to_string(e.fpu) + noteText(e.note) + "\n";
    }
    // Arguments print as "?" when the signature is unknown and as "-" when it is known to take
    // none; the two must stay distinct.
    for (const auto& [pc, e] : map.funcs)
        out += "func " + hex(pc) + " " + joined(e.places, placeText) + " " +
               (e.argsKnown ? joined(e.args, [](const mh::FuncArg& a) { return ppcText(a.ppc) + "=" + registerText(a.x86); })
                            : "?") +
               " ret=" + std::to_string(static_cast<int>(e.ret)) + " pop=" + std::to_string(e.pop) +
               " len=" + std::to_string(e.len) + noteText(e.note) + "\n";
    for (const auto& [pc, e] : map.data)
        out += "data " + hex(pc) + " " + placeText(e.place) + " " + std::to_string(e.size) +
               " elem=" + std::to_string(e.elem) + (e.pointer ? " ptr" : "") + noteText(e.note) + "\n";
    for (const auto& [pc, e] : map.pads) out += "pad " + hex(pc) + " " + std::to_string(e.length) + "\n";
    return out;
}

// GoogleTest allows one stdout capture at a time, so the action must not call logged itself, and
// it must return normally for the capture to end.
std::string logged(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// A line such as "00401000 T _main" gives main = 0x401000. Lines without " _" are skipped; the
// others must start with eight hex digits, or std::stoul throws. Of two equal names the later one
// stays.
std::map<std::string, u32> pcSymbols(const std::string& nmListing) {
    std::map<std::string, u32> out;
    std::istringstream lines(readFileText(nmListing));
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t name = line.rfind(" _"); name != std::string::npos)
            out[line.substr(name + 2)] = static_cast<u32>(std::stoul(line.substr(0, 8), nullptr, 16));
    return out;
}

namespace {

// EXPECT_TRUE records a failure without leaving the function, so callers still get an Elf32,
// perhaps with nothing in it.
fixture::Elf32 readElf(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    fixture::Elf32 elf;
    std::string error;
    EXPECT_TRUE(fixture::readFileBytes(path, bytes) && fixture::readElf32(bytes, elf, error)) << path << " " << error;
    return elf;
}

}  // namespace

std::map<std::string, GameCubeSymbol> gameCubeSymbols(const std::string& elfPath) {
    std::map<std::string, GameCubeSymbol> out;
    for (const fixture::ElfSymbol& s : readElf(elfPath).symbols)
        if (!s.name.empty()) out[s.name] = {s.value, s.size, s.shndx};
    return out;
}

void loadGameCubeProgram(const std::string& elfPath) {
    for (const fixture::ElfSection& s : readElf(elfPath).sections)
        if ((s.flags & fixture::kShfAlloc) && !s.data.empty())
            for (u32 k = 0; k < s.size; ++k) rt::wr8(s.addr + k, s.data[k]);
}

std::vector<u8> buildPe(const PeFile& spec) {
    std::vector<u8> f(spec.fileSize, 0);
    // The pattern is one byte wide and wraps: file offset 0x200 holds 1, 0x2FE holds 255 and 0x2FF
    // holds 0. Header fields are written afterwards and win where they overlap it.
    for (std::size_t k = 0x200; k < f.size(); ++k) f[k] = static_cast<u8>(k - 0x200 + 1);
    // Writes the low n bytes of v, lowest first, as PE fields are stored. Bytes past the end are
    // dropped, so a small fileSize gives a truncated file and not an out-of-range write.
    const auto put = [&](std::size_t at, u32 v, int n) {
        for (int k = 0; k < n; ++k)
            if (at + k < f.size()) f[at + k] = static_cast<u8>(v >> (8 * k));
    };
    if (spec.mz) put(0, 'M' | 'Z' << 8, 2);
    put(0x3C, spec.peOffset, 4);
    const std::size_t h = spec.peOffset;
    put(h, spec.signature, 4);
    put(h + 4, 0x14C, 2);   // i386
    put(h + 6, static_cast<u32>(spec.sections.size()), 2);
    put(h + 0x14, spec.optionalHeaderSize, 2);
    put(h + 0x18, 0x10B, 2);   // PE32
    put(h + 0x34, spec.imageBase, 4);
    put(h + 0x50, spec.sizeOfImage, 4);
    // The section table follows the optional header at its declared size: 0x80 + 0x18 + 0xE0 =
    // 0x178 with the defaults. Each entry takes 40 bytes, and its name stays zero.
    std::size_t at = h + 0x18 + spec.optionalHeaderSize;
    for (const PeSection& s : spec.sections) {
        put(at + 8, s.rawSize, 4);
        put(at + 12, s.virtualAddress, 4);
        put(at + 16, s.rawSize, 4);
        put(at + 20, s.rawPointer, 4);
        at += 40;
    }
    return f;
}

void BridgeTest::SetUp() {
    InterpTest::SetUp();
    mh::g_pcMap = {};
    // The flag goes with g_pcMap: whatever was built from the old map must not answer for the new
    // one.
    mh::g_funcsByGameCubeBuilt = false;
    mh::g_lastGameCubeOf.clear();
    // If SetUp runs again within a test, this replaces the host, so h has to be taken again from
    // the new object.
    hostObject = std::make_unique<mh::Host>();
    h = hostObject.get();
}

void BridgeTest::TearDown() {
    mh::g_pcMap = {};
    mh::g_funcsByGameCubeBuilt = false;
    interp_fixture::linkRel(false);
}

void BridgeTest::useMap(const std::string& text) {
    const mh::PcMapParse parsed = mh::parsePcMapText(text, mh::g_pcMap);
    // Parsing changed the map, so the lookup has to be built again on next use. Error lines are
    // reported one by one and do not stop the test.
    mh::g_funcsByGameCubeBuilt = false;
    for (const mh::PcMapError& e : parsed.errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
}

}  // namespace bridge_test
