/*
 * Joins two builds of one program by symbol name. readNmText and readObjdumpText parse the PC
 * side's text dumps into maps, which a caller puts in MapSources with the GameCube names, places
 * and sizes. writePcMap walks the spec line by line, looks each name up in those maps and extends
 * the map text and the header together. writeSyntheticPcMap needs none of these inputs and makes
 * its lines from a seeded number sequence.
 */
#include "mkpcmap/pcmap_writer.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace fixture {

namespace {

// The format must take exactly one unsigned value and print at most 15 characters, or the text is
// cut.
std::string hex(std::uint32_t v, const char* format = "%X") {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Changes ASCII letters only, whatever the locale, and leaves digits and underscores as they are.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// Guards the std::stoul calls on addresses, which would throw on text without digits; an empty
// string therefore counts as not hex.
bool isHex(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// A line "00401000 T _main" gives main at 0x401000. Undefined symbols have no address column, so
// they fall to the field count or the hex test. When a name occurs twice, the first address stays.
SymbolTable readNmText(const std::string& text, bool dropUnderscore) {
    SymbolTable out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 3 || !isHex(f[0])) continue;
        // The name is taken from the end because a size column may stand between address and type.
        std::string name = f.back();
        if (dropUnderscore && name.starts_with("_")) name.erase(0, 1);
        out.emplace(name, static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16)));
    }
    return out;
}

std::map<std::uint32_t, std::vector<std::uint8_t>> readObjdumpText(const std::string& text) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> out;
    std::istringstream lines(text);
    // Points into the map across iterations; std::map insertions don't move existing elements, so
    // it stays valid.
    std::vector<std::uint8_t>* last = nullptr;
    for (std::string line; std::getline(lines, line);) {
        // "  401000:\t8b 44 24 04          \tmov    0x4(%esp),%eax"; a line without the third
        // field continues the instruction above.
        const std::size_t colon = line.find(":\t");
        const std::size_t start = line.find_first_not_of(' ');
        // Only spaces and then hex digits may precede the colon. Function headings, blank lines
        // and section titles fail this and also end the current instruction, so a continuation
        // can't attach across them.
        if (colon == std::string::npos || start >= colon || !isHex(line.substr(start, colon - start))) {
            last = nullptr;
            continue;
        }
        const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        const std::size_t bytesEnd = line.find('\t', colon + 2);
        // The bytes lie between the tab after the colon and the next tab, or run to the line's end
        // if there is none.
        std::istringstream bytes(line.substr(colon + 2, bytesEnd == std::string::npos ? std::string::npos : bytesEnd - colon - 2));
        // A continuation line has an address of its own, but its bytes join the instruction above
        // and no entry is made for that address. Without an instruction above, it starts its own
        // entry.
        std::vector<std::uint8_t>& into = bytesEnd == std::string::npos && last ? *last : out[address];
        for (std::string b; bytes >> b;) into.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
        // Continuation lines leave last alone, so several in a row extend the same instruction.
        if (bytesEnd != std::string::npos) last = &into;
    }
    return out;
}

// A bad spec line is skipped and the rest still processed, so map and header may be partly filled
// when error is set. Callers must test error before using either.
MapOutput writePcMap(const std::string& spec, const MapSources& s) {
    MapOutput out;
    out.header = "/* PC addresses of the test game's mapped names, for the test mods (generated). */\n";
    std::istringstream lines(spec);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        // Keeps the first failure only; later ones don't overwrite it.
        const auto fail = [&](const std::string& why) {
            if (out.error.empty()) out.error = "spec line " + std::to_string(number) + ": " + why;
        };
        if (f.size() < 2) {
            fail("no name");
            continue;
        }
        const std::string& kind = f[0];
        const std::string& name = f[1];
        const auto pc = s.pc.find(name);
        const auto gc = s.gameCube.find(name);
        // A pad and a header name stand for PC bytes alone.
        const bool pcOnly = kind == "pad" || kind == "addr";
        // Past this check pc is valid for every kind, but gc may still be the end iterator for pad
        // and addr, so those branches must not read it.
        if (pc == s.pc.end() || (!pcOnly && gc == s.gameCube.end())) {
            fail(name + (pcOnly ? " is not in the PC build" : " is not in both builds"));
            continue;
        }
        std::size_t optionsFrom = 2;
        std::string entry;
        if (kind == "addr") {
            out.header += "#define PC_" + upper(name) + " 0x" + hex(pc->second, "%08X") + "u\n";
            continue;
        }
        // With main at PC 0x401000 and GameCube 80003100, "func main r3=s0 ret=eax" becomes "func
        // 401000 80003100 r3=s0 ret=eax # main".
        if (kind == "func" && f.size() >= 3) {
            entry = "func " + hex(pc->second) + " " + gc->second + " " + f[2];
            optionsFrom = 3;
        } else if (kind == "data") {
            const auto size = s.gameCubeSizes.find(name);
            entry = "data " + hex(pc->second) + " " + gc->second + " " +
                    std::to_string(size == s.gameCubeSizes.end() ? 0 : size->second);
        } else if (kind == "insn") {
            // pcCode is keyed by the first address of each instruction, so a symbol that points
            // into the middle of one finds nothing.
            const auto code = s.pcCode.find(pc->second);
            if (code == s.pcCode.end()) {
                fail(name + " starts no PC instruction");
                continue;
            }
            std::string bytes;
            for (std::uint8_t b : code->second) bytes += hex(b, "%02X");
            entry = "insn " + hex(pc->second) + " " + bytes + " " + gc->second;
        } else if (kind == "pad" && f.size() == 3) {
            entry = "pad " + hex(pc->second) + " " + f[2];
            optionsFrom = 3;
        } else {
            fail("unknown line");
            continue;
        }
        // Remaining fields are copied unchecked. optionsFrom is 3 where the branch has already
        // used f[2], which would otherwise appear twice.
        for (std::size_t k = optionsFrom; k < f.size(); ++k) entry += " " + f[k];
        out.map += entry + (kind == "pad" ? "" : " # " + name) + "\n";
        out.header += "#define PC_" + upper(name) + " 0x" + hex(pc->second, "%08X") + "u\n";
    }
    return out;
}

