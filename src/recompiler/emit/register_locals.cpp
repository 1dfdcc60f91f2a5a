// The register-locals stage: a later pass over a function's body text. The translators write
// every register as a context field ("c.r[3]", "c.crbit(2)", ...); this stage makes `c` a
// LocalRegs (runtime/ctx.h) holding the registers the body names as locals, so the compiler
// keeps them in host registers. Before a guest call the text writes back the locals that may
// have changed since they were last written back (a forward pass over the body's lines finds
// those); the call gets the context through `c.reload()`, which loads them all again after it. Memory
// accessors become the locals' own, over a memory base held in a local; fused multiply-adds
// become fusedMulAdd (runtime/ctx.h).
// The use masks hold every general, floating-point and paired-single register the body names;
// a condition field outside them stays the context's.
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace zprrc {

namespace {

constexpr u32 kLr = 1, kCtr = 2, kCa = 4, kSo = 8;

bool identChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The number after text[i], or -1.
int numberAt(const std::string& text, std::size_t i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    int n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1024; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

void addBit(u32& mask, int n, int limit) {
    if (n >= 0 && n < limit) mask |= 1u << n;
}

RegisterUse& operator|=(RegisterUse& a, const RegisterUse& b) {
    a.gprs |= b.gprs;
    a.fprs |= b.fprs;
    a.ps1 |= b.ps1;
    a.crFields |= b.crFields;
    a.specials |= b.specials;
    return a;
}

// One access "c.<member>" of the text: the member, the character after it and the number
// after that ("[3]", "(2, ...").
struct Access {
    std::string member;
    char open;
    int n;
    std::size_t end;  // just past the member
};

// Calls f for every access of the context `c` in the text.
template <class Fn>
void eachAccess(const std::string& text, Fn&& f) {
    for (std::size_t i = text.find("c."); i != std::string::npos; i = text.find("c.", i + 2)) {
        if (i > 0 && (identChar(text[i - 1]) || text[i - 1] == '.')) continue;
        std::size_t j = i + 2;
        while (j < text.size() && identChar(text[j])) ++j;
        const char open = j < text.size() ? text[j] : '\0';
        f(Access{text.substr(i + 2, j - i - 2), open, numberAt(text, j + 1), j});
    }
}

// Whether the expression ending at text[i] is assigned or stepped there.
bool assignedAt(const std::string& text, std::size_t i) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i + 1 >= text.size()) return false;
    const char a = text[i], b = text[i + 1];
    if (a == '=') return b != '=';
    if ((a == '+' || a == '-') && b == a) return true;
    if (std::string("+-*/%&|^").find(a) != std::string::npos) return b == '=';
    if ((a == '<' || a == '>') && b == a) return i + 2 < text.size() && text[i + 2] == '=';
    return false;
}

// The registers a text may write: assignments and steps of register fields, and the methods
// that set condition fields, ca or so, or (lmw's loop) a general register chosen at run time.
RegisterUse registerWrites(const std::string& text) {
    RegisterUse w;
    eachAccess(text, [&](const Access& a) {
        if (a.open == '[') {
            const std::size_t close = text.find(']', a.end);
            if (close == std::string::npos || !assignedAt(text, close + 1)) return;
            if (a.member == "r") {
                if (a.n < 0) w.gprs = ~0u;
                else addBit(w.gprs, a.n, 32);
            } else if (a.member == "f") {
                addBit(w.fprs, a.n, 32);
            } else if (a.member == "ps1") {
                addBit(w.ps1, a.n, 32);
            } else if (a.member == "cr") {
                addBit(w.crFields, a.n, 8);
            }
        } else if (a.open == '(') {
            if (a.member == "cmps" || a.member == "cmpu" || a.member == "fcmp") addBit(w.crFields, a.n, 8);
            else if (a.member == "setCrbit") addBit(w.crFields, a.n < 0 ? -1 : a.n / 4, 8);
            else if (a.member == "rc0") w.crFields |= 1u;
            else if (a.member == "rc1") w.crFields |= 2u;
            else if (a.member == "mtcrf") w.crFields = 0xFF;
            else if (a.member == "addCarry" || a.member == "sraw") w.specials |= kCa;
            else if (a.member == "setXer") w.specials |= kCa | kSo;
            else if (a.member == "psqLoad") {
                addBit(w.fprs, a.n, 32);
                addBit(w.ps1, a.n, 32);
            }
        } else if (assignedAt(text, a.end)) {
            if (a.member == "lr") w.specials |= kLr;
            else if (a.member == "ctr") w.specials |= kCtr;
            else if (a.member == "ca") w.specials |= kCa;
            else if (a.member == "so") w.specials |= kSo;
        }
    });
    return w;
}

std::string trimmed(const std::string& line) {
    const std::size_t b = line.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : line.substr(b);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "L_8000315C" or "P_8000315C" at text[i], the forms of the body's labels.
bool labelAt(const std::string& text, std::size_t i) {
    if (i + 10 > text.size() || (text[i] != 'L' && text[i] != 'P') || text[i + 1] != '_') return false;
    for (std::size_t k = i + 2; k < i + 10; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// The labels a line defines ("L_X:;" alone, or "    P_X:;").
std::string definedLabel(const std::string& line) {
    const std::string t = trimmed(line);
    return t.size() == 12 && labelAt(t, 0) && t.compare(10, 2, ":;") == 0 ? t.substr(0, 10) : std::string();
}

std::vector<std::string> gotoTargets(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t i = line.find("goto "); i != std::string::npos; i = line.find("goto ", i + 5))
        if (labelAt(line, i + 5)) out.push_back(line.substr(i + 5, 10));
    return out;
}

// Nothing after this line runs until the next label: a plain return or goto, the back edge
// "{ c.poll(); goto L; }", or a statement ending in "return;" with no condition before it.
bool endsFlow(const std::string& t) {
    if (t == "return;" || (startsWith(t, "goto ") && t.size() == 16)) return true;
    if (startsWith(t, "{ c.poll(); goto ") && t.size() == 30) return true;
    if (startsWith(t, "if") || startsWith(t, "{") || startsWith(t, "switch")) return false;
    return t.size() > 7 && t.compare(t.size() - 7, 7, "return;") == 0;
}

// A guest call by name or through the dispatch that runs whenever the line does.
bool unconditionalCall(const std::string& t) {
    if (startsWith(t, "c.call(")) return true;
    const std::size_t paren = t.find('(');
    return paren != std::string::npos && t.compare(paren, 4, "(c);") == 0 &&
           (startsWith(t, "f_") || (startsWith(t, "m") && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))));
}

// "IndexList<3, 4>" for the mask of r3 and r4.
std::string indexList(u32 mask) {
    std::string out = "IndexList<";
    for (u32 i = 0; i < 32; ++i)
        if (mask >> i & 1) out += format(out.size() > 10 ? ", %u" : "%u", i);
    return out + ">";
}

// The statements writing back the locals of `dirty`, each followed by ", ".
std::string writeBackText(const RegisterUse& dirty) {
    std::string out;
    for (u32 i = 0; i < 32; ++i)
        if (dirty.gprs >> i & 1) out += format("ctx.r[%u] = c.r[%u], ", i, i);
    for (u32 i = 0; i < 32; ++i)
        if (dirty.fprs >> i & 1) out += format("ctx.f[%u] = c.f[%u], ", i, i);
    for (u32 i = 0; i < 32; ++i)
        if (dirty.ps1 >> i & 1) out += format("ctx.ps1[%u] = c.ps1[%u], ", i, i);
    for (u32 i = 0; i < 8; ++i)
        if (dirty.crFields >> i & 1) out += format("c.storeCr(%u), ", i);
    static const char* const kSpecials[] = {"lr", "ctr", "ca", "so"};
    for (u32 i = 0; i < 4; ++i)
        if (dirty.specials >> i & 1) out += format("ctx.%s = c.%s, ", kSpecials[i], kSpecials[i]);
    return out;
}

// The index just past the parenthesis that closes the one at text[open].
std::size_t closingParen(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i + 1;
    }
    return text.size();
}

