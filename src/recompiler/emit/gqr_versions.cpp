#include "recompiler/emit/gqr_versions.h"

#include <cctype>
#include <set>
#include <vector>

namespace zprrc {

namespace {

// The GQR index of the quantized access whose call opens at text[open]: its last argument, a
// number just before the closing parenthesis. -1 when it is not a number.
int gqrArgument(const std::string& text, std::size_t open) {
    int depth = 0;
    std::size_t close = open;
    for (; close < text.size(); ++close) {
        if (text[close] == '(') ++depth;
        if (text[close] == ')' && --depth == 0) break;
    }
    std::size_t first = close;
    while (first > open && std::isdigit(static_cast<unsigned char>(text[first - 1]))) --first;
    if (close >= text.size() || first == close || close - first > 1 || text[first - 1] != ' ') return -1;
    return text[first] - '0';
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t nl = text.find('\n', i);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return lines;
}

// The label a line defines, "L_80001000:;" or "    P_80001004:;"; empty for any other line.
std::string labelOf(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t first = i;
    while (i < line.size() && identChar(line[i])) ++i;
    return i > first && line.compare(i, std::string::npos, ":;") == 0 ? line.substr(first, i - first) : std::string();
}

// Whether a line of the locals' text calls what may change the GQRs. Guest functions and patch
// points take the context, "f_80003100(ctx)", "f_80003100_in(ctx, c.r[3])", "pp(ctx)", and the
// runtime's services are its own, "ctx.call(c.ctr)"; the locals' constructor and the GQR test
// read it.
bool callsWithContext(const std::string& line) {
    for (std::size_t at = line.find("(ctx"); at != std::string::npos; at = line.find("(ctx", at + 4)) {
        if (at + 4 >= line.size() || (line[at + 4] != ')' && line[at + 4] != ',')) continue;
        std::size_t first = at;
        while (first > 0 && identChar(line[first - 1])) --first;
        const std::string callee = line.substr(first, at - first);
        if (!callee.empty() && callee != "c" && callee != "quantizesPlainFloats") return true;
    }
    for (std::size_t at = line.find("ctx."); at != std::string::npos; at = line.find("ctx.", at + 4)) {
        std::size_t end = at + 4;
        while (end < line.size() && identChar(line[end])) ++end;
        if ((at == 0 || !identChar(line[at - 1])) && end < line.size() && line[end] == '(') return true;
    }
    return false;
}

// Whether a line that calls may go on to the next line after a call. Not when its calls are all
// in the block of "if (condition) { ...; goto L; }", a guest call's slow way: that block always
// leaves by its jump.
bool mayFallThroughAfterCall(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (line.compare(i, 4, "if (") != 0) return true;
    const std::size_t open = line.find('{', i), close = line.rfind('}');
    if (open == std::string::npos || close != line.size() - 1 || callsWithContext(line.substr(0, open))) return true;
    int depth = 0;
    for (std::size_t k = open; k < close; ++k) {
        if (line[k] == '{') ++depth;
        if (line[k] == '}' && --depth == 0) return true;  // the block ends before the line does
    }
    std::size_t last = close;
    while (last > open && line[last - 1] == ' ') --last;
    const std::size_t statement = last >= open + 2 ? line.rfind("; ", last - 2) : std::string::npos;
    if (statement == std::string::npos || statement < open) return true;
    const std::string tail = line.substr(statement + 2, last - statement - 2);
    return !(tail.compare(0, 5, "goto ") == 0 || tail.compare(0, 6, "return") == 0);
}

// Whether nothing runs after the line, the body's last: a return or a jump that no condition
// guards, so that the plain copy cannot run on into the tested one.
bool endsFlow(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    const std::string t = line.substr(i);
    if (t.compare(0, 6, "return") == 0 || t.compare(0, 5, "goto ") == 0 || t.compare(0, 17, "{ c.poll(); goto ") == 0)
        return true;
    if (t.compare(0, 2, "if") == 0 || t.compare(0, 1, "{") == 0 || t.compare(0, 6, "switch") == 0) return false;
    const std::size_t last = t.rfind("; ");
    return last != std::string::npos && t.compare(last + 2, 6, "return") == 0 && t.back() == ';';
}

// The plain copy's label for one of the body's.
std::string plainLabel(const std::string& label) { return label + "_plain"; }

// The name of the call whose argument list holds text[at] ("fusedMulAdd" in
// "c.rs(fusedMulAdd(c.f[1], c.f[4], c.f[3]))" for the second operand); empty outside a call.
std::string enclosingCall(const std::string& text, std::size_t at) {
    int depth = 0;
    for (std::size_t k = at; k-- > 0 && text[k] != '\n';) {
        if (text[k] == ')') ++depth;
        if (text[k] != '(' || depth-- > 0) continue;
        std::size_t first = k;
        while (first > 0 && identChar(text[first - 1])) --first;
        return text.substr(first, k - first);
    }
    return {};
}

// The register number that starts at text[at], with `at` moved past it; -1 when none does.
int registerNumber(const std::string& text, std::size_t& at) {
    const std::size_t first = at;
    int reg = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - first < 3; ++at)
        reg = reg * 10 + (text[at] - '0');
    return at > first && reg < 32 ? reg : -1;
}

// The floating-point registers of the text (bit n: register n) whose every read is an operand
// of a fused multiply-add or a copy into the context ("ctx.f[4] = c.f[4]"), as the loop of a
// transform reads its matrix and points. Their plain loads widen the pair as one vector
// (LocalRegs::psqLoadPlainVector). A store of the register, a call's argument or any other read
// keeps the register out. None in a text with operations in single precision ("mulSingle"):
// the compiler keeps a chain of those on slots widened one by one in single precision, and a
// vector pair among them kept the chain in double (the vertex transform's loop took 20% more
// host instructions).
u32 fusedOnlyRegisters(const std::string& text) {
    for (std::size_t at = text.find("Single("); at != std::string::npos; at = text.find("Single(", at + 1))
        if (at > 0 && identChar(text[at - 1])) return 0;
    u32 others = 0;
    for (const std::string slot : {"c.f[", "c.ps1["})
        for (std::size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at + 1)) {
            if (at > 0 && identChar(text[at - 1])) continue;
            std::size_t end = at + slot.size();
            const int reg = registerNumber(text, end);
            if (reg < 0 || end >= text.size() || text[end] != ']') return 0;
            const std::string copy = "ctx" + text.substr(at + 1, end - at) + " = ";
            const bool written = text.compare(end + 1, 3, " = ") == 0;
            const bool copied = at >= copy.size() && text.compare(at - copy.size(), copy.size(), copy) == 0;
            if (!written && !copied && enclosingCall(text, at) != "fusedMulAdd") others |= 1u << reg;
        }
    const std::string store = "c.psqStore(";
    for (std::size_t at = text.find(store); at != std::string::npos; at = text.find(store, at + 1)) {
        std::size_t end = at + store.size();
        const int reg = registerNumber(text, end);
        if (reg < 0) return 0;
        others |= 1u << reg;
    }
    return ~others;
}