std::string writeSyntheticPcMap(std::uint32_t entries, std::uint32_t seed) {
    std::uint32_t state = seed;
    // Arithmetic wraps modulo 2^32, so the sequence depends on the seed alone. Adding or removing
    // a call shifts every later value and changes the map for a given seed.
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    std::string out = "# A synthetic map of " + std::to_string(entries) + " entries.\n";
    std::uint32_t pc = 0x00401000, gameCube = 0x80003100;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint32_t r = next();
        // Each run of 20 entries holds 14 insn, 3 func, 2 data and 1 pad line.
        const std::uint32_t kind = k % 20;
        if (kind < 14) {
            const std::uint32_t length = 1 + (r >> 8) % 6;
            std::string bytes;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            for (std::uint32_t b = 0; b < length; ++b) bytes += hex(next() >> 24, "%02X");
            std::string line = "insn " + hex(pc) + " " + bytes + " " + hex(gameCube);
            if (r & 0x10) line += "," + hex(gameCube + 0x100000) + "+";
            if (r & 0x20) line += " regs=eax:r3,ecx:r4";
            if (r & 0x40) line += " imm=m" + std::to_string(1 + (r >> 16) % 8) + ":1:" + hex(gameCube & 0xFFFF) + ">";
            if (r & 0x80) line += " inv fpu=41";
            out += line + (r & 0x100 ? " # instruction " + std::to_string(k) : "") + "\n";
            pc += length;
        } else if (kind < 17) {
            // Gives pop as 0, 4 or 8 and len as 16 to 79.
            out += "func " + hex(pc) + " " + hex(gameCube) + (r & 0x10 ? ",m2:1:" + hex(gameCube & 0xFFF) : "") +
                   (r & 0x20 ? " ?" : " r3=s0,r4=s1,f1=s2") + (r & 0x40 ? " ret=eax" : " ret=st0") +
                   " pop=" + std::to_string((r >> 8) % 3 * 4) + " len=" + std::to_string(16 + (r >> 12) % 64) +
                   " # function " + std::to_string(k) + "\n";
            pc += 16;
        } else if (kind < 19) {
            // Elements are 1, 2 or 4 bytes wide and size is a whole number of them: a remainder of
            // 2 here and 3 below give elem 4 and size 16. Only 4-byte elements can be marked ptr.
            const std::uint32_t elem = 1u << ((r >> 8) % 3);
            const std::uint32_t size = elem * (1 + (r >> 12) % 16);
            out += "data " + hex(pc) + " " + (r & 0x10 ? "m3:2:" + hex(gameCube & 0xFFFF) : hex(gameCube)) + " " +
                   std::to_string(size) + " elem=" + std::to_string(elem) + (elem == 4 && (r & 0x20) ? " ptr" : "") +
                   " # variable " + std::to_string(k) + "\n";
            pc += size;
        } else {
            // The printed length, 4 to 15, and the step of pc below use the same expression and
            // must change together.
            out += "pad " + hex(pc) + " 0x" + hex(4 + (r >> 8) % 12) + "\n";
            pc += 4 + (r >> 8) % 12;
        }
        gameCube += 4;
    }
    return out;
}

}  // namespace fixture
