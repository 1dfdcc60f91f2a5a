// names.txt rows name main.dol's functions; patchpoints.txt lists addresses.
#include "recompiler/names/names.h"

#include <sstream>
#include <stdexcept>

namespace zprrc {

const std::set<std::string, std::less<>> kSdkLibraries = {
    "os", "gx", "vi", "pad", "si", "dvd", "ai", "ar", "arq", "dsp",
    "card", "exi", "ax", "db", "OdemuExi2", "amcstubs", "odenotstub", "TRK",
};

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A 32-bit unsigned conversion in base 16: leading white space, a sign and 0x skipped, the
// longest run of digits taken, the rest ignored. The same on every host, whatever the width
// of unsigned long.
u32 parseHex(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexDigit(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || hexDigit(text[i]) < 0) throw std::invalid_argument("invalid stoul argument");
    u64 value = 0;
    bool tooBig = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        value = value << 4 | u64(hexDigit(text[i]));
        if (value > 0xFFFFFFFFu) {
            tooBig = true;
            value &= 0xFFFFFFFFu;
        }
    }
    if (tooBig) throw std::out_of_range("stoul argument out of range");
    return negative ? u32(0u - u32(value)) : u32(value);
}

// Calls fn on each line; a malformed number's exception gets the file and line in front of
// its text ("names.txt line 3: invalid stoul argument") and keeps its type.
template <class Fn>
void forEachLine(const char* file, const std::string& text, Fn&& fn) {
    std::size_t at = 0;
    for (std::size_t line = 1; at <= text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        auto where = [&] { return std::string(file) + " line " + std::to_string(line) + ": "; };
        try {
            fn(text.substr(at, end - at));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(where() + e.what());
        } catch (const std::out_of_range& e) {
            throw std::out_of_range(where() + e.what());
        }
        at = end + 1;
    }
}

}  // namespace

void readNames(Program& program, const std::string& text) {
    if (program.analysis.empty()) return;
    std::map<u32, Function>& functions = program.analysis[0].functions;
    forEachLine(kNamesFile, text, [&](const std::string& line) {
        if (line.empty() || line[0] == '#') return;
        std::istringstream fields(line);
        std::string addr, name, library;
        if (!(fields >> addr >> name)) return;
        fields >> library;
        auto it = functions.find(parseHex(addr));
        if (it == functions.end()) return;
        it->second.name = name;
        if (kSdkLibraries.count(library)) it->second.hookable = true;
    });
}

void readPatchPoints(Program& program, const std::string& text) {
    forEachLine(kPatchPointsFile, text, [&](std::string line) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos) return;
        program.patchPoints.emplace(parseHex(line), program.patchPoints.size());
    });
}

}  // namespace zprrc
