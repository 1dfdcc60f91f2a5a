// The register-locals stage: a later pass over a function's body text. The translators write
// every register as a context field ("c.r[3]", "c.crbit(2)", ...); this stage makes `c` a
// LocalRegs (runtime/ctx.h) over the function's context `ctx`: the registers the body names
// become locals the compiler keeps in host registers, and the stage writes the statements that
// move them between the two where anything else can see the context.
// - Sync points: guest calls (by name, through the dispatch and at patch points) and the
//   runtime services that read or write registers. Before one the text writes back the locals
//   that may differ from the context, found by a forward pass over the lines; after it, it
//   loads the locals read later, found by a backward liveness pass, but for those the callee
//   keeps (a small function that calls nothing keeps the saved registers it never writes).
//   Returns write back the same way and load nothing; a poll writes back only what the
//   interrupt service reads (kServiceReads) and loads nothing. The entry loads what is read
//   before it is written. In a loop with a call, the calls leave what the
//   loop neither reads nor writes in the context, and the ways out of the loop load it.
// - A local is written back only where it holds its register's value: every write-back counts
//   as a read in the liveness pass, so a local left unloaded after a call is assigned before
//   anything writes it back.
// - In a function with a copy on the context (leaf_calls.h), the unlikely ways of leaf calls,
//   a test of r1 before each word that makes a frame (makesFrame) and the calls after compared
//   targets go on in the copy; leaf calls in a run share one flag test (shareLeafTests).
// Both passes work on the body's lines (each holds one word's statements) with bit sets, the
// gotos as edges; they repeat over loops until their sets settle and take safe sets after a
// few passes, so they stay linear in the function's size.
// Memory accessors become the locals' own, over a memory base held in a local; fused
// multiply-adds become fusedMulAdd (runtime/ctx.h); the sign-bit forms of fneg, fabs and fnabs
// become the compiler's negation and absolute value, the same bits in vector registers.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "recompiler/emit/emitter.h"
#include "recompiler/emit/fp_text.h"
#include "recompiler/emit/leaf_calls.h"