// A line of the plain copy: its labels the copy's own, its quantized accesses the plain ones,
// those that load a register of vectorLoads (fusedOnlyRegisters) as one vector. In a line that
// calls, each jump goes on in the tested copy when the call has changed the GQRs.
std::string plainLine(const std::string& line, const std::set<std::string>& labels, bool calls,
                      const std::string& plain, u32 vectorLoads) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (!identChar(line[i]) || (i > 0 && identChar(line[i - 1]))) {
            out += line[i++];
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && identChar(line[j])) ++j;
        const std::string ident = line.substr(i, j - i);
        if (calls && ident == "goto" && j < line.size() && line[j] == ' ') {
            std::size_t k = j + 1;
            while (k < line.size() && identChar(line[k])) ++k;
            const std::string target = line.substr(j + 1, k - j - 1);
            if (labels.count(target) && k < line.size() && line[k] == ';') {
                out += "{ if (!" + plain + ") [[unlikely]] goto " + target + "; goto " + plainLabel(target) + "; }";
                i = k + 1;
                continue;
            }
        }
        const bool access = (ident == "psqLoad" || ident == "psqStore") && i > 0 && line[i - 1] == '.';
        std::size_t arg = j + 1;
        const int reg = access && ident == "psqLoad" && j < line.size() && line[j] == '(' ? registerNumber(line, arg) : -1;
        const char* form = reg >= 0 && (vectorLoads >> reg & 1) ? "PlainVector" : "Plain";
        out += labels.count(ident) ? plainLabel(ident) : access ? ident + form : ident;
        i = j;
    }
    return out;
}

}  // namespace

u32 quantizedGqrs(const std::string& body) {
    if (body.find("c.gqr[") != std::string::npos) return 0;
    u32 gqrs = 0;
    for (const char* access : {"c.psqLoad(", "c.psqStore("}) {
        const std::size_t length = std::char_traits<char>::length(access);
        for (std::size_t at = body.find(access); at != std::string::npos; at = body.find(access, at + length)) {
            const int i = gqrArgument(body, at + length - 1);
            if (i < 0 || i > 7) return 0;
            gqrs |= 1u << i;
        }
    }
    return gqrs;
}

std::string versionedByGqrs(const std::string& localized, u32 gqrs) {
    static const std::string kHead = "    LocalRegs c(ctx, ";
    const std::size_t headEnd = localized.find('\n');
    if (gqrs == 0 || localized.compare(0, kHead.size(), kHead) != 0 || headEnd == std::string::npos) return localized;
    const std::vector<std::string> lines = linesOf(localized.substr(headEnd + 1));
    if (lines.empty() || !endsFlow(lines.back())) return localized;
    std::set<std::string> labels;
    for (const std::string& line : lines)
        if (const std::string label = labelOf(line); !label.empty()) labels.insert(label);

    const std::string plain = format("quantizesPlainFloats(ctx, 0x%02Xu)", gqrs);
    const u32 vectorLoads = fusedOnlyRegisters(localized);
    std::string plainCopy = "    if (!" + plain + ") goto gqrs_tested;\n", testedCopy = "gqrs_tested:;\n";
    int resumes = 0;
    for (const std::string& line : lines) {
        const bool calls = callsWithContext(line);
        plainCopy += plainLine(line, labels, calls, plain, vectorLoads) + "\n";
        testedCopy += line + "\n";
        if (!calls || !mayFallThroughAfterCall(line)) continue;
        plainCopy += format("    if (!%s) [[unlikely]] goto gqrs_tested_%d;\n", plain.c_str(), ++resumes);
        testedCopy += format("gqrs_tested_%d:;\n", resumes);
    }
    return localized.substr(0, headEnd + 1) + plainCopy + testedCopy;
}

}  // namespace zprrc
