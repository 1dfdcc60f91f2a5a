#include "recompiler/emit/frame_runs.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace zprrc {

namespace {

// The stwu that makes a frame: its displacement, a negative one.
const std::regex kMakeFrame(R"(^(\s*)\{ const u32 ea = c\.r\[1\] \+ 0x([0-9A-F]+)u; c\.wr32\(ea, c\.r\[1\]\); c\.r\[1\] = ea; \}$)");
// A store through r1: its accessor, displacement and value.
const std::regex kFrameStore(R"(^\s*c\.(wr32|wr16|wr8|wrf32|wrf64)\(c\.r\[1\], 0x([0-9A-F]+)u, (.*)\);$)");
// A load through r1 into a register other than r1 (a float's into both its slots, a half's
// sign-extended): its accessor and displacement.
const std::regex kFrameLoad(
    R"(^\s*c\.(?:r\[(?:[02-9]|\d\d)\]|f\[\d+\]) = (?:c\.ps1\[\d+\] = )?(?:u32\(s32\(s16\(u16\()?c\.(rd32|rd16|rd8|rdf32|rdf64|rdf64OfWords)\(c\.r\[1\], 0x([0-9A-F]+)u\)(?:\)\)\)\))?;$)");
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
    if (accessor.starts_with("rdf64") || accessor == "wrf64") return 8;
    return accessor.ends_with("16") ? 2 : accessor.ends_with("8") ? 1 : 4;
}

// An access through r1 that a run may hold: the bytes it touches, from r1 on.
struct FrameAccess {
    u32 offset, size;
    bool store;
};

std::optional<FrameAccess> frameAccess(const std::string& line) {
    std::smatch m;
    if (line.find("(c.r[1], 0x") == std::string::npos) return std::nullopt;
    if (std::regex_match(line, m, kFrameStore)) {
        if (!onlyRegisters(m[3].str())) return std::nullopt;
        return FrameAccess{static_cast<u32>(std::stoul(m[2].str(), nullptr, 16)), sizeOf(m[1].str()), true};
    }
    if (std::regex_match(line, m, kFrameLoad))
        return FrameAccess{static_cast<u32>(std::stoul(m[2].str(), nullptr, 16)), sizeOf(m[1].str()), false};
    return std::nullopt;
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

// A line of a run as its straight way has it: an access goes to memory directly, the stwu's at
// the new r1 plus 0 like the stores after it.
std::string straight(std::string line) {
    if (const std::size_t at = line.find("c.wr32(ea, "); at != std::string::npos)
        return line.replace(at, 11, "c.wr32Main(ea, 0x0u, ");
    return frameAccess(line) ? line.insert(line.find("(c.r[1], 0x"), "Main") : line;
}

// The largest frame whose accesses a run takes; any other run reaches at most as far above r1.
constexpr u32 kLargestFrame = 0x8000u;

// The run that starts at line `first`: its last line and the test of the bytes it touches from
// r1 as r1 stands at its start, or no test where there is no run (then `next` is the first line
// where one may start). A frame's stwu opens a run of its accesses in that frame and its
// caller's two words. Any other run opens with an access at or above r1 and holds at least two,
// one of them a store, in a function that holds no floating-point register. Measured: a run of
// loads alone, mostly a function's epilogue, costs more than its tests (the compiler drops the
// loads of registers nobody reads, and the split ways cost a loop before them its registers);
// and in a loop that holds floating-point registers the compiler keeps them in memory around
// the other way's calls (the float kernel took four times as long).
struct Run {
    std::size_t last, next;
    std::string test;
};

Run runFrom(const std::vector<std::string>& in, std::size_t first, bool bodyRuns) {
    std::smatch make;
    u32 bound = kLargestFrame + 8, accesses = 0, stores = 0, end = 0, displacement = 0;
    std::size_t last = first, j = first;
    const bool frame = in[first].find("{ const u32 ea = c.r[1] + 0x") != std::string::npos &&
                       std::regex_match(in[first], make, kMakeFrame);
    if (frame) {
        displacement = static_cast<u32>(std::stoul(make[2].str(), nullptr, 16));
        if (displacement < 0x80000000u || 0u - displacement > kLargestFrame) return {first, first + 1, ""};
        bound = 0u - displacement + 8;
        ++j;
    } else if (!bodyRuns || !frameAccess(in[first])) {
        return {first, first + 1, ""};
    }
    for (; j < in.size(); ++j) {
        if (const std::optional<FrameAccess> a = frameAccess(in[j])) {
            if (u64{a->offset} + a->size > bound) break;
            end = std::max(end, a->offset + a->size);
            ++accesses, stores += a->store, last = j;
        } else if (!std::regex_match(in[j], kRegistersOnly) || !onlyRegisters(in[j])) {
            break;
        }
    }
    if (frame) return {last, first + 1, accesses ? "c.frameIsRare(c.r[1], " + hexImm(displacement) + ")" : ""};
    // A run from a later line up to the same end would hold fewer accesses: none starts before j.
    return {last, std::max(j, first + 1), accesses >= 2 && stores ? "c.spanIsRare(c.r[1], " + hexImm(end) + ")" : ""};
}

// The indent of a line.
std::string indentOf(const std::string& line) { return line.substr(0, line.find_first_not_of(" \t")); }

}  // namespace

std::string testFrameOnce(const std::string& text) {
    const std::vector<std::string> in = lines(text);
    const bool bodyRuns = text.find("c.f[") == std::string::npos && text.find("c.ps1[") == std::string::npos;
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        const Run run = runFrom(in, i, bodyRuns);
        if (run.test.empty()) {
            for (; i < run.next; ++i) out += in[i] + (i + 1 < in.size() ? "\n" : "");
            continue;
        }
        const std::string indent = indentOf(in[i]);
        out += indent + "if (" + run.test + ") [[unlikely]] {\n";
        for (std::size_t j = i; j <= run.last; ++j) out += in[j] + "\n";
        out += indent + "} else {\n";
        for (std::size_t j = i; j <= run.last; ++j) out += straight(in[j]) + "\n";
        out += indent + "}\n";
        i = run.last + 1;
    }
    return out;
}

}  // namespace zprrc