namespace zprrc {

namespace {

using Regs = RegisterUse;

constexpr u32 kLr = 1, kCtr = 2, kCa = 4, kSo = 8;
constexpr Regs kAll{~0u, ~0u, ~0u, 0xFFu, kLr | kCtr | kCa | kSo};


// The number after text[i], or -1.
int numberAt(const std::string& text, std::size_t i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    int n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1024; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

// Bit n of a set of `limit` registers; a number chosen at run time (-1) may be any.
u32 bitOf(int n, int limit) {
    if (n < 0) return limit == 32 ? ~0u : (1u << limit) - 1;
    return n < limit ? 1u << n : 0;
}

// Whether text[i] starts "c." as the context, not another object's member or a longer name.
bool contextAt(const std::string& text, std::size_t i) {
    return text.compare(i, 2, "c.") == 0 && (i == 0 || (!identChar(text[i - 1]) && text[i - 1] != '.'));
}

// One access "c.<member>" of the text: the member, the character after it and the number
// after that ("[3]", "(2, ...").
struct Access {
    std::string member;
    char open;
    int n;
    std::size_t begin;  // at "c."
    std::size_t end;    // just past the member
};

// Calls f for every access of the context `c` in the text.
template <class Fn>
void eachAccess(const std::string& text, Fn&& f) {
    for (std::size_t i = text.find("c."); i != std::string::npos; i = text.find("c.", i + 2)) {
        if (!contextAt(text, i)) continue;
        std::size_t j = i + 2;
        while (j < text.size() && identChar(text[j])) ++j;
        const char open = j < text.size() ? text[j] : '\0';
        f(Access{text.substr(i + 2, j - i - 2), open, numberAt(text, j + 1), i, j});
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

// Whether a plain assignment, which replaces the whole value, follows text[i].
bool replacedAt(const std::string& text, std::size_t i) {
    while (i < text.size() && text[i] == ' ') ++i;
    return i + 1 < text.size() && text[i] == '=' && text[i + 1] != '=';
}

// Where the first condition, loop, switch or short circuit of a line starts: what stands
// before it runs whenever the line does.
std::size_t firstCondition(const std::string& line) {
    static const char* const kMarks[] = {"if (", "for (", "while (", "switch (", "case ", "?", "&&", "||"};
    std::size_t first = line.size();
    for (const char* m : kMarks) first = std::min(first, line.find(m));
    return first;
}

// What the accesses of line[from, to) do to the registers.
struct Effects {
    Regs uses;    // may be read: every access but the whole writes below
    Regs kills;   // written whole whenever the line runs
    Regs writes;  // written or changed at all
};

Effects effectsOf(const std::string& line, std::size_t from, std::size_t to, std::size_t condition) {
    Effects e;
    eachAccess(line, [&](const Access& a) {
        if (a.begin < from || a.begin >= to) return;
        const bool always = a.begin < condition;
        // A write of the whole register: a kill when it always runs, else a read, so that a
        // local written only on some ways holds its value on the others.
        auto whole = [&](Regs w) {
            e.writes |= w;
            (always ? e.kills : e.uses) |= w;
        };
        auto partial = [&](Regs w) {
            e.writes |= w;
            e.uses |= w;
        };
        if (a.open == '[') {
            Regs reg;
            if (a.member == "r") reg.gprs = bitOf(a.n, 32);
            else if (a.member == "f") reg.fprs = bitOf(a.n, 32);
            else if (a.member == "ps1") reg.ps1 = bitOf(a.n, 32);
            else if (a.member == "cr") reg.crFields = bitOf(a.n, 8);
            else return;
            const std::size_t close = line.find(']', a.end);
            if (close == std::string::npos || !assignedAt(line, close + 1)) e.uses |= reg;
            else if (replacedAt(line, close + 1) && a.n >= 0) whole(reg);
            else partial(reg);
        } else if (a.open == '(') {
            const Regs field{0, 0, 0, bitOf(a.n, 8), 0};
            const Regs cr0{0, 0, 0, 1u, 0}, so{0, 0, 0, 0, kSo};
            const Regs bitField{0, 0, 0, bitOf(a.n < 0 ? -1 : a.n / 4, 8), 0};
            // Compares copy SO into the field they write.
            if (a.member == "cmps" || a.member == "cmpu" || a.member == "rc0") e.uses |= so;
            if (a.member == "crbit") e.uses |= bitField;
            else if (a.member == "setCrbit") partial(bitField);
            else if (a.member == "cmps" || a.member == "cmpu" || a.member == "fcmp") whole(field);
            else if (a.member == "rc0") whole(cr0);
            else if (a.member == "rc1") whole(Regs{0, 0, 0, 2u, 0});
            else if (a.member == "getCr") e.uses.crFields |= 0xFFu;
            else if (a.member == "mtcrf") partial(Regs{0, 0, 0, 0xFFu, 0});
            else if (a.member == "addCarry" || a.member == "sraw") whole(Regs{0, 0, 0, 0, kCa});
            else if (a.member == "setXer") whole(Regs{0, 0, 0, 0, kCa | kSo});
            else if (a.member == "getXer") e.uses.specials |= kCa | kSo;
            else if (a.member == "psqLoad") whole(Regs{0, bitOf(a.n, 32), bitOf(a.n, 32), 0, 0});
            else if (a.member == "psqStore") e.uses |= Regs{0, bitOf(a.n, 32), bitOf(a.n, 32), 0, 0};
        } else {
            Regs reg;
            if (a.member == "lr") reg.specials = kLr;
            else if (a.member == "ctr") reg.specials = kCtr;
            else if (a.member == "ca") reg.specials = kCa;
            else if (a.member == "so") reg.specials = kSo;
            else return;
            if (!assignedAt(line, a.end)) e.uses |= reg;
            else if (replacedAt(line, a.end)) whole(reg);
            else partial(reg);
        }
    });
    return e;
}

std::string trimmed(const std::string& line) {
    const std::size_t b = line.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : line.substr(b);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The length of the label at text[i], or 0. The body's labels: "L_8000315C" or "P_8000315C"
// for its words, "L_80003200_80003100" for a word of a callee translated at the call at
// 0x80003200 (leaf_calls.h).
std::size_t labelLength(const std::string& text, std::size_t i) {
    auto hexAt = [&](std::size_t k) {
        if (k + 8 > text.size()) return false;
        for (std::size_t n = k; n < k + 8; ++n)
            if (!std::isxdigit(static_cast<unsigned char>(text[n]))) return false;
        return true;
    };
    if (i + 2 > text.size() || (text[i] != 'L' && text[i] != 'P') || text[i + 1] != '_' || !hexAt(i + 2)) return 0;
    return text[i] == 'L' && i + 10 < text.size() && text[i + 10] == '_' && hexAt(i + 11) ? 19 : 10;
}

// The labels a line defines ("L_X:;" alone, or "    P_X:;").
std::string definedLabel(const std::string& line) {
    const std::string t = trimmed(line);
    const std::size_t n = labelLength(t, 0);
    return n && t.size() == n + 2 && t.compare(n, 2, ":;") == 0 ? t.substr(0, n) : std::string();
}

// Nothing after this line runs until the next label: a plain return or goto, the back edge
// "{ c.poll(); goto L; }", or a statement ending in "return;" with no condition before it.
bool endsFlow(const std::string& t) {
    if (t == "return;" || (startsWith(t, "goto ") && t.size() == 6 + labelLength(t, 5))) return true;
    if (startsWith(t, "{ c.poll(); goto ") && t.size() == 20 + labelLength(t, 17)) return true;
    if (startsWith(t, "if") || startsWith(t, "{") || startsWith(t, "switch")) return false;
    return t.size() > 7 && t.compare(t.size() - 7, 7, "return;") == 0;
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

// The value of a displacement's text "0x1Cu" below 0x8000, or 0 (one the caller's text check rejects).
u32 positiveDisplacement(const std::string& offset) {
    if (!offset.starts_with("0x")) return 0;
    const unsigned long value = std::strtoul(offset.c_str() + 2, nullptr, 16);
    return value < 0x8000u ? static_cast<u32>(value) : 0;
}

// An access at a base register plus a displacement, "rd32((c.r[1] + 0x8u)" from the '(' after
// the accessor's name: what follows the name in the accessor's form of base and displacement,
// "(c.r[1], 0x8u", and the index past the address's closing parenthesis; none when the address
// has another form or the access keeps its 32-bit sum. Accesses to the guest frame share r1's
// widened value (GuestMemory). A store or a word's load at another base takes that form, a
// load rd32Slot's, when its displacement is positive: its test then compares the base with
// the bound less the displacement, the host access takes the base's widened value and the
// displacement as its own, so that value is formed once where the base is computed, and a
// loop that stores behind the base it steps keeps no copy of the base's last value. A negative
// displacement would keep a 64-bit compare.
std::optional<std::pair<std::string, std::size_t>> baseAccess(const std::string& text, std::size_t open,
                                                              const std::string& accessor) {
    static const std::string kHead = "((c.r[", kPlus = "] + ";
    if (text.compare(open, kHead.size(), kHead) != 0) return std::nullopt;
    const std::size_t reg = open + kHead.size(), plus = text.find(kPlus, reg);
    if (plus == std::string::npos) return std::nullopt;
    const std::string base = text.substr(reg, plus - reg);
    const std::size_t d = plus + kPlus.size(), end = closingParen(text, open + 1);
    if (end > text.size() || text[end - 1] != ')') return std::nullopt;
    const std::string offset = text.substr(d, end - 1 - d);
    const auto plain = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char ch) { return identChar(ch); });
    };
    if (!plain(base) || !plain(offset)) return std::nullopt;
    const std::string form = "(c.r[" + base + "], " + offset;
    if (base == "1") return std::make_pair(form, end);
    if (format("0x%Xu", positiveDisplacement(offset)) != offset) return std::nullopt;
    if (accessor.starts_with("wr")) return std::make_pair(form, end);
    if (accessor == "rd32") return std::make_pair("Slot" + form, end);
    return std::nullopt;
}

// Text outside the sync points: memory accessors become the locals' own (those at a base
// register plus a displacement in their base and displacement form where baseAccess takes
// it), fused multiply-adds fusedMulAdd, the sign-bit forms the compiler's negation and
// absolute value.
std::string rewriteText(const std::string& text) {
    static const std::set<std::string> kAccessors = {"rd32",  "rd16",  "rd8",   "wr32",  "wr16",
                                                     "wr8",   "rdf32", "rdf64", "rdf64OfWords", "wrf32", "wrf64"};
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        if (!identChar(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && identChar(text[j])) ++j;
        const std::string ident = text.substr(i, j - i);
        const bool call = j < text.size() && text[j] == '(' && (i == 0 || text[i - 1] != '.');
        if (call && ident == "dbl") {
            if (const std::string host = hostSignBitText(text, i); !host.empty()) {
                out += host;
                continue;
            }
        }
        if (call && kAccessors.count(ident)) {
            out += "c." + ident;
            i = j;
            if (const auto at = baseAccess(text, j, ident)) out += at->first, i = at->second;
            continue;
        }
        out += call && ident == "__builtin_fma" ? "fusedMulAdd" : ident;
        i = j;
    }
    return out;
}

constexpr std::size_t kNoLine = ~std::size_t{0};

// A point of a line where the locals meet the context.
enum class SiteKind {
    Call,        // a guest call or a runtime service that reads or writes registers
    PatchPoint,  // "pp(c)": a patch function, which answers whether to skip the word
    Return,
    Poll,        // "c.poll();": the interrupt service, when one is pending
    Goto,        // "goto L_X;": writes back before it when it enters a loop with a call, loads
                 // after it what the loop's calls left in the context when it leaves one
    Entry,       // the way into such a loop from the line before it
    Exit,        // the way out of such a loop to the line after it
};

struct Site {
    SiteKind kind;
    std::size_t begin, end;  // the text the site's statements replace
    bool always;             // runs whenever the line does
    std::string callee = {};    // a call over the context: "f_80001000(ctx)", "ctx.call(c.ctr)"
    bool returnsAfter = false;  // a call followed at once by "return;": nothing is loaded after it
    std::string label = {};     // Goto: the target
    std::size_t target = kNoLine;  // Goto: the target's line
    bool entersLoop = false;    // Goto: into a loop with a call, from before it
    Regs passed = {};           // Entry, and a goto into a loop: what the loop's calls take as
                                // arguments, left to them (writeBackOnLoopEntry)
    bool afterCall = false;     // Goto: straight after a call that opens its block ("{ f(c); goto L;")
    Regs writeBack = {}, reload = {};
    Regs kept = {};  // Call: the registers the callee leaves as they were
    // A call by the callee's internal entry: its summary, and the write-back and loads of the
    // way by its Part entry, taken when the callee's entry flags are set.
    const CallSummary* fast = nullptr;
    Regs writeBackAll = {}, reloadAll = {};
    Regs dirtyAfter = {};  // what may differ from the context after the call
    bool ownCopy = false;  // a call of the function's own copy for its own calls (OwnCalls)
    bool calls() const { return kind == SiteKind::Call || kind == SiteKind::PatchPoint; }
};

// Runtime services that read or write the registers, called on the context as guest calls are.
bool syncService(const std::string& member) {
    static const std::set<std::string> kServices = {"call", "mtmsr", "lswi", "stswi", "syscall", "trap",
                                                    "unimplemented"};
    return kServices.count(member) != 0;
}

// The index past "; " at text[i] (blanks around the semicolon), or npos.
std::size_t pastStatementEnd(const std::string& text, std::size_t i) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != ';') return std::string::npos;
    for (++i; i < text.size() && text[i] == ' ';) ++i;
    return i;
}

bool returnFollows(const std::string& text, std::size_t i) {
    i = pastStatementEnd(text, i);
    return i != std::string::npos && text.compare(i, 7, "return;") == 0;
}

std::vector<Site> findSites(const std::string& line) {
    std::vector<Site> sites;
    const std::size_t condition = firstCondition(line);
    for (std::size_t i = 0; i < line.size();) {
        if (line.compare(i, 7, "return;") == 0 && (i == 0 || !identChar(line[i - 1]))) {
            sites.push_back(Site{SiteKind::Return, i, i + 7, i < condition});
            i += 7;
            continue;
        }
        const std::size_t n = line.compare(i, 5, "goto ") == 0 ? labelLength(line, i + 5) : 0;
        if (n && (i == 0 || !identChar(line[i - 1])) && line.compare(i + 5 + n, 1, ";") == 0) {
            Site s{SiteKind::Goto, i, i + 6 + n, i < condition};
            s.label = line.substr(i + 5, n);
            s.afterCall = !sites.empty() && sites.back().kind == SiteKind::Call && sites.back().begin >= 2 &&
                          line.compare(sites.back().begin - 2, 2, "{ ") == 0 &&
                          pastStatementEnd(line, sites.back().end) == i;
            sites.push_back(std::move(s));
            i += 6 + n;
            continue;
        }
        if (!identChar(line[i]) || (i > 0 && (identChar(line[i - 1]) || line[i - 1] == '.'))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && identChar(line[j])) ++j;
        if (contextAt(line, i)) {
            std::size_t m = i + 2;
            while (m < line.size() && identChar(line[m])) ++m;
            const std::string member = line.substr(i + 2, m - i - 2);
            if (member == "poll" && line.compare(m, 3, "();") == 0) {
                sites.push_back(Site{SiteKind::Poll, i, m + 3, i < condition});
            } else if (m < line.size() && line[m] == '(' && syncService(member)) {
                const std::size_t end = closingParen(line, m);
                sites.push_back(Site{SiteKind::Call, i, end, i < condition,
                                     "ctx." + member + rewriteText(line.substr(m, end - m)), returnFollows(line, end)});
            }
            i = m;
            continue;
        }
        // Guest calls by name and patch points take the context as "(c)"; a function's copy on
        // the context also takes the word it goes on at.
        const std::string name = line.substr(i, j - i);
        if (line.compare(j, 3, "(c)") == 0) {
            sites.push_back(Site{name == "pp" ? SiteKind::PatchPoint : SiteKind::Call, i, j + 3, i < condition,
                                 name + "(ctx)", returnFollows(line, j + 3)});
            j += 3;
        } else if (line.compare(j, 4, "(c, ") == 0 && name.ends_with(kContextCopySuffix)) {
            const std::size_t end = closingParen(line, j);
            sites.push_back(Site{SiteKind::Call, i, end, i < condition, name + "(ctx" + line.substr(j + 2, end - j - 2),
                                 returnFollows(line, end)});
            j = end;
        }
        i = j;
    }
    return sites;
}

// The statements moving the locals of `set` to the context (store) or from it.
std::vector<std::string> moves(const Regs& set, bool store) {
    std::vector<std::string> out;
    auto reg = [&](u32 mask, const char* name) {
        for (u32 i = 0; i < 32; ++i)
            if (mask >> i & 1)
                out.push_back(store ? format("ctx.%s[%u] = c.%s[%u]", name, i, name, i)
                                    : format("c.%s[%u] = ctx.%s[%u]", name, i, name, i));
    };
    reg(set.gprs, "r");
    reg(set.fprs, "f");
    reg(set.ps1, "ps1");
    for (u32 i = 0; i < 8; ++i)
        if (set.crFields >> i & 1) out.push_back(format(store ? "c.storeCr(%u)" : "c.loadCr(%u)", i));
    static const char* const kSpecials[] = {"lr", "ctr", "ca", "so"};
    for (u32 i = 0; i < 4; ++i)
        if (set.specials >> i & 1)
            out.push_back(store ? format("ctx.%s = c.%s", kSpecials[i], kSpecials[i])
                                : format("c.%s = ctx.%s", kSpecials[i], kSpecials[i]));
    return out;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The call of a callee's internal entry over the locals: "f_X_in(ctx, c.r[1], c.lr).into(c)", or
// of the copy for its own calls.
std::string internalCall(const CallSummary& callee, bool ownCopy) {
    std::string call = (ownCopy ? ownCallsName(callee.name) : internalName(callee.name)) + "(ctx";
    for (const EntryParam& p : paramList(callee.params)) call += ", c." + p.field;
    call += ")";
    return callee.results == Regs{} ? call : call + ".into(c)";
}

// The text a return of an internal entry returns: "return {c.r[3], c.f[1]};", or "return;".
std::string returnText(const CallSummary* own) {
    if (!own || own->results == Regs{}) return "return;";
    std::vector<std::string> values;
    for (u32 i = 0; i < 32; ++i)
        if (own->results.gprs >> i & 1) values.push_back(format("c.r[%u]", i));
    for (u32 i = 0; i < 32; ++i)
        if (own->results.fprs >> i & 1) values.push_back(format("c.f[%u]", i));
    return "return {" + joined(values, ", ") + "};";
}

// A site's statements in place of its text.
std::string siteText(const Site& s, bool wholeLine, const CallSummary* own) {
    const std::vector<std::string> store = moves(s.writeBack, true), load = moves(s.reload, false);
    const std::string ret = returnText(own);
    switch (s.kind) {
        case SiteKind::Call:
            if (s.fast) {
                // The entry-flag test of the callee: set, the context is made whole for its Part
                // entry, which runs the trace, the hook or the override.
                const std::vector<std::string> storeAll = moves(s.writeBackAll, true), loadAll = moves(s.reloadAll, false);
                return format("if (g_fnEntry[%u]) [[unlikely]] ", s.fast->slot) +
                       joined(storeAll + std::vector<std::string>{s.callee} + loadAll, ", ") + "; else " +
                       joined(store + std::vector<std::string>{internalCall(*s.fast, s.ownCopy)} + load, ", ");
            }
            return joined(store + std::vector<std::string>{s.callee} + load, ", ");
        case SiteKind::PatchPoint:
            if (store.empty() && load.empty()) return s.callee;
            return "(" + joined(store + std::vector<std::string>{"c.patched = " + s.callee} + load, ", ") +
                   ", c.patched)";
        case SiteKind::Return:
            if (store.empty()) return ret;
            return wholeLine ? joined(store, "; ") + "; " + ret : "{ " + joined(store, "; ") + "; " + ret + " }";
        case SiteKind::Poll:
            if (store.empty()) return "c.poll();";
            return "if (irqPendingNow()) [[unlikely]] " + joined(store, ", ") + ", service_irq(ctx);";
        case SiteKind::Goto:
            if (store.empty() && load.empty()) return "goto " + s.label + ";";
            return "{ " + joined(store + load, "; ") + "; goto " + s.label + "; }";
        case SiteKind::Entry: return store.empty() ? "" : "    " + joined(store, ", ") + ";";
        case SiteKind::Exit: return load.empty() ? "" : "    " + joined(load, ", ") + ";";
    }
    return {};
}

struct Line {
    std::string text;
    std::string label = {};
    std::vector<std::size_t> targets = {};  // the lines the gotos jump to
    bool ends = false;                      // nothing after the line runs until the next label
    std::size_t condition = 0;              // firstCondition of the text
    std::vector<Site> sites = {};
    Effects effects = {};
    Regs liveIn = {}, liveOut = {};
};

// Forward over one line, from what may differ from the context before it: the write-back of
// each site, and what may differ after the line.
Regs dirtyThrough(Line& l, Regs dirty, const Regs& ownKept) {
    std::size_t from = 0;
    bool afterReturningCall = false;
    for (Site& s : l.sites) {
        dirty |= effectsOf(l.text, from, s.end, l.condition).writes;
        // The return of "f(c); return;" follows a call: nothing differs from the context.
        if (s.kind == SiteKind::Return && afterReturningCall) s.writeBack = Regs{};
        else if (s.kind == SiteKind::Return) s.writeBack = minus(dirty, ownKept);  // returned, or the caller's
        else if (s.kind == SiteKind::Poll) s.writeBack = dirty & kServiceReads;
        else if (s.fast)
            s.writeBack = dirty & minus(s.fast->reads | minus(s.fast->changes, s.always ? s.fast->overwritten : Regs{}),
                                        s.fast->params);
        else if (s.kind == SiteKind::Entry || s.entersLoop) s.writeBack = minus(dirty, s.passed);
        else if (s.kind != SiteKind::Goto) s.writeBack = dirty;
        s.writeBackAll = dirty;
        afterReturningCall = s.calls() && s.returnsAfter && !s.fast;
        // A call by the internal entry leaves in the locals alone what it neither reads nor
        // changes, its results and what it does not write back.
        if (s.fast) {
            const CallSummary& f = *s.fast;
            const Regs left = s.always ? minus(dirty, f.reads | f.changes) | (dirty & f.untouchedParams) : dirty;
            dirty = s.dirtyAfter = left | f.results | f.restored;
        }
        else if (s.calls() && s.always) dirty = Regs{};
        else if (s.kind == SiteKind::Entry) dirty = dirty & s.passed;
        from = s.end;
    }
    return dirty | effectsOf(l.text, from, l.text.size(), l.condition).writes;
}

// The forward pass: every site's write-back. A goto hands the set of its line to its label;
// a back edge's set is known only after its loop, so the pass repeats until the sets stay the
// same; after a few passes, which only deeply nested loops need, loop heads take whatever the
// body writes.
void findWriteBacks(std::vector<Line>& lines, const Regs& onEntry, const Regs& ownKept) {
    Regs written;
    std::vector<bool> loopHead(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        written |= lines[k].effects.writes;
        for (std::size_t t : lines[k].targets)
            if (t <= k) loopHead[t] = true;
    }
    std::vector<Regs> atLabel(lines.size());
    auto pass = [&](bool loopHeadsWritten) {
        bool changed = false;
        Regs dirty = onEntry;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            Line& l = lines[k];
            if (!l.label.empty()) {
                dirty |= atLabel[k];
                if (loopHeadsWritten && loopHead[k]) dirty |= written;
            }
            const Regs before = dirty;
            dirty = dirtyThrough(l, dirty, ownKept);
            // A goto into a loop with a call has written everything back but what the loop's
            // calls take as arguments.
            const Regs anyWay = before | l.effects.writes;
            for (const Site& s : l.sites) {
                if (s.kind != SiteKind::Goto || s.target == kNoLine) continue;
                const Regs old = atLabel[s.target];
                atLabel[s.target] |= s.entersLoop ? anyWay & s.passed : anyWay;
                changed |= !(old == atLabel[s.target]);
            }
            if (l.ends) dirty = Regs{};
        }
        return changed;
    };
    constexpr int kPasses = 4;
    bool settled = false;
    for (int n = 0; n < kPasses && !settled; ++n) settled = !pass(false);
    if (!settled) pass(true);
}

// The backward pass: what each line's entry and exit may read later. A line reads its uses
// and its write-backs, and a call that always runs kills everything but what its callee
// keeps, since whatever else is read after it is loaded there; so does a call for the goto
// straight after it. Repeated until the sets settle; after a few passes every local counts as
// read everywhere, which is always safe.
void findLiveness(std::vector<Line>& lines, const Regs& locals, const Regs& ownResults = {}) {
    std::vector<Regs> uses(lines.size()), kills(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        uses[k] = lines[k].effects.uses;
        for (const Site& s : lines[k].sites)
            uses[k] |= s.writeBack | (s.fast ? s.writeBackAll : Regs{}) |
                       (s.kind == SiteKind::Return ? ownResults : Regs{});
        kills[k] = lines[k].effects.kills;
        for (const Site& s : lines[k].sites)
            if (s.calls() && s.always) kills[k] |= minus(kAll, s.kept);
    }
    constexpr int kPasses = 6;
    for (int n = 0; n < kPasses; ++n) {
        bool changed = false;
        for (std::size_t k = lines.size(); k-- > 0;) {
            Line& l = lines[k];
            Regs out = l.ends || k + 1 == lines.size() ? Regs{} : lines[k + 1].liveIn;
            Regs afterCalls;  // read after a goto straight after a call, but for what the call loads
            for (std::size_t i = 0; i < l.sites.size(); ++i) {
                const Site& s = l.sites[i];
                if (s.kind != SiteKind::Goto || s.target == kNoLine) continue;
                if (s.afterCall) afterCalls |= lines[s.target].liveIn & l.sites[i - 1].kept;
                else out |= lines[s.target].liveIn;
            }
            const Regs in = (uses[k] | minus(out | afterCalls, kills[k])) & locals;
            for (std::size_t t : l.targets) out |= lines[t].liveIn;
            changed |= !(in == l.liveIn && out == l.liveOut);
            l.liveIn = in;
            l.liveOut = out;
        }
        if (!changed) return;
    }
    for (Line& l : lines) l.liveIn = l.liveOut = locals;
}

// What a call loads after it: what the rest of its line and the lines after it may read (only
// what its label's line may read for a call with a goto straight after it), but for what its
// callee keeps, which the locals still hold.
// A call by an internal entry loads what is read after it and its callee changes, but for the
// results it returns; the way by the Part entry loads, besides, what still differs from the
// context after the call, which the locals must hold when it is written back.
void findReloads(Line& l, const std::vector<Line>& lines, const Regs& locals, const Regs& ownResults) {
    for (std::size_t i = 0; i < l.sites.size(); ++i) {
        Site& s = l.sites[i];
        if (!s.calls()) continue;
        if (s.returnsAfter && !s.fast) {
            s.reload = minus(ownResults & locals, s.kept);
            continue;
        }
        Regs after;
        if (i + 1 < l.sites.size() && l.sites[i + 1].afterCall && l.sites[i + 1].target != kNoLine) {
            const Site& jump = l.sites[i + 1];
            after = lines[jump.target].liveIn | jump.writeBack;
        } else {
            after = l.liveOut | effectsOf(l.text, s.end, l.text.size(), l.condition).uses;
            for (std::size_t j = i + 1; j < l.sites.size(); ++j)
                after |= l.sites[j].writeBack | (l.sites[j].kind == SiteKind::Return ? ownResults : Regs{});
        }
        if (!s.fast) {
            s.reload = minus(after & locals, s.kept);
            continue;
        }
        s.reload = minus(after & locals & s.fast->changes, s.fast->results);
        s.reloadAll = minus((after | s.dirtyAfter) & locals, s.fast->keptByPart);
    }
}

// What a site reads of the context: at a return what the caller may read (`returnReads`: all
// of it but in the copy for own calls), at a call by the Part entry or into the runtime and at
// a patch point everything; at a call by an internal entry what its callee reads, what a trace,
// a hook or an override in its place reads, and what is loaded after it on either way; at a
// poll what the service reads.
Regs contextReads(const Site& s, const Regs& returnReads) {
    switch (s.kind) {
        case SiteKind::Return: return returnReads;
        case SiteKind::PatchPoint: return kAll;
        case SiteKind::Call: return s.fast ? s.fast->reads | kSlowWayReads | s.reload | s.reloadAll : kAll;
        case SiteKind::Poll: return kServiceReads;
        default: return s.reload;
    }
}

// What the context's values may be read for after each line before the body writes the
// locals again (contextReads): a backward pass over the lines, repeated until its sets settle,
// none when they do not. The kills of a line count for its entry only.
std::optional<std::vector<Regs>> contextReadAfterLines(const std::vector<Line>& lines, const Regs& returnReads) {
    std::vector<Regs> in(lines.size()), out(lines.size());
    constexpr int kPasses = 6;
    for (int n = 0; n < kPasses; ++n) {
        bool settled = true;
        for (std::size_t k = lines.size(); k-- > 0;) {
            const Line& l = lines[k];
            Regs after = l.ends || k + 1 == lines.size() ? Regs{} : in[k + 1];
            for (std::size_t t : l.targets) after |= in[t];
            Regs reads;
            for (const Site& s : l.sites) reads |= contextReads(s, returnReads);
            const Regs before = reads | minus(after, l.effects.kills);
            settled = settled && before == in[k] && after == out[k];
            in[k] = before, out[k] = after;
        }
        if (settled) return out;
    }
    return std::nullopt;
}

// What the context's values may be read for after the call at site i of the line, whose exit
// may read `out`: what the call loads on either way, and what the line's later sites read.
Regs contextReadAfterCall(const Line& l, std::size_t i, const Regs& out, const Regs& returnReads) {
    const Site& s = l.sites[i];
    Regs after = out | s.reload | s.reloadAll;
    for (std::size_t j = i + 1; j < l.sites.size(); ++j) after |= contextReads(l.sites[j], returnReads);
    return after;
}

// A call by an internal entry writes back first what its callee may change but does not read
// only where the context's value may be read after it (contextReadAfterCall) before the body
// writes the local again: the callee may leave that value in the context, so it must be
// current there, but where nothing reads it before the body's next write of the register,
// whose write-backs then follow, it is dead. After findReloads; nothing is dropped when the
// pass does not settle. True when it dropped a write-back: the liveness and the loads are
// then found again.
bool dropDeadWriteBacks(std::vector<Line>& lines, const Regs& returnReads) {
    const std::optional<std::vector<Regs>> out = contextReadAfterLines(lines, returnReads);
    if (!out) return false;
    bool dropped = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Line& l = lines[k];
        for (std::size_t i = 0; i < l.sites.size(); ++i) {
            Site& s = l.sites[i];
            if (!s.fast) continue;
            const Regs readAfter = contextReadAfterCall(l, i, (*out)[k], returnReads);
            const Regs dead = minus(s.writeBack & s.fast->changes, s.fast->reads | readAfter);
            if (dead == Regs{}) continue;
            s.writeBack = minus(s.writeBack, dead);
            dropped = true;
        }
    }
    return dropped;
}

// The function's calls of itself go by the copy for its own calls (OwnCalls) where nothing
// reads the context's values of what that copy leaves unwritten after them (the copy's
// returns then leave them as the caller's value, which nothing reads); the others by its
// internal entry. Adds to `readAfter` what the context may be read for after each of them.
void chooseOwnCalls(std::vector<Line>& lines, const CallSummary& own, const OwnCalls& calls, const Regs& returnReads,
                    Regs& readAfter) {
    const std::optional<std::vector<Regs>> out = contextReadAfterLines(lines, returnReads);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Line& l = lines[k];
        for (std::size_t i = 0; i < l.sites.size(); ++i) {
            Site& s = l.sites[i];
            if (!s.fast || s.fast->name != own.name) continue;
            const Regs after = out ? contextReadAfterCall(l, i, (*out)[k], returnReads) : kAll;
            readAfter |= after;
            s.ownCopy = !(calls.unwritten == Regs{}) && (after & calls.unwritten) == Regs{};
        }
    }
}

