#include "recompiler/emit/gqr_versions.h"

#include <cctype>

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

}  // namespace

u32 steadyGqrs(const std::string& body) {
    if (callsAnything(body) || body.find("c.gqr[") != std::string::npos) return 0;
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

std::string versionedByGqrs(const std::string& localized, u32 gqrs, const std::string& resultType) {
    static const std::string kHead = "    LocalRegs c(ctx, ";
    const std::size_t headEnd = localized.find(");\n");
    if (gqrs == 0 || localized.compare(0, kHead.size(), kHead) != 0 || headEnd == std::string::npos) return localized;
    // The body as a lambda of the plain-float GQRs its copy may take, inlined into each copy.
    std::string out = "    const auto body = [&](const u32 plainGqrs) ZPRX_INLINE -> " + resultType + " {\n";
    out += "    " + localized.substr(0, headEnd) + ", plainGqrs);\n";
    for (std::size_t i = headEnd + 3; i < localized.size();) {
        const std::size_t nl = localized.find('\n', i);
        const std::size_t end = nl == std::string::npos ? localized.size() : nl + 1;
        out += "    ";
        out.append(localized, i, end - i);
        i = end;
    }
    if (out.back() != '\n') out += '\n';
    out += "    };\n";
    out += format("    if (quantizesPlainFloats(ctx, 0x%02Xu)) return body(0x%02Xu);\n", gqrs, gqrs);
    out += "    return body(0);\n";
    return out;
}

}  // namespace zprrc
