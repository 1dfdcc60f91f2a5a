// The interpreter's loop, its dispatch by primary opcode, instruction fetch and the
// patch-hook words.
#include <array>
#include <utility>

#include "ppc/fields.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/families.h"

namespace rt {

namespace {

thread_local const InterpRange* t_range = nullptr;

// Makes a range the thread's current one and puts the previous one back on every exit,
// including a guest thread's exit unwinding through the interpreter.
class CurrentRange {
public:
    explicit CurrentRange(const InterpRange* range) : saved_(t_range) { t_range = range; }
    ~CurrentRange() { t_range = saved_; }
    CurrentRange(const CurrentRange&) = delete;
    CurrentRange& operator=(const CurrentRange&) = delete;

private:
    const InterpRange* saved_;
};

constexpr u32 kHookOpcode = 1;
constexpr u32 kHookIndexMask = kMaxPatchHooks - 1;

// A patch-hook word: the hook decides the next pc, or has the word in guest memory run.
u32 execHookWord(Ctx& c, u32 pc, u32 word, const InterpRange& range) {
    const PatchHook* hook = patchHook(word & kHookIndexMask);
    if (!hook) fatal("patch-hook word %08X at %08X: no such hook", word, pc);
    const u32 next = (*hook)(c, pc);
    if (next == kHookRunOriginal) return interpExec(c, pc, rd32(pc), range);
    return next;
}

// The look-up of the patches is skipped while there are none.
[[gnu::always_inline]] inline u32 fetch(u32 a) {
    u32 word;
    if (g_codePatchCount.load(std::memory_order_relaxed) && codePatchAt(a, word)) [[unlikely]] return word;
    return rd32(a);
}

// The dispatch by primary opcode.
[[gnu::always_inline]] inline u32 execPrimary(Ctx& c, u32 pc, u32 word, const InterpRange& range) {
    switch (ppc::opcode(word)) {
        case kHookOpcode: return execHookWord(c, pc, word, range);
        case 3: interp::execTrap(c, pc, ppc::rD(word), c.r[ppc::rA(word)], ppc::simm(word)); break;  // twi
        case 4: interpOp4(c, pc, word); break;
        case 7: case 8: case 10: case 11: case 12: case 13: case 14: case 15:
        case 24: case 25: case 26: case 27: case 28: case 29: interp::execIntegerImm(c, pc, word); break;
        case 16: case 18: return interp::execBranch(c, pc, word, range);
        case 17: c.syscall(); break;
        case 19:
            if (ppc::xo10(word) == 16 || ppc::xo10(word) == 528) return interp::execBranch(c, pc, word, range);
            interp::execCrForm(c, pc, word);
            break;
        case 20: case 21: case 23: interp::execRotate(c, word); break;
        case 31: interp::execOp31(c, pc, word); break;
        case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43:
        case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
            interp::execLoadStore(c, word);
            break;
        case 56: case 57: case 60: case 61: interp::execQuantized(c, word); break;
        case 59: interpOp59(c, pc, word); break;
        case 63: interpOp63(c, pc, word); break;
        default: c.unimplemented(pc, word);
    }
    return pc + 4;
}

// Each word is run by one handler, picked by its primary opcode and, for opcode 31, its
// extended code: each handler is the dispatch above compiled for the codes it stands for,
// so one indirect call replaces the switches.
using Handler = u32 (*)(Ctx&, u32, u32, const InterpRange&);
constexpr u32 kOp31Keys = 64;   // opcode 31 words take keys 64 + their 10-bit code
constexpr u32 kKeys = kOp31Keys + 1024;

template <u32 Op>
u32 primaryHandler(Ctx& c, u32 pc, u32 word, const InterpRange& range) {
    if (ppc::opcode(word) != Op) __builtin_unreachable();
    return execPrimary(c, pc, word, range);
}

template <u32 Xo>
u32 op31Handler(Ctx& c, u32 pc, u32 word, const InterpRange&) {
    if (ppc::opcode(word) != 31 || ppc::xo10(word) != Xo) __builtin_unreachable();
    interp::execOp31(c, pc, word);
    return pc + 4;
}

// Any other opcode-31 word: the whole switch, which refuses it.
u32 op31Generic(Ctx& c, u32 pc, u32 word, const InterpRange&) {
    interp::execOp31(c, pc, word);
    return pc + 4;
}

template <u32... Op, size_t... I>
constexpr std::array<Handler, kKeys> handlers(std::integer_sequence<u32, Op...>, std::index_sequence<I...>) {
    std::array<Handler, kKeys> table{&primaryHandler<Op>...};
    for (u32 k = kOp31Keys; k < kKeys; ++k) table[k] = &op31Generic;
    ((table[kOp31Keys + interp::kOp31Codes[I]] = &op31Handler<interp::kOp31Codes[I]>), ...);
    return table;
}
constexpr std::array<Handler, kKeys> kHandlers =
    handlers(std::make_integer_sequence<u32, 64>{}, std::make_index_sequence<std::size(interp::kOp31Codes)>{});

[[gnu::always_inline]] inline u32 execWord(Ctx& c, u32 pc, u32 word, const InterpRange& range) {
    const u32 key = ppc::opcode(word) == 31 ? kOp31Keys + ppc::xo10(word) : ppc::opcode(word);
    return kHandlers[key](c, pc, word, range);
}

}  // namespace

const InterpRange* interpCurrentRange() { return t_range; }

u32 interpFetch(u32 a) { return fetch(a); }

u32 interpExec(Ctx& c, u32 pc, u32 word, const InterpRange& range) { return execWord(c, pc, word, range); }

void interpretFunction(Ctx& c, u32 pc, u32 body, u32 end) {
    const InterpRange range{body, end};
    const CurrentRange current(&range);
    // Guest code memory joins the range; the block last found there is kept, as guest
    // code is never given back.
    InterpRange extra{0, 0};
    const u32 size = end - body;   // kept in a register: the range itself is seen by the branches
    // Whether a patch lies in the function, as of the patch generation last seen: the
    // function's own words then skip the look-up.
    u32 seenGen = 0;
    bool patchedHere = true;
    while (pc != kInterpLeave) {
        const bool inFunction = pc - body < size;
        if (!inFunction && !extra.contains(pc) && !guestCodeRange(pc, extra.body, extra.end)) [[unlikely]] {
            // Leaving the function without a branch (running off its end or a hook's next pc
            // elsewhere): the code there runs as a call, and its return is this one's.
            c.call(pc);
            return;
        }
        u32 word;
        if (g_codePatchCount.load(std::memory_order_relaxed) == 0) [[likely]] {
            word = rd32(pc);
        } else {
            const u32 gen = g_codePatchGen.load(std::memory_order_acquire);
            if (gen != seenGen) {
                seenGen = gen;
                patchedHere = anyCodePatchIn(body, end);
            }
            word = inFunction && !patchedHere ? rd32(pc) : fetch(pc);
        }
        pc = execWord(c, pc, word, range);
    }
}

u32 interpStep(Ctx& c, u32 pc, u32 word) {
    if (!t_range) fatal("interpStep at %08X outside an interpreted function", pc);
    return interpExec(c, pc, word, *t_range);
}

}  // namespace rt