// A branch's condition that reads registers and changes nothing ("c.ctr != 0", "!c.crbit(2)").
bool pureCondition(const std::string& cond) {
    for (std::size_t i = 0; i < cond.size(); ++i) {
        const char ch = cond[i];
        if (identChar(ch) || std::strchr(" .()[]&|<>", ch)) continue;
        if (ch == '!' || (ch == '=' && i > 0 && (cond[i - 1] == '=' || cond[i - 1] == '!'))) continue;
        if (ch == '=' && i + 1 < cond.size() && cond[i + 1] == '=') continue;
        return false;
    }
    return cond.find("--") == std::string::npos && cond.find("++") == std::string::npos;
}

// A conditional back edge with a plain poll, "if (C) { c.poll(); goto L; }", as "c.poll();
// if (C) goto L;": the loop then ends in the branch itself, which clang keeps at its bottom,
// where a poll inside the branch left the loop's exit test before the poll and a jump back
// below it. The poll runs on the way out of the loop too, which only serves an interrupt one
// branch earlier; the service changes no local, so the condition reads the same. Only for a
// back edge that closes the innermost loop around it (closingBackEdges): one that leaves an
// inner loop for an outer one is mostly not taken, and would poll on every inner round.
std::string pollBeforeBackEdge(const std::string& line) {
    static const std::string kHead = "    if (", kPoll = ") { c.poll(); goto ";
    if (line.rfind(kHead, 0) != 0 || line.size() < 3 || line.compare(line.size() - 3, 3, "; }") != 0) return line;
    const std::size_t poll = line.find(kPoll);
    if (poll == std::string::npos) return line;
    const std::size_t label = poll + kPoll.size();
    const std::string cond = line.substr(kHead.size(), poll - kHead.size());
    if (label + labelLength(line, label) + 3 != line.size() || !pureCondition(cond)) return line;
    return "    c.poll(); if (" + cond + ") goto " + line.substr(label, line.size() - 3 - label) + ";";
}