// The line with its guest calls writing back `dirty` first, its memory accessors the locals'
// own and its fused multiply-adds fusedMulAdd.
std::string rewriteLine(const std::string& line, const RegisterUse& dirty) {
    static const std::set<std::string> kAccessors = {"rd32",  "rd16",  "rd8",   "wr32",  "wr16",
                                                     "wr8",   "rdf32", "rdf64", "wrf32", "wrf64"};
    const std::string writeBack = writeBackText(dirty);
    std::string out;
    out.reserve(line.size() + writeBack.size() + 32);
    for (std::size_t i = 0; i < line.size();) {
        // Guest calls take the context as "(c)": calls by name and patch points.
        if (line.compare(i, 3, "(c)") == 0) {
            out += writeBack.empty() ? "(c.reload())" : "((" + writeBack + "c.reload()))";
            i += 3;
            continue;
        }
        if (!identChar(line[i])) {
            out += line[i++];
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && identChar(line[j])) ++j;
        const std::string ident = line.substr(i, j - i);
        const bool member = i > 1 && line[i - 1] == '.' && line[i - 2] == 'c' && (i == 2 || !identChar(line[i - 3]));
        const bool call = j < line.size() && line[j] == '(';
        if (call && member && ident == "call") {
            // "c.call(x)" becomes "(<write-back>c.callThenLoad(x))".
            const std::size_t end = closingParen(line, j);
            const std::string args = rewriteLine(line.substr(j, end - j), RegisterUse{});
            out.resize(out.size() - 2);
            out += writeBack.empty() ? "c.callThenLoad" + args : "(" + writeBack + "c.callThenLoad" + args + ")";
            i = end;
            continue;
        }
        if (call && !member && kAccessors.count(ident)) out += "c.";
        out += call && !member && ident == "__builtin_fma" ? "fusedMulAdd" : ident;
        i = j;
    }
    return out;
}

}  // namespace

