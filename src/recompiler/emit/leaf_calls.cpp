#include "recompiler/emit/leaf_calls.h"

#include <algorithm>
#include <cctype>

#include "recompiler/emit/emitter.h"
#include "recompiler/emit/inline_copies.h"

namespace zprrc {

namespace {

// A word label "L_" and eight hex digits standing alone at text[i].
bool wordLabelAt(const std::string& text, std::size_t i) {
    if (text.compare(i, 2, "L_") != 0 || (i > 0 && identChar(text[i - 1])) || i + 10 > text.size()) return false;
    for (std::size_t k = i + 2; k < i + 10; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    return i + 10 == text.size() || !identChar(text[i + 10]);
}

// The leaf's text for the call at pc: its labels named for the call site, and each return
// `leave`.
std::string placedBody(const std::string& body, u32 pc, const std::string& leave) {
    const std::string site = format("L_%08X_", pc);
    std::string out;
    out.reserve(body.size() + body.size() / 4);
    for (std::size_t i = 0; i < body.size();) {
        if (wordLabelAt(body, i)) {
            out += site;
            i += 2;
        } else if (body.compare(i, 7, "return;") == 0 && (i == 0 || !identChar(body[i - 1]))) {
            out += leave;
            i += 7;
        } else {
            out += body[i++];
        }
    }
    return out;
}

// The condition text that holds where cond does not: a single test ("c.crbit(2)",
// "!c.crbit(2)") turned over, anything longer in parentheses.
std::string negated(const std::string& cond) {
    if (cond.find(' ') != std::string::npos) return "!(" + cond + ")";
    return cond[0] == '!' ? cond.substr(1) : "!" + cond;
}

bool hasPatchPoint(const Program& program, u32 moduleId, u32 start, u32 end) {
    if (moduleId != 0) return false;
    const auto at = program.patchPoints.lower_bound(start);
    return at != program.patchPoints.end() && at->first < end;
}

// The guest stores and integer loads of a leaf translated in place, from lines[from] on, each
// followed by an empty asm statement, which the compiler must keep in its place: where the
// caller's addresses are known to it, it would otherwise merge adjacent stores into one wider
// store, which the write watch would see as one write, and pack adjacent word loads into one
// vector load with a shuffle of their bytes (more instructions than a load each); and at a
// compared target's way it would sink the last stores of several targets' ways into where the
// ways meet, through an address chosen among theirs (more instructions than the stores it
// saves).
void keepAccesses(std::vector<std::string>& lines, std::size_t from) {
    for (std::size_t i = from; i < lines.size(); ++i) lines[i] = keptApart(std::move(lines[i]), true);
}

}  // namespace

LeafCalls::LeafCalls(const Program& program, const std::vector<SlottedFunction>& functions,
                     bool forwardStackSlots) {
    for (const SlottedFunction& s : functions) {
        const Function& f = *s.function;
        const Module& module = *s.analysis->module;
        const u32 start = codeStart(f);
        if (f.end <= start || (f.end - start) / 4 > InlineCopies::kMaxWords || branchesBack(module, f) ||
            hasPatchPoint(program, module.id, start, f.end))
            continue;
        EmitStats unused;
        Emitter e{program, *s.analysis, module, f, unused, 0, {}, {}, nullptr, forwardStackSlots};
        std::string body = emitBlocks(e);
        if (callsAnything(body)) continue;
        leaves_[{module.id, f.addr}] = Leaf{functionName(module.id, f.addr), s.slot, std::move(body)};
    }
}

const LeafCalls::Leaf* LeafCalls::find(u32 moduleId, u32 addr) const {
    const auto at = leaves_.find({moduleId, addr});
    return at == leaves_.end() ? nullptr : &at->second;
}

bool emitLeafCall(Emitter& e, u32 targetModule, u32 target, bool link, const std::string& cond) {
    const LeafCalls::Leaf* leaf = e.leaves ? e.leaves->find(targetModule, target) : nullptr;
    if (!leaf) return false;
    // A call goes on after itself, and so does a conditional branch not taken.
    const std::string next = format("L_%08X", e.pc + 4);
    const bool always = cond == "true";
    if (link || !always) e.labels.insert(e.pc + 4);
    if (!always) e.addLine("if (" + negated(cond) + ") goto " + next + ";");
    const std::string leave = link ? "goto " + next + ";" : "return;";
    placeLeafCall(e, *leaf, leave);
    // The callee's last return of a call jumps to the very next word.
    if (link && e.lines.back() == "    " + leave) e.lines.pop_back();
    return true;
}

void placeLeafCall(Emitter& e, const LeafCalls::Leaf& leaf, const std::string& leave) {
    const std::size_t from = e.lines.size();
    e.addLine(format("if (g_fnEntry[%u]) [[unlikely]] { ", leaf.slot) + leaf.name + "(c); " + leave + " }");
    const std::string body = placedBody(leaf.body, e.pc, leave);
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t nl = body.find('\n', i);
        const std::size_t end = nl == std::string::npos ? body.size() : nl;
        e.lines.push_back(body.substr(i, end - i));
        i = end + 1;
    }
    keepAccesses(e.lines, from);
}

std::optional<u32> leafCallReturn(const std::string& line) {
    static const std::string kHead = "    if (g_fnEntry[", kTail = "(c); goto L_";
    const std::size_t tail = line.size() >= kTail.size() + 11 ? line.size() - kTail.size() - 11 : 0;
    if (tail == 0 || line.compare(0, kHead.size(), kHead) != 0 || line.compare(tail, kTail.size(), kTail) != 0 ||
        line.compare(line.size() - 3, 3, "; }") != 0)
        return std::nullopt;
    const std::string digits = line.substr(tail + kTail.size(), 8);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char ch) { return std::isxdigit(ch); }))
        return std::nullopt;
    return static_cast<u32>(std::stoul(digits, nullptr, 16));
}