// A back edge polled before its branch right after bdnz's decrement, "c.ctr--;" and
// "c.poll(); if (c.ctr != 0) goto L;" (the end of `to` and `line`), as "c.poll();", "c.ctr--;"
// and "if (c.ctr != 0) goto L;": the branch then takes the decrement's own flags, where the
// poll's test between them made clang test the count again. The service changes no local, so
// the count is the same.
void pollBeforeDecrement(std::string& to, std::string& line) {
    static const std::string kDecrement = "    c.ctr--;\n", kPoll = "    c.poll(); ";
    if (!to.ends_with(kDecrement) || !line.starts_with(kPoll)) return;
    to.insert(to.size() - kDecrement.size(), "    c.poll();\n");
    line = "    " + line.substr(kPoll.size());
}

std::string rewriteLine(const Line& l, const CallSummary* own) {
    const bool wholeLine = trimmed(l.text) == "return;";
    std::string out;
    std::size_t from = 0;
    for (const Site& s : l.sites) {
        out += rewriteText(l.text.substr(from, s.begin - from)) + siteText(s, wholeLine, own);
        from = s.end;
    }
    return out + rewriteText(l.text.substr(from));
}

// lmw's and stmw's loops over registers chosen at run time, written out one register a
// statement: every other register then stays out of the locals, and each is written whole.
std::string unrolledMultiple(const std::string& line) {
    const std::size_t at = line.find(" for (u32 i = ");
    if (at == std::string::npos) return line;
    const int first = numberAt(line, at + 14);
    if (first < 0 || first > 31) return line;
    const u32 n = static_cast<u32>(first);
    const std::string load = format(" for (u32 i = %u; i < 32; i++) c.r[i] = rd32(ea + (i - %u) * 4);", n, n);
    const std::string store = format(" for (u32 i = %u; i < 32; i++) wr32(ea + (i - %u) * 4, c.r[i]);", n, n);
    const bool loads = line.compare(at, load.size(), load) == 0;
    if (!loads && line.compare(at, store.size(), store) != 0) return line;
    std::string out = line.substr(0, at);
    for (u32 i = n; i < 32; ++i) {
        const std::string ea = i == n ? std::string("ea") : format("ea + 0x%Xu", 4 * (i - n));
        out += loads ? format(" c.r[%u] = rd32(%s);", i, ea.c_str()) : format(" wr32(%s, c.r[%u]);", ea.c_str(), i);
    }
    return out + line.substr(at + (loads ? load.size() : store.size()));
}

// The load of a call's target from a slot of a table, "    c.r[9] = rd32((c.r[9] + 0x4u));",
// in the base and displacement form "c.rd32Slot(c.r[9], 0x4u)": the access's compare then
// takes the displacement into its constant and the host access takes it as its own, instead of
// a 32-bit sum first. The same access either way; the line itself when it is no such load.
std::string slotLoad(const std::string& line) {
    static const std::string kLoad = " = rd32((c.r[", kPlus = "] + ";
    const std::size_t load = line.find(kLoad);
    if (load == std::string::npos || line.compare(line.size() - 3, 3, "));") != 0) return line;
    const std::size_t base = load + kLoad.size(), plus = line.find(kPlus, base);
    if (plus == std::string::npos) return line;
    const std::string reg = line.substr(base, plus - base);
    const std::string offset = line.substr(plus + kPlus.size(), line.size() - 3 - plus - kPlus.size());
    const auto plain = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char ch) { return identChar(ch); });
    };
    if (!plain(reg) || !plain(offset)) return line;
    return line.substr(0, load) + " = c.rd32Slot(c.r[" + reg + "], " + offset + ");";
}

// The loads of the values that "c.ctr = c.r[N];" moves to ctr, where the last line before it
// that sets r[N] is one (slotLoad).
void slotLoads(std::vector<std::string>& lines) {
    static const std::string kMove = "    c.ctr = ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& move = lines[i];
        if (move.compare(0, kMove.size(), kMove) != 0 || move.back() != ';') continue;
        const std::string set = move.substr(kMove.size(), move.size() - 1 - kMove.size()) + " = ";
        for (std::size_t k = i; k-- > 0;)
            if (const std::size_t at = lines[k].find(set); at != std::string::npos) {
                if (at == 4) lines[k] = slotLoad(lines[k]);
                break;
            }
    }
}

// A branch on one condition bit alone: "if (c.crbit(2)) goto L_X;", or with a poll before the
// goto, "if (!c.crbit(2)) { c.poll(); goto L_X; }". The bit, the value it takes the branch on,
// the label and whether the way polls.
struct BitBranch {
    int bit;
    bool taken;
    std::string label;
    bool polls;
};
std::optional<BitBranch> bitBranch(const std::string& line) {
    const std::string t = trimmed(line);
    std::size_t i = 4;
    if (!startsWith(t, "if (")) return std::nullopt;
    const bool taken = t.compare(i, 1, "!") != 0;
    if (!taken) ++i;
    if (t.compare(i, 8, "c.crbit(") != 0) return std::nullopt;
    const int bit = numberAt(t, i += 8);
    if (bit < 0 || bit >= 32) return std::nullopt;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    static const std::string kGoto = ")) goto ", kPolled = ")) { c.poll(); goto ";
    const bool polls = t.compare(i, kPolled.size(), kPolled) == 0;
    if (!polls && t.compare(i, kGoto.size(), kGoto) != 0) return std::nullopt;
    i += polls ? kPolled.size() : kGoto.size();
    const std::size_t n = labelLength(t, i);
    if (!n || t.substr(i + n) != (polls ? "; }" : ";")) return std::nullopt;
    return BitBranch{bit, taken, t.substr(i, n), polls};
}

// A label whose every way in is a branch taken on one condition bit's value, or the way past
// such a branch not taken, holds that value: a line after it says so to the compiler, which
// then folds what the words after it compute of the bit's field (a return's write-back of a
// field that a compare set and the branch tested). A label reached any other way (from the
// word before it, a call's way back, a table) is left as it is.
std::vector<std::string> withKnownBits(std::vector<std::string> lines) {
    struct Known {
        int bit = -1;
        bool value = false, lost = false;
        void add(int b, bool v) {
            lost = lost || (bit >= 0 && (bit != b || value != v));
            bit = b, value = v;
        }
    };
    std::map<std::string, Known> known;
    for (const std::string& line : lines) {
        if (!definedLabel(line).empty()) continue;
        const std::optional<BitBranch> branch = bitBranch(line);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::size_t n = (i == 0 || !identChar(line[i - 1])) ? labelLength(line, i) : 0;
            if (!n) continue;
            Known& k = known[line.substr(i, n)];
            if (branch && !branch->polls && branch->label == line.substr(i, n)) k.add(branch->bit, branch->taken);
            else k.lost = true;
            i += n - 1;
        }
    }
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out.push_back(lines[k]);
        const std::string label = definedLabel(lines[k]);
        if (label.empty() || k == 0) continue;
        Known in = known[label];
        if (!endsFlow(trimmed(lines[k - 1]))) {
            const std::optional<BitBranch> before = bitBranch(lines[k - 1]);
            if (!before) continue;
            in.add(before->bit, !before->taken);
        }
        if (in.bit < 0 || in.lost) continue;
        out.push_back(format("    if (%sc.crbit(%d)) __builtin_unreachable();", in.value ? "!" : "", in.bit));
    }
    return out;
}

// The body's lines, lmw's and stmw's loops written out, the loads of call targets from table
// slots in their base and displacement form.
std::vector<std::string> bodyLines(const std::string& body) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t nl = body.find('\n', i);
        const std::size_t end = nl == std::string::npos ? body.size() : nl;
        lines.push_back(unrolledMultiple(body.substr(i, end - i)));
        i = end + 1;
    }
    slotLoads(lines);
    return lines;
}

// A guest call by name, unless its line already tests the callee's entry flags (the way to a
// leaf translated in place, leaf_calls.h): that one is the Part entry's call.
bool callByName(const Site& s, const std::string& line) {
    return s.kind == SiteKind::Call && !s.callee.starts_with("ctx.") &&
           line.rfind("g_fnEntry[", s.begin) == std::string::npos;
}

Line parsedLine(std::string text, const KeptByCall& keptBy = {}, const SummaryOf& fast = {}) {
    Line l;
    l.text = std::move(text);
    l.label = definedLabel(l.text);
    l.ends = endsFlow(trimmed(l.text));
    l.condition = firstCondition(l.text);
    l.sites = findSites(l.text);
    l.effects = effectsOf(l.text, 0, l.text.size(), l.condition);
    for (Site& s : l.sites) {
        if (s.kind != SiteKind::Call || s.callee.starts_with("ctx.")) continue;
        const std::string name = s.callee.substr(0, s.callee.find('('));
        if (keptBy) s.kept = keptBy(name);
        if (!fast || !callByName(s, l.text) || !(s.fast = fast(name))) continue;
        // What the callee does not change stays in the locals; its params are read and its
        // results written by the line.
        s.kept = minus(kAll, s.fast->changes);
        l.effects.uses |= s.fast->params;
        l.effects.writes |= s.fast->results;
        if (s.always) l.effects.kills |= s.fast->results;
    }
    return l;
}

// Whether the poll of a loop over lines [from, to] stays in its back edge: a call runs on the
// loop's way round, where the loop is mostly left after one round (a recursion's) and a poll on
// the way out would run on every call. A loop that holds floating-point registers polls before
// its branch too, since the poll of bdnz's back edge comes before the decrement
// (pollBeforeDecrement): clang keeps them in host registers and reloads them only on the
// service's way (host instructions: paired kernel 9.62G to 9.20G, vertex 5.51G to 5.23G,
// matrix 6.55G to 6.11G; a poll between the decrement and the branch cost paired 4%).
bool pollStaysInBackEdge(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k <= to; ++k)
        for (const Site& s : lines[k].sites)
            if (s.calls() && (s.always || s.fast)) return true;
    return false;
}

// The lines whose back edge closes the innermost loop around them (no back edge below them
// jumps to their target or between it and them, so falling through leaves that loop) and
// whose poll can go before the branch (pollStaysInBackEdge).
std::vector<bool> closingBackEdges(const std::vector<Line>& lines) {
    std::vector<bool> closing(lines.size());
    std::set<std::size_t> headsBelow;
    for (std::size_t k = lines.size(); k-- > 0;) {
        for (std::size_t t : lines[k].targets) {
            if (t > k) continue;
            const auto inner = headsBelow.lower_bound(t);
            closing[k] = (inner == headsBelow.end() || *inner > k) && !pollStaysInBackEdge(lines, t, k);
        }
        for (std::size_t t : lines[k].targets)
            if (t <= k) headsBelow.insert(t);
    }
    return closing;
}

// The condition fields that a compare in lines [from, to] sets: "c.cmps(F, ...)", "c.cmpu(F,
// ...)", "c.rc0(...)". A local field keeps such a compare's operands (LocalRegs::CrBank).
u32 comparedFields(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
    u32 fields = 0;
    for (std::size_t k = from; k <= to; ++k)
        eachAccess(lines[k].text, [&](const Access& a) {
            if (a.open != '(') return;
            if (a.member == "cmps" || a.member == "cmpu") fields |= bitOf(a.n, 8);
            if (a.member == "rc0") fields |= 1u;
        });
    return fields;
}

