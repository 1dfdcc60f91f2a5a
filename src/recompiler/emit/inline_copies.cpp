#include "recompiler/emit/inline_copies.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"
#include "recompiler/emit/emitter.h"
#include "recompiler/emit/leaf_calls.h"

namespace zprrc {

namespace {

// The end of a function name "f_XXXXXXXX" or "m<id>_XXXXXXXX" at text[i], or npos.
std::size_t nameEnd(const std::string& text, std::size_t i) {
    std::size_t j = i + 1;
    if (text[i] == 'f') {
        if (j >= text.size() || text[j] != '_') return std::string::npos;
    } else {
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j == i + 1 || j >= text.size() || text[j] != '_') return std::string::npos;
    }
    ++j;
    for (std::size_t k = j; k < j + 8; ++k)
        if (k >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[k]))) return std::string::npos;
    return j + 8;
}

// Calls f(begin, end) for every function name of the text that stands alone, not as part of a
// longer word, a member or a qualified name; end is just past its eight digits, so the name of
// a body "f_X_orig" is found as "f_X".
template <class Fn>
void eachName(const std::string& text, Fn&& f) {
    for (std::size_t i = text.find_first_of("fm"); i != std::string::npos; i = text.find_first_of("fm", i + 1)) {
        if (i > 0 && (identChar(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == ':')) continue;
        const std::size_t end = nameEnd(text, i);
        if (end != std::string::npos) f(i, end);
    }
}

// The functions a text calls, once per call: a name called on the context ("(c)", or "(ctx)"
// under register locals). Heads and declarations take "(Ctx& ", so they are no calls.
// A function's copy on the context (leaf_calls.h) repeats its calls; they are not counted.
std::vector<std::string> calledNames(const std::string& whole) {
    const std::string text = whole.substr(0, whole.find(kContextCopyMark));
    std::vector<std::string> out;
    eachName(text, [&](std::size_t begin, std::size_t end) {
        if (text.compare(end, 3, "(c)") == 0 || text.compare(end, 5, "(ctx)") == 0)
            out.push_back(text.substr(begin, end - begin));
    });
    return out;
}

// A function text whose heads (the lines that start with "void ", or an internal entry's
// result type) ask for inlining.
std::string markedForInlining(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t nl = text.find('\n', i);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (text.compare(i, 5, "void ") == 0 || text.compare(i, 4, "Out_") == 0) out += "ZPRX_INLINE ";
        out.append(text, i, end - i);
        i = end;
    }
    return out;
}

// The prefix of a copy's names. A copy has names of its own: a call by the function's own name
// would also find, by its argument's type, the function that the other file defines.
const char kCopyPrefix[] = "inline_";

// The text with the names of the copied functions ("f_X", "f_X_orig", standing alone) made the
// copies' names. A name written in full ("rt::f_X_orig") stays the function's own.
std::string namingCopies(const std::string& text, const std::set<std::string>& copies) {
    std::string out;
    std::size_t from = 0;
    eachName(text, [&](std::size_t begin, std::size_t end) {
        const std::size_t wordEnd = text.compare(end, 5, "_orig") == 0 ? end + 5 : text.compare(end, 3, "_in") == 0 ? end + 3 : end;
        if ((wordEnd < text.size() && identChar(text[wordEnd])) || !copies.count(text.substr(begin, end - begin)))
            return;
        out.append(text, from, begin - from);
        out += kCopyPrefix;
        from = begin;
    });
    return out.append(text, from, std::string::npos);
}

}  // namespace

bool branchesBack(const Module& module, const Function& function) {
    const u32 start = codeStart(function);
    for (u64 pc = start; pc < function.end; pc += 4) {
        const u32 a = static_cast<u32>(pc), word = module.read32(a), op = ppc::opcode(word);
        if ((op != 16 && op != 18) || ppc::lk(word)) continue;
        const BranchTarget t = op == 18 ? branchTarget(module, a, word) : condBranchTarget(module, a, word);
        if (t.module == module.id && t.addr >= start && t.addr <= a) return true;
    }
    return false;
}

