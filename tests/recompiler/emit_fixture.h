// Hand-made programs for the emission tests: modules with one code section of chosen words,
// functions entered by hand, and encoders of the branch words the tests use.
#pragma once
#include <string>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace emit_test {

using zprrc::u32;

// A module whose code section at `addr` holds `words` (file data from offset 0x100).
inline zprrc::Module codeModule(u32 id, const std::string& name, u32 addr, const std::vector<u32>& words) {
    zprrc::Module m;
    m.id = id;
    m.name = name;
    m.bytes.assign(0x100, 0);
    for (u32 w : words)
        for (int shift = 24; shift >= 0; shift -= 8) m.bytes.push_back(static_cast<zprrc::u8>(w >> shift));
    m.sections.push_back({addr, static_cast<u32>(words.size() * 4), 0x100, true});
    return m;
}

// Modules first, then analyse() points one analysis at each; functions are added after.
struct TestProgram {
    zprrc::Program p;

    zprrc::Module& add(zprrc::Module m) {
        p.modules.push_back(std::move(m));
        return p.modules.back();
    }
    void analyse() {
        p.analysis.assign(p.modules.size(), {});
        for (std::size_t i = 0; i < p.modules.size(); ++i) p.analysis[i].module = &p.modules[i];
    }
    zprrc::Function& fn(std::size_t module, u32 addr, u32 end, const std::string& name = "") {
        zprrc::Function& f = p.analysis[module].functions[addr];
        f.addr = addr;
        f.end = end;
        f.name = name;
        return f;
    }
    zprrc::Function& alias(std::size_t module, u32 addr, u32 end, u32 body) {
        zprrc::Function& f = fn(module, addr, end);
        f.alias = true;
        f.body = body;
        return f;
    }
};

// Branch words; displacements in bytes.
constexpr u32 b(u32 disp, bool lk = false, bool aa = false) {
    return 0x48000000u | (disp & 0x03FFFFFCu) | (aa ? 2u : 0u) | (lk ? 1u : 0u);
}
constexpr u32 bc(u32 bo, u32 bi, u32 disp, bool lk = false) {
    return 0x40000000u | bo << 21 | bi << 16 | (disp & 0xFFFCu) | (lk ? 1u : 0u);
}
constexpr u32 bclr(u32 bo, u32 bi, bool lk = false) { return 0x4C000020u | bo << 21 | bi << 16 | (lk ? 1u : 0u); }
constexpr u32 bcctr(u32 bo, u32 bi, bool lk = false) { return 0x4C000420u | bo << 21 | bi << 16 | (lk ? 1u : 0u); }
constexpr u32 kBlr = 0x4E800020u;
constexpr u32 kBctr = 0x4E800420u;
constexpr u32 kRfi = 0x4C000064u;
// A word every translator refuses: primary opcode 1 does not exist on this processor.
constexpr u32 kRefused = 0x04000000u;

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace emit_test