// The statements on the way of a goto to a label: before the goto, and those that go before
// its poll where one comes just before it.
struct GotoStatements {
    std::string label, statements, beforePoll;
};

// Statements on the ways between lines: per line, before each of its gotos to a label, and
// after it where it falls through into the next.
struct EdgeStatements {
    std::vector<std::vector<GotoStatements>> gotos;  // per line
    std::vector<std::string> after;
    explicit EdgeStatements(std::size_t n) : gotos(n), after(n) {}
    void beforeGoto(std::size_t k, const std::string& label, const std::string& statements, bool beforePoll = false) {
        if (statements.empty()) return;
        auto& at = gotos[k];
        auto same = std::find_if(at.begin(), at.end(), [&](const GotoStatements& g) { return g.label == label; });
        if (same == at.end()) same = at.insert(at.end(), GotoStatements{label, {}, {}});
        std::string& to = beforePoll ? same->beforePoll : same->statements;
        if (to.find(statements) == std::string::npos) to += (to.empty() ? "" : " ") + statements;
    }
    void afterLine(std::size_t k, const std::string& statements) {
        if (!statements.empty()) after[k] += (after[k].empty() ? "" : " ") + statements;
    }
};

// Each loop by its label line and its last line: the last line jumping back to the label.
std::map<std::size_t, std::size_t> loopsByHead(const std::vector<Line>& lines) {
    std::map<std::size_t, std::size_t> lastBack;
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (std::size_t t : lines[k].targets)
            if (t <= k) lastBack[t] = k;
    return lastBack;
}

std::string fieldStatements(u32 fields, const char* statement) {
    std::vector<std::string> out;
    for (u32 i = 0; i < 8; ++i)
        if (fields >> i & 1) out.push_back(format(statement, i));
    return joined(out, " ");
}

// The condition fields each line turns into booleans on leaving the innermost loop it is in
// (c.spreadCr): those a compare in the loop sets that are live where the way out goes, when
// another way from outside the loop joins it there. Kept as the compare's operands, such a
// field would meet the same field in another form at the join, and the form would become a
// flag of its own, which the loop sets on every round (the sort kernel's insertion loop);
// spread on the way out, the field has one form after the loop, and inside it none is needed.
void addLoopExitSpreads(const std::vector<Line>& lines, EdgeStatements& out) {
    const std::map<std::size_t, std::size_t> lastBack = loopsByHead(lines);
    std::vector<std::vector<std::size_t>> jumpsTo(lines.size());  // the lines with a goto to each line
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (std::size_t t : lines[k].targets) jumpsTo[t].push_back(k);
    for (const auto& [head, last] : lastBack) {
        // Only a loop that holds no other and that every other holds whole or leaves alone:
        // where loops overlap, a way out of one may go round another.
        const bool alone = std::all_of(lastBack.begin(), lastBack.end(), [&](const auto& other) {
            const auto& [otherHead, otherLast] = other;
            return otherHead == head || otherLast < head || otherHead > last || (otherHead < head && otherLast >= last);
        });
        const u32 compared = alone ? comparedFields(lines, head, last) : 0;
        if (!compared) continue;
        const auto inLoop = [&](std::size_t k) { return k >= head && k <= last; };
        // The fields live where a way out goes, if a goto from outside the loop joins it there.
        const auto spreadAt = [&](std::size_t t) {
            const bool join = std::any_of(jumpsTo[t].begin(), jumpsTo[t].end(), [&](std::size_t k) { return !inLoop(k); });
            return fieldStatements(join ? compared & lines[t].liveIn.crFields : 0u, "c.spreadCr(%u);");
        };
        for (std::size_t k = head; k <= last; ++k)
            for (const Site& s : lines[k].sites)
                if (s.kind == SiteKind::Goto && s.target != kNoLine && !inLoop(s.target))
                    out.beforeGoto(k, s.label, spreadAt(s.target));
        if (!lines[last].ends && last + 1 < lines.size()) out.afterLine(last, spreadAt(last + 1));
    }
}

// Per condition field, the kinds of the compares in lines [from, to] that set it: bit 0
// signed (cmps, rc0), bit 1 unsigned (cmpu).
std::array<u32, 8> compareKinds(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
    std::array<u32, 8> kinds{};
    for (std::size_t k = from; k <= to; ++k)
        eachAccess(lines[k].text, [&](const Access& a) {
            if (a.open != '(') return;
            const u32 kind = a.member == "cmpu" ? 2u : a.member == "cmps" || a.member == "rc0" ? 1u : 0u;
            const u32 fields = a.member == "rc0" ? 1u : kind ? bitOf(a.n, 8) : 0u;
            for (u32 i = 0; i < 8; ++i)
                if (fields >> i & 1) kinds[i] |= kind;
        });
    return kinds;
}

// The kind each line gives a condition field on entering a loop (c.crKind): a field live at
// the loop's label that the loop's compares set with one kind only, and compares of the other
// kind set elsewhere. Met at the label by a compare of the other kind from before the loop,
// the field's kind would be a flag the loop carries for the field (the virtual kernel's
// list walk, entered after a signed rc0 and closed by an unsigned compare); turned on the
// way in, it is the loop's own. A field held in the context at the label (holdFieldsInLoops)
// has no form in the locals there.
void addLoopEntryKinds(const std::vector<Line>& lines, const std::map<std::size_t, u32>& heldAt,
                       EdgeStatements& out) {
    const std::array<u32, 8> everywhere = compareKinds(lines, 0, lines.size() - 1);
    for (const auto& [head, last] : loopsByHead(lines)) {
        const std::array<u32, 8> inside = compareKinds(lines, head, last);
        const auto held = heldAt.find(head);
        const u32 live = lines[head].liveIn.crFields & ~(held == heldAt.end() ? 0u : held->second);
        std::string kinds;
        for (u32 i = 0; i < 8; ++i)
            if ((live >> i & 1) && (inside[i] == 1 || inside[i] == 2) && everywhere[i] == 3)
                kinds += format("%sc.crKind(%u, %s);", kinds.empty() ? "" : " ", i, inside[i] == 1 ? "true" : "false");
        if (kinds.empty()) continue;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (k >= head && k <= last) continue;
            for (const Site& s : lines[k].sites)
                if (s.kind == SiteKind::Goto && s.target == head) out.beforeGoto(k, s.label, kinds);
        }
        if (head > 0 && !lines[head - 1].ends) out.afterLine(head - 1, kinds);
    }
}

// Whether the text changes so: assigns it or moves XER.
bool changesSo(const std::string& text) {
    bool changes = false;
    eachAccess(text, [&](const Access& a) {
        if (a.member == "setXer" || (a.member == "so" && a.open != '(' && assignedAt(text, a.end))) changes = true;
    });
    return changes;
}

// The function's head with "c.fixSo();" after its entry where a compare reads so and nothing
// after the entry changes it: the compares' fields then keep no copy of it (LocalRegs::fixSo).
std::string withFixedSo(const std::string& head, const std::vector<Line>& lines, const std::string& rest) {
    if (!comparedFields(lines, 0, lines.size() - 1) || changesSo(rest)) return head;
    return head + "    c.fixSo();\n";
}

// The text with statements before each "goto L;": "c.spreadCr(7); goto L;" where the goto
// follows a statement or a brace, else (an if's, an else's, a case's) in a block of its own,
// "{ c.spreadCr(7); goto L; }". Those for before its poll go there, "{ c.storeCr(0); c.poll();
// goto L; }", where a poll stands alone just before the goto, else with the others.
std::string withEdgeStatements(std::string text, const std::vector<GotoStatements>& gotos) {
    static const std::string kPoll = "c.poll(); ";
    for (const GotoStatements& g : gotos) {
        const std::string jump = "goto " + g.label + ";";
        for (std::size_t at = text.find(jump); at != std::string::npos; at = text.find(jump, at)) {
            std::size_t from = at;  // where the text replaced starts
            std::string statements = g.statements, lead;
            if (!g.beforePoll.empty()) {
                const std::size_t poll = at >= kPoll.size() ? at - kPoll.size() : std::string::npos;
                const std::size_t beforePoll =
                    poll != std::string::npos && poll ? text.find_last_not_of(' ', poll - 1) : std::string::npos;
                if (poll != std::string::npos && text.compare(poll, kPoll.size(), kPoll) == 0 &&
                    beforePoll != std::string::npos && std::strchr(";{", text[beforePoll])) {
                    from = poll;
                    lead = g.beforePoll + " " + kPoll;
                } else {
                    statements = g.beforePoll + (statements.empty() ? "" : " " + statements);
                }
            }
            const std::size_t before = from ? text.find_last_not_of(' ', from - 1) : std::string::npos;
            const bool own = before == std::string::npos || std::strchr(";{}", text[before]);
            const std::string body = lead + (statements.empty() ? "" : statements + " ") + jump;
            const std::string replacement = own ? body : "{ " + body + " }";
            text.replace(from, at + jump.size() - from, replacement);
            at = from + replacement.size();
        }
    }
    return text;
}

// The line each goto jumps to.
void linkGotos(std::vector<Line>& lines) {
    std::map<std::string, std::size_t> labelLine;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (!lines[k].label.empty()) labelLine[lines[k].label] = k;
    for (Line& l : lines) {
        l.targets.clear();
        for (Site& s : l.sites) {
            if (s.kind != SiteKind::Goto) continue;
            const auto at = labelLine.find(s.label);
            if (at == labelLine.end()) continue;
            s.target = at->second;
            l.targets.push_back(at->second);
        }
    }
}

// The first and last lines of each loop with a call. A loop is the lines from a label to the
// last line jumping back to it; loops that overlap with neither holding the other are merged.
// A loop inside another stays one of its own when a call in it runs on every way round (not
// only a callee's slow way): its entry then writes back once for many rounds of its calls.
// In order of their first lines, each loop absorbs the open ones it reaches past, so the whole
// takes one sort.
std::vector<std::pair<std::size_t, std::size_t>> loopsWithCalls(const std::vector<Line>& lines) {
    std::map<std::size_t, std::size_t> lastBack;  // a loop's label line, its last line
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (std::size_t t : lines[k].targets)
            if (t <= k) lastBack[t] = k;
    std::vector<std::pair<std::size_t, std::size_t>> loops(lastBack.begin(), lastBack.end());
    const auto outerFirst = [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    };
    std::sort(loops.begin(), loops.end(), outerFirst);
    std::vector<std::pair<std::size_t, std::size_t>> done, open;
    for (auto loop : loops) {
        while (!open.empty() && open.back().second < loop.first) done.push_back(open.back()), open.pop_back();
        while (!open.empty() && open.back().second < loop.second) {
            loop.first = open.back().first;
            open.pop_back();
        }
        if (open.empty() || open.back() != loop) open.push_back(loop);
    }
    done.insert(done.end(), open.begin(), open.end());
    std::sort(done.begin(), done.end(), outerFirst);
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    std::optional<std::size_t> outerEnd;  // the last line of the outermost loop so far
    for (const auto& loop : done) {
        const bool inner = outerEnd && loop.first <= *outerEnd;
        if (!inner) outerEnd = loop.second;
        const auto qualifies = [&](const Site& s) { return s.calls() && (!inner || s.always); };
        bool calls = false;
        for (std::size_t k = loop.first; k <= loop.second && !calls; ++k)
            calls = std::any_of(lines[k].sites.begin(), lines[k].sites.end(), qualifies);
        if (calls) kept.push_back(loop);
    }
    return kept;
}

// Each line of `lines`, and after line k a line of its own where `after[k]` holds one.
void insertLines(std::vector<Line>& lines, std::vector<Line>& after) {
    std::vector<Line> out;
    out.reserve(lines.size() + 8);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out.push_back(std::move(lines[k]));
        if (!after[k].sites.empty()) out.push_back(std::move(after[k]));
    }
    lines = std::move(out);
    linkGotos(lines);
}