RegisterUse registerUse(const std::string& body) {
    RegisterUse use;
    eachAccess(body, [&](const Access& a) {
        if (a.open == '[') {
            // A register chosen at run time (lmw's and stmw's loops) may be any.
            if (a.member == "r") a.n < 0 ? void(use.gprs = ~0u) : addBit(use.gprs, a.n, 32);
            else if (a.member == "f") addBit(use.fprs, a.n, 32);
            else if (a.member == "ps1") addBit(use.ps1, a.n, 32);
            else if (a.member == "cr") addBit(use.crFields, a.n, 8);
        } else if (a.open == '(') {
            if (a.member == "crbit" || a.member == "setCrbit") addBit(use.crFields, a.n < 0 ? -1 : a.n / 4, 8);
            else if (a.member == "cmps" || a.member == "cmpu" || a.member == "fcmp") addBit(use.crFields, a.n, 8);
            else if (a.member == "rc0") use.crFields |= 1u;
            else if (a.member == "rc1") use.crFields |= 2u;
            else if (a.member == "getCr" || a.member == "mtcrf") use.crFields = 0xFF;
            else if (a.member == "psqLoad" || a.member == "psqStore") {
                addBit(use.fprs, a.n, 32);
                addBit(use.ps1, a.n, 32);
            }
        }
    });
    use.specials = kLr | kCtr | kCa | kSo;
    return use;
}

std::string localizeRegisters(const std::string& body) {
    const RegisterUse use = registerUse(body);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t nl = body.find('\n', i);
        const std::size_t end = nl == std::string::npos ? body.size() : nl;
        lines.push_back(body.substr(i, end - i));
        i = end + 1;
    }

    std::map<std::string, std::size_t> labelLine;
    std::set<std::string> loopHeads;  // labels a later line jumps back to
    RegisterUse written;
    std::vector<RegisterUse> writes(lines.size());
    std::vector<std::string> labels(lines.size());
    std::vector<std::vector<std::string>> targets(lines.size());
    std::vector<int> flow(lines.size());  // 0 runs on, 1 ends, 2 a call that writes everything back
    for (std::size_t k = 0; k < lines.size(); ++k) {
        labels[k] = definedLabel(lines[k]);
        if (!labels[k].empty()) labelLine[labels[k]] = k;
        targets[k] = gotoTargets(lines[k]);
        for (const std::string& t : targets[k])
            if (labelLine.count(t)) loopHeads.insert(t);
        writes[k] = registerWrites(lines[k]);
        written |= writes[k];
        const std::string t = trimmed(lines[k]);
        flow[k] = endsFlow(t) ? 1 : unconditionalCall(t) ? 2 : 0;
    }

    // Forward, over the lines in order: `dirty` holds the locals that may differ from the
    // context before a line, and every goto hands its set to its label. A back edge's set is
    // known only after its loop, so the pass repeats until the sets stay the same; after a few
    // passes, which only deeply nested loops need, loop heads take whatever the body writes.
    constexpr int kPasses = 4;
    std::map<std::string, RegisterUse> atLabel;
    std::vector<RegisterUse> before(lines.size());
    auto pass = [&](bool loopHeadsWritten) {
        bool changed = false;
        RegisterUse dirty;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (!labels[k].empty()) {
                dirty |= atLabel[labels[k]];
                if (loopHeadsWritten && loopHeads.count(labels[k])) dirty |= written;
            }
            before[k] = dirty;
            RegisterUse here = dirty;
            here |= writes[k];
            for (const std::string& t : targets[k]) {
                RegisterUse& at = atLabel[t];
                const RegisterUse old = at;
                at |= here;
                changed |= old.gprs != at.gprs || old.fprs != at.fprs || old.ps1 != at.ps1 ||
                           old.crFields != at.crFields || old.specials != at.specials;
            }
            dirty = flow[k] == 1 ? RegisterUse{} : flow[k] == 2 ? writes[k] : here;
        }
        return changed;
    };
    bool settled = false;
    for (int n = 0; n < kPasses && !settled; ++n) settled = !pass(false);
    if (!settled) pass(true);

    std::string out = "    LocalRegs<" + indexList(use.gprs) + ", " + indexList(use.fprs) + ", " + indexList(use.ps1) +
                      format(", 0x%02Xu> c(ctx);\n", use.crFields);
    out.reserve(out.size() + body.size() + body.size() / 2);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        RegisterUse here = before[k];
        here |= writes[k];
        here.gprs &= use.gprs;
        here.fprs &= use.fprs;
        here.ps1 &= use.ps1;
        here.crFields &= use.crFields;
        out += rewriteLine(lines[k], here) + "\n";
    }
    return out;
}

}  // namespace zprrc