bool dispatchFallback(const std::string& before, const std::string& line) {
    return line == "    c.call(c.ctr);" && before.starts_with(kComparedTargets);
}

bool placedTargetLabel(const std::string& line) {
    // "    L_80001018_80001100:;"
    constexpr std::size_t kLabel = 4 + 19 + 2;
    return line.size() == kLabel && line.starts_with("    L_") && line.ends_with(":;");
}

bool comparedTargetCall(const std::string& before, const std::string& line) {
    if (line == "    c.call(c.ctr);") return dispatchFallback(before, line);
    // "    f_80001100(c);" after its label
    constexpr std::size_t kCall = 4 + 10 + 4;
    return placedTargetLabel(before) && line.size() == kCall && line.starts_with("    f_") && line.ends_with("(c);");
}

std::string keptApart(std::string line, bool loads) {
    static const char* const kStores[] = {"wr8(", "wr16(", "wr32(", "wrf32(", "wrf64("};
    static const char* const kLoads[] = {"rd8(", "rd16(", "rd32("};
    static const std::string kKept = " __asm__(\"\");";
    const auto holds = [&](const auto& accessors) {
        return std::any_of(std::begin(accessors), std::end(accessors),
                           [&](const char* a) { return line.find(a) != std::string::npos; });
    };
    if (!line.ends_with(kKept) && (holds(kStores) || (loads && holds(kLoads)))) line += kKept;
    return line;
}

bool makesFrame(const std::string& line) {
    static const std::string kHead = "    { const u32 ea = c.r[1] + ", kTail = "; wr32(ea, c.r[1]); c.r[1] = ea; }";
    return line.starts_with(kHead) && line.ends_with(kTail);
}

std::string contextCopy(const std::string& name, const std::string& body) {
    std::string cases, words, before;
    u32 calls = 0;
    bool leaves = false;
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t nl = body.find('\n', i);
        const std::size_t end = nl == std::string::npos ? body.size() : nl;
        const std::string line = body.substr(i, end - i);
        const bool after = comparedTargetCall(before, line), leaf = leafCallReturn(line).has_value();
        leaves |= after || leaf;
        if (leaf || after || makesFrame(line)) cases += format("        case %uu: goto R_%u;\n", calls, calls);
        if (leaf || makesFrame(line)) words += format("R_%u:;\n", calls++);
        words += line + "\n";
        if (after) words += format("R_%u:;\n", calls++);
        before = line;
        i = end + 1;
    }
    if (!leaves) return {};
    // Entered at the line of a leaf's unlikely way itself, which tests the entry flags again,
    // after a compared target's call, or at a word that makes a frame.
    return kContextCopyMark + std::string("ZPRX_CONTEXT_COPY void ") + name + kContextCopySuffix +
           "(Ctx& c, u32 at) {\n    switch (at) {\n" + cases + "        default: __builtin_unreachable();\n    }\n" +
           words + "}\n";
}

bool sharesContextCopy(const std::string& aliasBody, u32 aliasAddr, const std::string& functionBody) {
    const std::string entry = format("    goto L_%08X;\n", aliasAddr), label = format("L_%08X:;\n", aliasAddr);
    if (!aliasBody.starts_with(entry)) return false;
    std::string rest = aliasBody.substr(entry.size());
    if (functionBody.find(label) == std::string::npos) {
        const std::size_t at = rest.starts_with(label) ? 0 : rest.find("\n" + label);
        if (at != std::string::npos) rest.erase(at == 0 ? 0 : at + 1, label.size());
    }
    return rest == functionBody;
}

}  // namespace zprrc