// A loop with a call is entered with nothing that differs from the context but what its calls
// take as arguments, when all of them go by internal entries: the gotos into it from outside it
// and the line before it write back what may differ. Otherwise the calls in the loop would write
// back, on every way round, what was written before it, and load it again after them to keep
// it; what they take as arguments they take in host registers.
void writeBackOnLoopEntry(std::vector<Line>& lines) {
    const auto loops = loopsWithCalls(lines);
    std::vector<Line> after(lines.size());
    for (const auto& [first, last] : loops) {
        // What the loop's calls take as arguments where all of them go by internal entries, which
        // take it in host registers: left as it is, only their unlikely ways write it back. But
        // for what the interrupt service reads, which a poll would write back on every round.
        Regs passed;
        bool internal = true;
        for (std::size_t k = first; k <= last; ++k)
            for (const Site& s : lines[k].sites)
                if (s.calls()) {
                    internal = internal && s.fast;
                    if (s.fast) passed |= s.fast->params;
                }
        passed = internal ? minus(passed, kServiceReads) : Regs{};
        if (first > 0 && !lines[first - 1].ends) {
            Site entry{SiteKind::Entry, 0, 0, true};
            entry.passed = passed;
            after[first - 1].sites.push_back(entry);
        }
        for (std::size_t k = 0; k < lines.size(); ++k)
            for (Site& s : lines[k].sites)
                if ((k < first || k > last) && s.kind == SiteKind::Goto && s.target != kNoLine && s.target >= first &&
                    s.target <= last) {
                    s.passed = s.entersLoop ? s.passed & passed : passed;  // a goto may enter several
                    s.entersLoop = true;
                }
    }
    insertLines(lines, after);
}

// What a loop with a call neither reads nor writes never differs from the context in it, since
// the loop is entered written back: its calls leave it in the context, and the ways out of the
// loop load what is read after them, so that a call in a loop loads only what the loop reads.
// After findReloads: the gotos leaving the loop load after their write-back, and a line after
// the loop's last loads for the way that falls through.
void loadUntouchedOnLoopExit(std::vector<Line>& lines, const Regs& locals) {
    const auto loops = loopsWithCalls(lines);
    std::vector<Line> after(lines.size());
    for (const auto& [first, last] : loops) {
        Regs touched;
        for (std::size_t k = first; k <= last; ++k) {
            touched |= lines[k].effects.uses | lines[k].effects.writes;
            for (const Site& s : lines[k].sites) touched |= s.writeBack;
        }
        const Regs untouched = minus(locals, touched);
        for (std::size_t k = first; k <= last; ++k)
            for (Site& s : lines[k].sites) {
                if (s.calls()) {
                    s.reload = minus(s.reload, untouched);
                    s.reloadAll = minus(s.reloadAll, untouched);
                }
                else if (s.kind == SiteKind::Goto && s.target != kNoLine && (s.target < first || s.target > last))
                    s.reload |= untouched & lines[s.target].liveIn;  // a goto may leave several loops
            }
        if (lines[last].ends || last + 1 == lines.size()) continue;
        Site exit{SiteKind::Exit, 0, 0, true};
        exit.reload = untouched & lines[last + 1].liveIn;
        after[last].sites.push_back(std::move(exit));
    }
    insertLines(lines, after);
}

// Whether the text of line l reads or changes condition field i.
bool touchesField(const Line& l, u32 i) {
    const Effects e = effectsOf(l.text, 0, l.text.size(), l.condition);
    return (((e.uses | e.writes).crFields) >> i & 1) != 0;
}

// Whether the first access of line l to condition field i writes the whole field whenever the
// line runs (a compare), with no site before it.
bool setsFieldFirst(const Line& l, u32 i) {
    bool first = true, sets = false;
    eachAccess(l.text, [&](const Access& a) {
        if (!first) return;
        const Effects e = effectsOf(l.text, a.begin, a.begin + 1, l.condition);
        if (!(((e.uses | e.writes).crFields) >> i & 1)) return;
        first = false;
        sets = (e.kills.crFields >> i & 1) && !(e.uses.crFields >> i & 1) &&
               std::none_of(l.sites.begin(), l.sites.end(), [&](const Site& s) { return s.begin < a.begin; });
    });
    return sets;
}

// A condition field held in the context through the lines of a loop with a call up to the
// first line that touches it, which sets it whole: lines [first, set) of the loop [first, last].
struct HeldField {
    std::size_t first, set, last;
    u32 field;
};

// Whether the context holds field i on every way into the loop's lines [first, set) and on
// every way through them, once its back edges into them store it: the loop is entered written
// back (from the line before it by an entry's write-back, by gotos that write back), those lines
// never touch the field, and calls leave its value in the context. No way from them may skip the
// line that sets it, into lines (set, last], which read the locals' value.
bool holdsInContext(const std::vector<Line>& lines, const HeldField& h) {
    if (h.first > 0 && !lines[h.first - 1].ends &&
        !std::any_of(lines[h.first - 1].sites.begin(), lines[h.first - 1].sites.end(),
                     [](const Site& s) { return s.kind == SiteKind::Entry; }))
        return false;
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (const Site& s : lines[k].sites) {
            if (s.kind != SiteKind::Goto) continue;
            const bool from = k >= h.first && k < h.set, outside = k < h.first || k > h.last;
            if ((from || outside) && s.target == kNoLine) return false;
            if (from && s.target > h.set && s.target <= h.last) return false;
            if (outside && s.target >= h.first && s.target < h.set && !s.entersLoop) return false;
        }
    return true;
}

// The condition fields held in the context through the lines of loops with a call before they
// set them (HeldField): a field live at such a loop's label that those lines never touch and
// that the first line touching it sets whole. There the context holds the field on every way
// (holdsInContext), so that its write-backs and the loads after calls go, and the loop carries
// no value of it in the locals: its back edges store it instead (c.storeCr, before their poll,
// where the compare's flags are at hand), and the ways out of those lines to a line that reads
// it load it (c.loadCr). Whether the field is held is known at every line from the text alone,
// so the module carries no flag for it.
// Only where the loop would carry the field in two forms and its calls are not on its likely
// ways: the loop's compares of the field are of one kind, a compare of the other kind sets it
// elsewhere, and no call in the loop is by an internal entry. The virtual kernel's dispatch
// loop, entered after a signed compare, closed by an unsigned one and calling only on its
// slow ways, carried the compare's operands and whether the field was one (host instructions:
// virtual 1.5373G to 1.4893G; with the store after the poll 1.6510G). A loop with compares of
// one kind carries the field in one form, and one with a call by an internal entry keeps it
// across the call, where the store is one more on every round (held in loops of one kind too:
// branchy 2.5425G to 3.3622G, calls 1.8822G to 2.0022G; in a loop with calls by internal
// entries: recursion 2.5337G to 2.5598G).
// A field held so in a loop and in one inside it is held in the outer one alone: a way out of
// the inner one's lines into the outer one's would load and store it, in an order that
// matters. Returns, per loop's label line, the fields held there.
std::map<std::size_t, u32> holdFieldsInLoops(std::vector<Line>& lines, u32 fields, EdgeStatements& edges) {
    const std::array<u32, 8> everywhere = compareKinds(lines, 0, lines.size() - 1);
    std::vector<HeldField> held;
    for (const auto& [first, last] : loopsWithCalls(lines)) {
        bool fastCalls = false;
        for (std::size_t k = first; k <= last && !fastCalls; ++k)
            fastCalls = std::any_of(lines[k].sites.begin(), lines[k].sites.end(), [](const Site& s) { return s.fast; });
        if (fastCalls) continue;
        const std::array<u32, 8> inside = compareKinds(lines, first, last);
        for (u32 i = 0; i < 8; ++i) {
            if (!(fields >> i & 1) || !(lines[first].liveIn.crFields >> i & 1)) continue;
            if ((inside[i] != 1 && inside[i] != 2) || everywhere[i] != 3) continue;
            std::size_t set = first;
            while (set <= last && !touchesField(lines[set], i)) ++set;
            const HeldField h{first, set, last, i};
            if (set <= last && setsFieldFirst(lines[set], i) && holdsInContext(lines, h)) held.push_back(h);
        }
    }
    // Loops with a call hold one another whole or not at all (loopsWithCalls).
    const auto inAnother = [&](const HeldField& a) {
        return std::any_of(held.begin(), held.end(), [&](const HeldField& b) {
            return &a != &b && a.field == b.field && b.first <= a.first && a.last <= b.last;
        });
    };
    std::vector<HeldField> outermost;
    std::copy_if(held.begin(), held.end(), std::back_inserter(outermost), [&](const HeldField& h) { return !inAnother(h); });
    std::map<std::size_t, u32> heldAt;
    for (const HeldField& h : outermost) {
        const u32 bit = 1u << h.field;
        heldAt[h.first] |= bit;
        for (std::size_t k = h.first; k < h.set; ++k)
            for (Site& s : lines[k].sites) {
                s.writeBack.crFields &= ~bit, s.writeBackAll.crFields &= ~bit;
                s.reload.crFields &= ~bit, s.reloadAll.crFields &= ~bit;
                if (s.kind == SiteKind::Goto && (s.target < h.first || s.target > h.last) &&
                    (lines[s.target].liveIn.crFields & bit))
                    edges.beforeGoto(k, s.label, format("c.loadCr(%u);", h.field));
            }
        for (std::size_t k = h.set; k <= h.last; ++k)
            for (const Site& s : lines[k].sites)
                if (s.kind == SiteKind::Goto && s.target >= h.first && s.target < h.set)
                    edges.beforeGoto(k, s.label, format("c.storeCr(%u);", h.field), true);
    }
    return heldAt;
}

}  // namespace

RegisterUse registerUse(const std::string& body) {
    RegisterUse use = kAll & Regs{0, 0, 0, 0, ~0u};
    for (const std::string& line : bodyLines(body)) {
        const Effects e = effectsOf(line, 0, line.size(), 0);
        use |= e.uses | e.kills | e.writes;
    }
    return use;
}

bool callsAnything(const std::string& body) {
    for (const std::string& line : bodyLines(body))
        for (const Site& s : findSites(line))
            if (s.calls()) return true;
    return false;
}

RegisterUse registersWritten(const std::string& body) {
    Regs written;
    for (const std::string& line : bodyLines(body)) written |= effectsOf(line, 0, line.size(), firstCondition(line)).writes;
    return written;
}

RegisterUse keptAcrossCall(const std::string& body) {
    if (callsAnything(body)) return {};
    return minus(kSavedRegisters, registersWritten(body));
}

bool callsOutside(const std::string& body) {
    for (const std::string& line : bodyLines(body))
        for (const Site& s : findSites(line))
            if (s.kind == SiteKind::PatchPoint || (s.kind == SiteKind::Call && s.callee.starts_with("ctx."))) return true;
    return false;
}

RegisterUse readOnEntry(const std::string& body, bool callsChangeAll) {
    std::vector<Line> lines;
    for (std::string& line : bodyLines(body)) lines.push_back(parsedLine(std::move(line)));
    if (lines.empty()) return {};
    if (!callsChangeAll)
        for (Line& l : lines)
            for (Site& s : l.sites) s.kept = kAll;
    linkGotos(lines);
    findLiveness(lines, registerUse(body));
    return lines.front().liveIn;
}

RegisterUse writtenOnEveryWay(const std::string& body) {
    std::vector<Line> lines;
    for (std::string& line : bodyLines(body)) lines.push_back(parsedLine(std::move(line)));
    if (lines.empty() || !lines.back().ends) lines.push_back(parsedLine("    return;"));
    linkGotos(lines);
    // A forward pass of what is written on every way into each line, repeated over the loops
    // until the sets settle (they only shrink); a way out of the known lines or sets that do not
    // settle soon give nothing.
    std::vector<std::optional<Regs>> in(lines.size());
    in[0] = Regs{};
    Regs atReturns = kAll;
    bool lost = false, changed = true;
    auto flow = [&](std::size_t to, const Regs& written) {
        const Regs joined = in[to] ? *in[to] & written : written;
        changed |= !in[to] || !(joined == *in[to]);
        in[to] = joined;
    };
    constexpr int kPasses = 8;
    for (int n = 0; n < kPasses && changed; ++n) {
        changed = false;
        atReturns = kAll;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (!in[k]) continue;
            const Line& l = lines[k];
            for (const Site& s : l.sites) {
                const Regs before = *in[k] | effectsOf(l.text, 0, s.begin, l.condition).kills;
                if (s.kind == SiteKind::Return) atReturns = atReturns & before;
                else if (s.kind == SiteKind::Goto && s.target == kNoLine) lost = true;
                else if (s.kind == SiteKind::Goto) flow(s.target, before);
            }
            if (!l.ends && k + 1 < lines.size()) flow(k + 1, *in[k] | l.effects.kills);
        }
    }
    return lost || changed ? Regs{} : atReturns;
}