// Sizes by a walk of the calls in depth, with a stack of its own (call chains can be long):
// a function's size is its words plus the sizes of the small functions it calls, counted up
// to kMaxWords + 1, which stands for "not small". A call back into a function whose size is
// being found is recursion: the caller is not small.
InlineCopies::InlineCopies(const std::vector<const GeneratedFunction*>& functions) {
    constexpr u64 kOver = kMaxWords + 1;
    for (const GeneratedFunction* f : functions) {
        byName_[f->name] = f;
        calls_[f->name] = calledNames(f->text);
    }

    struct Frame {
        const GeneratedFunction* function;
        const std::vector<std::string>& calls;
        std::size_t next;
        u64 size;
    };
    std::map<std::string, u64> size;
    std::set<std::string> active;
    std::vector<Frame> stack;
    // Starts the walk of a function; one that is not small by its own code is settled at once.
    auto enter = [&](const GeneratedFunction* f) {
        if (f->loops || f->words > kMaxWords) {
            size[f->name] = kOver;
            return;
        }
        active.insert(f->name);
        stack.push_back({f, calls_.at(f->name), 0, f->words});
    };
    auto add = [&](Frame& caller, u64 calleeSize) {
        if (calleeSize <= kMaxWords) caller.size = std::min(caller.size + calleeSize, kOver);
    };
    for (const GeneratedFunction* root : functions) {
        if (size.count(root->name)) continue;
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.size > kMaxWords || top.next == top.calls.size()) {
                const u64 settled = std::min(top.size, kOver);
                size[top.function->name] = settled;
                active.erase(top.function->name);
                stack.pop_back();
                if (!stack.empty()) add(stack.back(), settled);
                continue;
            }
            const std::string& callee = top.calls[top.next++];
            if (const auto known = size.find(callee); known != size.end()) {
                add(top, known->second);
            } else if (active.count(callee)) {
                top.size = kOver;
            } else if (const auto f = byName_.find(callee); f != byName_.end()) {
                enter(f->second);
            }
        }
    }
    for (const auto& [name, s] : size)
        if (s <= kMaxWords && !byName_.at(name)->inCallers) small_.insert(name);
}

bool InlineCopies::small(const std::string& name) const { return small_.count(name) != 0; }

std::string InlineCopies::fileBody(const std::vector<const GeneratedFunction*>& own) const {
    std::set<std::string> ownNames;
    for (const GeneratedFunction* f : own) ownNames.insert(f->name);
    // The small functions of other files that the file's functions call, and those that these
    // call in turn.
    std::set<std::string> copies;
    std::vector<const GeneratedFunction*> work(own.begin(), own.end());
    while (!work.empty()) {
        const GeneratedFunction* f = work.back();
        work.pop_back();
        const auto calls = calls_.find(f->name);  // none known when nothing is inlined
        if (calls == calls_.end()) continue;
        for (const std::string& name : calls->second)
            if (small(name) && !ownNames.count(name) && copies.insert(name).second) work.push_back(byName_.at(name));
    }

    std::string out;
    if (!copies.empty()) {
        out += "// Copies of the small functions of other files that this file calls, for the compiler to\n"
               "// inline; their own files define them for every other use.\n"
               "namespace {\n";
        for (const std::string& name : copies) {
            out += "void " + name + "(Ctx& c);\n";
            if (byName_.at(name)->hooked) out += "void " + name + "_orig(Ctx& c);\n";
            if (const std::string& head = byName_.at(name)->internalHead; !head.empty()) out += head + ";\n";
        }
        for (const std::string& name : copies) out += markedForInlining(byName_.at(name)->text);
        out += "}  // namespace\n";
    }
    for (const GeneratedFunction* f : own) out += small(f->name) ? markedForInlining(f->text) : f->text;
    return copies.empty() ? out : namingCopies(out, copies);
}

}  // namespace zprrc
