// The register-locals stage: a later pass over a function's body text. The translators write
// every register as a context field ("c.r[3]", "c.crbit(2)", ...); this stage makes `c` a
// LocalRegs (runtime/ctx.h) holding the registers the body names as locals, so the compiler
// keeps them in host registers, and hands the context itself to guest calls through
// `c.sync()`, which writes the locals back before the call and loads them again after it, and
// memory accessors become the locals' own, over a memory base held in a local; fused
// multiply-adds become fusedMulAdd (runtime/ctx.h).
// The masks only choose what becomes a local: a register outside them is still the context's,
// so the text means the same with any masks.
#include <cctype>
#include <set>

#include "recompiler/emit/emitter.h"

namespace zprrc {

namespace {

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

}  // namespace

RegisterUse registerUse(const std::string& body) {
    RegisterUse use;
    for (std::size_t i = body.find("c."); i != std::string::npos; i = body.find("c.", i + 2)) {
        if (i > 0 && (identChar(body[i - 1]) || body[i - 1] == '.')) continue;
        std::size_t j = i + 2;
        while (j < body.size() && identChar(body[j])) ++j;
        const std::string member = body.substr(i + 2, j - i - 2);
        const char open = j < body.size() ? body[j] : '\0';
        const int n = numberAt(body, j + 1);
        if (open == '[') {
            if (member == "r") addBit(use.gprs, n, 32);
            else if (member == "f") addBit(use.fprs, n, 32);
            else if (member == "ps1") addBit(use.ps1, n, 32);
            else if (member == "cr") addBit(use.crFields, n, 8);
        } else if (open == '(') {
            if (member == "crbit" || member == "setCrbit") addBit(use.crFields, n < 0 ? -1 : n / 4, 8);
            else if (member == "cmps" || member == "cmpu" || member == "fcmp") addBit(use.crFields, n, 8);
            else if (member == "rc0") use.crFields |= 1u;
            else if (member == "rc1") use.crFields |= 2u;
            else if (member == "getCr" || member == "mtcrf") use.crFields = 0xFF;
            else if (member == "psqLoad" || member == "psqStore") {
                addBit(use.fprs, n, 32);
                addBit(use.ps1, n, 32);
            }
        }
    }
    return use;
}

std::string localizeRegisters(const std::string& body) {
    static const std::set<std::string> kAccessors = {"rd32",  "rd16",  "rd8",   "wr32",  "wr16",
                                                     "wr8",   "rdf32", "rdf64", "wrf32", "wrf64"};
    const RegisterUse use = registerUse(body);
    std::string out = format("    LocalRegs<0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%02Xu> c(ctx);\n", use.gprs, use.fprs,
                             use.ps1, use.crFields);
    out.reserve(out.size() + body.size() + body.size() / 4);
    for (std::size_t i = 0; i < body.size();) {
        // Guest calls take the context as "(c)": calls by name and patch points.
        if (body.compare(i, 3, "(c)") == 0) {
            out += "(c.sync())";
            i += 3;
            continue;
        }
        if (!identChar(body[i])) {
            out += body[i++];
            continue;
        }
        // Memory accessors use the function's local memory base.
        std::size_t j = i;
        while (j < body.size() && identChar(body[j])) ++j;
        const bool member = i > 0 && body[i - 1] == '.';
        const std::string ident = body.substr(i, j - i);
        const bool call = !member && j < body.size() && body[j] == '(';
        if (call && kAccessors.count(ident)) out += "c.";
        // Fused multiply-adds take the exact product of singles without the library call.
        out += call && ident == "__builtin_fma" ? "fusedMulAdd" : ident;
        i = j;
    }
    return out;
}

}  // namespace zprrc