namespace {

// Whether the text only computes with integer and condition registers: no access to memory,
// the context or the runtime, so that running it twice does what running it once does.
bool registersOnly(const std::string& text) {
    static const std::set<std::string> kMembers = {"r",     "cr",    "lr",   "ctr",      "ca",    "so",
                                                   "cmps",  "cmpu",  "rc0",  "crbit",    "setCrbit",
                                                   "rotl",  "addCarry", "sraw", "srw",   "slw",   "mulhw",
                                                   "mulhwu", "cntlzw"};
    static const std::set<std::string> kWords = {"if", "u32", "s32", "u16", "s16", "u8", "s8", "__builtin_unreachable"};
    if (text.find('{') != std::string::npos) return false;
    for (std::size_t i = 0; i < text.size();) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {  // a number, its letters with it ("0x1Fu")
            while (i < text.size() && identChar(text[i])) ++i;
            continue;
        }
        if (!identChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && identChar(text[j])) ++j;
        if (contextAt(text, i)) {
            std::size_t m = i + 2;
            while (m < text.size() && identChar(text[m])) ++m;
            if (!kMembers.count(text.substr(i + 2, m - i - 2))) return false;
            i = m;
            continue;
        }
        if (!kWords.count(text.substr(i, j - i))) return false;
        i = j;
    }
    return true;
}

// A comparedTargetCall's line, with what the function holds of the registers callees keep by
// convention (r1, r2, r13 to r31), of lr (a callee returns with the one its caller set) and of
// so, where the call may change them, compared after the call with what it held before: when
// one differs, the rest of the function runs in the copy on the context (`goOn`, entered
// after the call). A call that leaves the context whole
// (the dispatch's, or a Part entry's) is compared with the context, and the locals keep what
// they held (`onContext`, which the call then keeps): the ways that meet after the compare
// hold each register's one value from the start, which the compiler's analyses of loops see.
// After a call by an internal entry the loads stay, and the compiler takes the compared values
// for them on the way on.
std::string keptAfterCall(const std::string& line, const RegisterUse& named, const SummaryOf& fast,
                          const KeptByCall& keptBy, const std::string& goOn, Regs& onContext) {
    Regs changes = kAll;
    bool internal = false;
    if (const std::string call = trimmed(line); call != "c.call(c.ctr);") {
        const std::string name = call.substr(0, call.find('('));
        if (const CallSummary* callee = fast ? fast(name) : nullptr) changes = callee->changes, internal = true;
        else if (keptBy) changes = minus(kAll, keptBy(name));
    }
    const Regs compared = named & changes & Regs{kSavedRegisters.gprs, 0, 0, 0, kSo | kLr};
    std::vector<std::string> held, differs;
    auto compare = [&](const std::string& local, const std::string& copy) {  // "c.r[31]", "kept_r31"
        if (!internal) return differs.push_back("ctx" + local.substr(1) + " != " + local);
        held.push_back(copy + " = " + local);
        differs.push_back(local + " != " + copy);
    };
    for (u32 i = 0; i < 32; ++i)
        if (compared.gprs >> i & 1) compare(format("c.r[%u]", i), format("kept_r%u", i));
    if (compared.specials & kLr) compare("c.lr", "kept_lr");
    if (compared.specials & kSo) compare("c.so", "kept_so");
    if (differs.empty()) return line;
    const std::string test = " if (" + joined(differs, " || ") + ") [[unlikely]] { " + goOn + "; return; } }";
    if (!internal) {
        onContext = compared;
        return "    { " + trimmed(line) + test;
    }
    return "    { const u32 " + joined(held, ", ") + "; " + trimmed(line) + test;
}

// The internal entry's early return, when its body starts with one: lines [0, branch] run
// from the entry to a conditional return, or to a conditional goto whose label's lines
// [target, exit] alone lead to a return; all of them compute with registers only. The entry
// then takes that way itself and hands every other to the whole body in a function of its own
// (restName): the early return needs none of the host registers the rest saves and restores.
struct EarlyReturn {
    std::size_t branch, target = kNoLine, exit = kNoLine;
};

// A line that only computes with registers, without sites or labels.
bool plainLine(const Line& l) { return l.sites.empty() && l.label.empty() && registersOnly(l.text); }

// A line whose one site, a return or goto, ends it after a test of registers only.
bool endsInSite(const Line& l, SiteKind kind, bool always) {
    if (l.sites.size() != 1 || !l.label.empty()) return false;
    const Site& s = l.sites.front();
    return s.kind == kind && s.always == always && s.end == l.text.size() && registersOnly(l.text.substr(0, s.begin));
}

std::optional<EarlyReturn> earlyReturn(const std::vector<Line>& lines) {
    std::size_t k = 0;
    while (k < lines.size() && plainLine(lines[k])) ++k;
    if (k == lines.size()) return std::nullopt;
    if (endsInSite(lines[k], SiteKind::Return, false)) return EarlyReturn{k};
    if (!endsInSite(lines[k], SiteKind::Goto, false)) return std::nullopt;
    const Site& go = lines[k].sites.front();
    const std::size_t t = go.target;
    if (t == kNoLine || t <= k + 1 || !lines[t - 1].ends || !(go.writeBack == Regs{}) || !(go.reload == Regs{}))
        return std::nullopt;
    for (const Line& l : lines)
        for (const Site& s : l.sites)
            if (s.kind == SiteKind::Goto && s.target == t && &s != &go) return std::nullopt;
    if (lines[t].sites.size() || trimmed(lines[t].text) != lines[t].label + ":;") return std::nullopt;
    std::size_t r = t + 1;
    while (r < lines.size() && plainLine(lines[r])) ++r;
    if (r == lines.size() || !endsInSite(lines[r], SiteKind::Return, true)) return std::nullopt;
    return EarlyReturn{k, t, r};
}

// Members whose runtime functions could change what translated code sees (special registers,
// quantised accesses, the time base): a run of leaf calls that shares one flag test ends there.
bool runtimeMember(const std::string& line) {
    static const std::set<std::string> kMembers = {"mfspr", "mtspr", "psqLoad", "psqStore", "timebaseLo", "timebaseHi"};
    bool found = false;
    eachAccess(line, [&](const Access& a) { found |= kMembers.count(a.member) != 0; });
    return found;
}

// The leaf calls whose entry-flag test an earlier leaf call's test stands for: every way to
// such a call passes that test and, since it, no call, patch point, poll, runtime service or
// runtime function. Only another thread can set an entry flag there, and the setters give no
// order against guest code but through those (game.cpp, overrides.cpp): a flag set in between
// could as well have been set just after the call's own test. The standing test reads the
// flags of every call it stands for; its unlikely way enters the copy on the context at its
// own call, where each call tests its own flag again. `tests` holds the lines of the leaf
// calls' tests; the result maps each of them to the line of the test that stands for it
// (itself for one that stands for its own), or is empty when the ways do not settle.
// The tests of the compared ways of one call through a pointer stand as one, by the line of
// the compare (`groupOf`), with the test after its dispatch's call: the ways meet after the
// call, and on each of them that one test was read.
std::map<std::size_t, std::size_t> standingLeafTests(const std::vector<Line>& lines, const std::set<std::size_t>& tests,
                                                     const std::map<std::size_t, std::size_t>& groupOf) {
    constexpr std::size_t kNone = kNoLine;  // no test stands for the calls there
    std::vector<std::optional<std::size_t>> in(lines.size());
    std::map<std::size_t, std::size_t> standing;
    bool changed = true;
    auto flow = [&](std::size_t to, std::size_t test) {
        const std::size_t joined = !in[to] || *in[to] == test ? test : kNone;
        changed |= in[to] != joined;
        in[to] = joined;
    };
    in[0] = kNone;
    constexpr int kPasses = 8;
    for (int n = 0; n < kPasses && changed; ++n) {
        changed = false;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (!in[k]) continue;
            const Line& l = lines[k];
            std::size_t test = *in[k];
            if (tests.count(k)) {
                // Its unlikely way returns: the line goes on only on the common way.
                if (test == kNone) test = groupOf.count(k) ? groupOf.at(k) : k;
                standing[k] = test;
            } else {
                if (runtimeMember(l.text)) test = kNone;
                for (const Site& s : l.sites) {
                    if (s.kind == SiteKind::Goto && s.target == kNoLine) return {};
                    if (s.kind == SiteKind::Goto) flow(s.target, test);
                    else if (s.kind != SiteKind::Return) test = kNone;
                }
            }
            if (!l.ends && k + 1 < lines.size()) flow(k + 1, test);
        }
    }
    if (changed) return {};
    return standing;
}

// The test of the entry flags of the slots: one read of each eight slots from the lowest left
// (leafEntriesFlagged), one byte where a slot stands alone.
std::string entryFlagsTest(const std::set<u32>& slots) {
    std::vector<std::string> reads;
    for (auto it = slots.begin(); it != slots.end();) {
        const u32 first = *it;
        unsigned long long mask = 0;
        for (; it != slots.end() && *it - first < 8; ++it) mask |= 0xFFull << 8 * (*it - first);
        reads.push_back(mask == 0xFF ? format("leafEntryFlagged(%u)", first)
                                     : format("leafEntriesFlagged(%u, 0x%llXull)", first, mask));
    }
    return joined(reads, " || ");
}

// The leaf calls' flag tests, found as the lines are read (shareLeafTests).
struct LeafTests {
    std::map<std::size_t, u32> slotOf;  // the lines of leaf calls' flag tests, their slots
    // A call through a pointer that compares its target: the tests of the ways that place a leaf
    // and an empty line after the dispatch's call, where a test can go, by the compare's line.
    std::map<std::size_t, std::size_t> groupOf;
    std::map<std::size_t, std::string> afterDispatch;  // such an empty line, the way into the copy there
};

// A test's line with the test of the slots' flags for its own.
Line withFlagsTest(const std::string& text, const std::set<u32>& slots, const KeptByCall& keptBy, const SummaryOf& fast) {
    const std::size_t open = text.find("if (") + 4, close = text.find(") [[unlikely]]");
    return parsedLine(text.substr(0, open) + entryFlagsTest(slots) + text.substr(close), keptBy, fast);
}

