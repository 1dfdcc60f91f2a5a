#include "recompiler/emit/frame_runs.h"

#include <regex>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace zprrc {

namespace {

// The stwu that makes a frame: its displacement, a negative one.
const std::regex kMakeFrame(R"(^(\s*)\{ const u32 ea = c\.r\[1\] \+ 0x([0-9A-F]+)u; c\.wr32\(ea, c\.r\[1\]\); c\.r\[1\] = ea; \}$)");
// A store through r1: its accessor, displacement and value.
const std::regex kFrameStore(R"(^\s*c\.(wr32|wr16|wr8|wrf32|wrf64)\(c\.r\[1\], 0x([0-9A-F]+)u, (.*)\);$)");
// A word that only changes registers the locals hold.
const std::regex kRegistersOnly(R"(^\s*c\.((r|f|ps1)\[\d+\] = |(lr|ctr|ca|so) = |(rc0|cmpu|cmps)\().*;$)");

// Whether an expression only reads registers: no access, no call, no context.
bool onlyRegisters(const std::string& s) {
    for (const char* w : {"rd", "wr", "ctx", "(c)", "psq", "spr", "timebase", "unimplemented", "call", "poll",
                          "goto", "return", "if", "c.r[1] ="})
        if (s.find(w) != std::string::npos) return false;
    return true;
}

u32 sizeOf(const std::string& accessor) {
    return accessor == "wrf64" ? 8 : accessor == "wr16" ? 2 : accessor == "wr8" ? 1 : 4;
}

// The text's lines; the last one is what follows the last line break.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    out.push_back(text.substr(at));
    return out;
}

// A line of a run as its straight way has it: a store goes to memory directly, the stwu's at
// the new r1 plus 0 like the stores after it.
std::string straight(std::string line) {
    if (const std::size_t at = line.find("c.wr32(ea, "); at != std::string::npos)
        return line.replace(at, 11, "c.wr32Main(ea, 0x0u, ");
    const std::size_t at = line.find("c.wr");
    if (at == std::string::npos) return line;
    return line.insert(line.find('(', at), "Main");
}

}  // namespace

std::string testFrameOnce(const std::string& text) {
    const std::vector<std::string> in = lines(text);
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::smatch make;
        std::size_t last = i;
        if (in[i].find("{ const u32 ea = c.r[1] + 0x") != std::string::npos && std::regex_match(in[i], make, kMakeFrame)) {
            const u32 displacement = static_cast<u32>(std::stoul(make[2].str(), nullptr, 16));
            const u32 size = 0u - displacement;  // the frame's size
            if (displacement >= 0x80000000u && size <= 0x8000u) {
                for (std::size_t j = i + 1; j < in.size(); ++j) {
                    std::smatch store;
                    if (std::regex_match(in[j], store, kFrameStore)) {
                        const u32 d = static_cast<u32>(std::stoul(store[2].str(), nullptr, 16));
                        if (u64{d} + sizeOf(store[1].str()) > u64{size} + 8 || !onlyRegisters(store[3].str())) break;
                        last = j;
                    } else if (!std::regex_match(in[j], kRegistersOnly) || !onlyRegisters(in[j])) {
                        break;
                    }
                }
            }
        }
        if (last == i) {
            out += in[i];
            if (i + 1 < in.size()) out += "\n";
            continue;
        }
        const std::string indent = make[1].str();
        out += indent + "if (c.frameIsRare(c.r[1], 0x" + make[2].str() + "u)) [[unlikely]] {\n";
        for (std::size_t j = i; j <= last; ++j) out += in[j] + "\n";
        out += indent + "} else {\n";
        for (std::size_t j = i; j <= last; ++j) out += straight(in[j]) + "\n";
        out += indent + "}\n";
        i = last;
    }
    return out;
}

}  // namespace zprrc