// Leaf calls share entry-flag tests (standingLeafTests): a standing test reads the flags of the
// calls it stands for, and their own tests go. An empty asm statement takes the place of each,
// so that guest stores on its two sides stay apart as the test kept them. The compared ways of
// a call through a pointer that stand for a later call's test each read the flags of all of
// them and of what they stand for, one test, which the compiler then makes once before the
// compare; the dispatch's way reads them after its call. Ways that stand for nothing later
// keep their own tests.
void shareLeafTests(std::vector<Line>& lines, const LeafTests& found, const KeptByCall& keptBy, const SummaryOf& fast) {
    std::set<std::size_t> tests;
    for (const auto& [line, slot] : found.slotOf) tests.insert(line);
    for (const auto& [line, goOn] : found.afterDispatch) tests.insert(line);
    linkGotos(lines);
    std::map<std::size_t, std::set<u32>> read;  // a standing test's line or compare's, the slots it reads
    std::map<std::size_t, std::vector<std::size_t>> ways;  // a compare's line, its tests that stand as one
    std::set<std::size_t> standsForLater;  // compares' lines whose tests stand for a later one
    for (const auto& [line, test] : standingLeafTests(lines, tests, found.groupOf)) {
        const auto slot = found.slotOf.find(line);
        if (slot != found.slotOf.end()) read[test].insert(slot->second);
        if (const auto group = found.groupOf.find(line); group != found.groupOf.end() && group->second == test) {
            ways[test].push_back(line);
        } else if (line != test) {
            lines[line] = parsedLine("    __asm__(\"\");");
            standsForLater.insert(test);
        }
    }
    for (const auto& [test, slots] : read) {
        if (const auto group = ways.find(test); group != ways.end()) {
            if (!standsForLater.count(test)) continue;
            for (std::size_t line : group->second) {
                const auto after = found.afterDispatch.find(line);
                lines[line] = after == found.afterDispatch.end()
                                  ? withFlagsTest(lines[line].text, slots, keptBy, fast)
                                  : parsedLine("    if (" + entryFlagsTest(slots) + ") [[unlikely]] { " + after->second +
                                                   "; return; }",
                                               keptBy, fast);
            }
        } else if (slots.size() >= 2) {
            lines[test] = withFlagsTest(lines[test].text, slots, keptBy, fast);
        }
    }
}

}  // namespace

std::string localizeRegisters(const std::string& body, const KeptByCall& keptBy, const SummaryOf& fast,
                              const CallSummary* own, const std::string& contextCopy, std::string* early,
                              OwnCalls* ownCalls) {
    std::vector<Line> lines;
    std::set<std::string> leftLabels;  // where the unlikely ways of leaf calls went on
    LeafTests leafTests;
    std::size_t compare = kNoLine;  // the line of the last compare of a call's targets
    u32 leafCalls = 0;
    std::string before;
    const RegisterUse named = registerUse(body);
    std::vector<std::string> words = bodyLines(body);
    if (words.size() <= kKnownBitsLines) words = withKnownBits(std::move(words));
    // A function that tests its stack pointer keeps its stores apart (keptApart).
    const bool stackTested = !contextCopy.empty() && std::any_of(words.begin(), words.end(), makesFrame);
    for (std::string& line : words) {
        const std::string raw = line;
        Regs onContext;  // what a compared target's call keeps in the locals
        std::string afterDispatch;  // the way into the copy after the dispatch's call of such a call
        if (line.starts_with(kComparedTargets)) compare = lines.size();
        // The unlikely way of a leaf call goes on in the copy on the context and returns; its
        // test reads the flags at the call (leafEntryFlagged), unless an earlier call's test
        // stands for it (shareLeafTests).
        if (const std::optional<u32> next = contextCopy.empty() ? std::nullopt : leafCallReturn(line)) {
            leftLabels.insert(format("L_%08X", *next));
            const std::size_t slot = line.find('[') + 1;
            const std::string number = line.substr(slot, line.find(']') - slot);
            leafTests.slotOf[lines.size()] = static_cast<u32>(std::stoul(number));
            if (compare != kNoLine && placedTargetLabel(before)) leafTests.groupOf[lines.size()] = compare;
            line = "    if (leafEntryFlagged(" + number + ")) [[unlikely]] " +
                   format("{ %s(c, %uu); return; }", contextCopy.c_str(), leafCalls++);
        } else if (!contextCopy.empty() && makesFrame(line)) {
            lines.push_back(parsedLine(format("    if (!c.stackIsPlain(c.r[1])) [[unlikely]] { %s(c, %uu); return; }",
                                              contextCopy.c_str(), leafCalls++)));
        } else if (!contextCopy.empty() && comparedTargetCall(before, line)) {
            const std::string goOn = format("%s(c, %uu)", contextCopy.c_str(), leafCalls++);
            if (dispatchFallback(before, line)) afterDispatch = goOn;
            line = keptAfterCall(line, named, fast, keptBy, goOn, onContext);
        }
        before = raw;
        lines.push_back(parsedLine(stackTested ? keptApart(std::move(line), false) : std::move(line), keptBy, fast));
        // The line's first call is the compared one; the copy's call after it returns.
        for (Site& s : lines.back().sites)
            if (s.calls()) {
                s.kept |= onContext;
                break;
            }
        if (!afterDispatch.empty()) {
            leafTests.groupOf[lines.size()] = compare;
            leafTests.afterDispatch[lines.size()] = afterDispatch;
            lines.push_back(parsedLine(""));
        }
    }
    // A body that runs off its end returns there.
    if (lines.empty() || !lines.back().ends) lines.push_back(parsedLine("    return;"));
    shareLeafTests(lines, leafTests, keptBy, fast);
    // The locals: the registers the body names, the params and results of its calls by internal
    // entries and its own.
    RegisterUse locals = registerUse(body);
    if (own) locals |= own->params | own->results;
    for (const Line& l : lines)
        for (const Site& s : l.sites)
            if (s.fast) locals |= s.fast->params | s.fast->results | s.fast->restored;
    const Regs ownResults = own ? own->results : Regs{};
    // The copy for own calls leaves what it leaves unwritten out of its returns' write-backs,
    // and its callers read nothing of it there.
    const Regs unwritten = own && ownCalls && ownCalls->copy ? ownCalls->unwritten : Regs{};
    const Regs returnReads = minus(kAll, unwritten);
    linkGotos(lines);
    writeBackOnLoopEntry(lines);
    findWriteBacks(lines, own ? own->params : Regs{},
                   own ? own->results | own->restored | own->untouchedParams | unwritten : Regs{});
    findLiveness(lines, locals, ownResults);
    for (Line& l : lines) findReloads(l, lines, locals, ownResults);
    if (dropDeadWriteBacks(lines, returnReads)) {
        findLiveness(lines, locals, ownResults);
        for (Line& l : lines) findReloads(l, lines, locals, ownResults);
    }
    loadUntouchedOnLoopExit(lines, locals);
    if (own && ownCalls) {
        chooseOwnCalls(lines, *own, *ownCalls, returnReads, ownCalls->readAfter);
        for (const Line& l : lines)
            for (const Site& s : l.sites)
                if (s.kind == SiteKind::Return) ownCalls->leftAtReturns |= s.writeBackAll & unwritten;
    }

    std::string out = format("    LocalRegs c(ctx, 0x%02Xu);\n", locals.crFields);
    std::vector<std::string> entry;
    if (own)
        for (const EntryParam& p : paramList(own->params)) entry.push_back("c." + p.field + " = " + p.name);
    entry = entry + moves(own ? minus(lines.front().liveIn, own->params) : lines.front().liveIn, false);
    if (!entry.empty()) out += "    " + joined(entry, ", ") + ";\n";
    const std::string head = out;
    // A label that only the unlikely ways of leaf calls went to goes.
    std::vector<bool> targeted(lines.size());
    for (const Line& l : lines)
        for (std::size_t t : l.targets) targeted[t] = true;
    const std::vector<bool> closing = closingBackEdges(lines);
    EdgeStatements edges(lines.size());
    addLoopExitSpreads(lines, edges);
    const std::map<std::size_t, u32> heldAt = holdFieldsInLoops(lines, locals.crFields, edges);
    addLoopEntryKinds(lines, heldAt, edges);
    auto addLines = [&](std::string& to, std::size_t from, std::size_t end) {
        for (std::size_t k = from; k < end; ++k) {
            if (!targeted[k] && leftLabels.count(lines[k].label)) continue;
            std::string text = closing[k] ? pollBeforeBackEdge(rewriteLine(lines[k], own)) : rewriteLine(lines[k], own);
            if (closing[k]) pollBeforeDecrement(to, text);
            text = withEdgeStatements(text, edges.gotos[k]);
            if (!text.empty()) to += text + "\n";
            if (!edges.after[k].empty()) to += "    " + edges.after[k] + "\n";
        }
    };
    EarlyReturn way{kNoLine};  // branch kNoLine: the internal entry takes no early return itself
    if (early && own)
        if (const std::optional<EarlyReturn> found = earlyReturn(lines)) way = *found;
    out.reserve(out.size() + body.size() + body.size() / 2);
    if (way.branch != kNoLine) {
        // The whole body runs only where the entry's test did not take the early return: the
        // same test of the same registers, so the compiler may take it as not taken.
        addLines(out, 0, way.branch);
        const Line& branch = lines[way.branch];
        out += rewriteText(branch.text.substr(0, branch.sites.front().begin)) + "__builtin_unreachable();\n";
        addLines(out, way.branch + 1, lines.size());
    } else {
        addLines(out, 0, lines.size());
    }
    const std::string fixedHead = withFixedSo(head, lines, out.substr(head.size()));
    out.replace(0, head.size(), fixedHead);
    if (early && own) {
        early->clear();
        if (way.branch != kNoLine) {
            *early = fixedHead;
            addLines(*early, 0, way.branch + 1);
            const bool copy = ownCalls && ownCalls->copy;
            std::string call = restName(copy ? ownCallsName(own->name) : internalName(own->name)) + "(ctx";
            for (const EntryParam& p : paramList(own->params)) call += ", " + p.name;
            *early += "    return " + call + ");\n";
            if (way.target != kNoLine) addLines(*early, way.target, way.exit + 1);
        }
    }
    return out;
}

std::vector<EntryParam> paramList(const RegisterUse& params) {
    std::vector<EntryParam> out;
    for (u32 i = 0; i < 32; ++i)
        if (params.gprs >> i & 1) out.push_back({"u32", format("r%u", i), format("r[%u]", i)});
    for (u32 i = 0; i < 32; ++i)
        if (params.fprs >> i & 1) out.push_back({"double", format("f%u", i), format("f[%u]", i)});
    for (u32 i = 0; i < 32; ++i)
        if (params.ps1 >> i & 1) out.push_back({"double", format("ps1_%u", i), format("ps1[%u]", i)});
    static const char* const kSpecials[] = {"lr", "ctr", "ca", "so"};
    for (u32 i = 0; i < 4; ++i)
        if (params.specials >> i & 1) out.push_back({"u32", kSpecials[i], kSpecials[i]});
    return out;
}

std::string resultType(const RegisterUse& results) {
    if (results == Regs{}) return "void";
    std::string name = "Out";
    for (u32 i = 0; i < 32; ++i)
        if (results.gprs >> i & 1) name += format("_r%u", i);
    for (u32 i = 0; i < 32; ++i)
        if (results.fprs >> i & 1) name += format("_f%u", i);
    return name;
}

std::string internalName(const std::string& functionName) { return functionName + "_in"; }

std::string restName(const std::string& entryName) { return entryName + "_rest"; }

std::string ownCallsName(const std::string& functionName) { return internalName(functionName) + "_own"; }

RegisterUse ownCallsUnwritten(const std::string& body, const KeptByCall& keptBy, const SummaryOf& fast,
                              const CallSummary& own, const std::string& contextCopy) {
    if (body.find(own.name + "(c)") == std::string::npos) return {};
    // What a caller need not find in the context after a call: the registers a function need
    // not keep, but for its results and lr, which the caller sets.
    Regs unwritten = minus(kAll, kSavedRegisters | own.results | Regs{0, 0, 0, 0, kLr});
    // The internal entry's own calls enter the copy; what the context may be read for after
    // them does not depend on the copy.
    OwnCalls entry{unwritten, false};
    localizeRegisters(body, keptBy, fast, &own, contextCopy, nullptr, &entry);
    unwritten = minus(unwritten, entry.readAfter);
    constexpr int kRounds = 4;
    for (int n = 0; n < kRounds && !(unwritten == Regs{}); ++n) {
        OwnCalls copy{unwritten, true};
        localizeRegisters(body, keptBy, fast, &own, contextCopy, nullptr, &copy);
        const Regs settled = minus(unwritten, copy.readAfter);
        // What no return leaves unwritten is written back wherever it differs from the context
        // anyway; each register's reads flow apart from the others', so what remains still holds.
        if (settled == unwritten) return copy.leftAtReturns;
        unwritten = settled;
    }
    return {};
}

}  // namespace zprrc
