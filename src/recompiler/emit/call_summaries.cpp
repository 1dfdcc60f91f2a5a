#include "recompiler/emit/call_summaries.h"

#include <algorithm>
#include <optional>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"

namespace zprrc {

namespace {

using Regs = RegisterUse;

constexpr Regs kAllRegs{~0u, ~0u, ~0u, 0xFFu, 0xFu};
constexpr u32 kLrBit = 1;  // lr in RegisterUse's specials
constexpr Regs kResultRegs{1u << 3 | 1u << 4, 1u << 1, 0, 0, 0};
// The host passes this many integer and floating-point arguments in registers, the context
// taking one of the integer ones.
constexpr int kIntParams = 5, kFloatParams = 8;

const Regs kVolatile = minus(kAllRegs, kSavedRegisters);

// The params of a body: what it reads on entry, as many as go in host registers; the argument
// registers and lr (which a caller sets just before the call) first.
Regs paramsOf(const Regs& onEntry) {
    Regs p;
    int ints = 0, floats = 0;
    auto take = [&](u32& to, u32 from, u32 bit) {
        if (from >> bit & 1 && !(to >> bit & 1) && ints < kIntParams) to |= 1u << bit, ++ints;
    };
    for (u32 i = 3; i <= 10; ++i) take(p.gprs, onEntry.gprs, i);
    take(p.specials, onEntry.specials, 0);
    for (u32 i = 0; i < 32; ++i) take(p.gprs, onEntry.gprs, i);
    for (u32 i = 1; i < 4; ++i) take(p.specials, onEntry.specials, i);
    for (u32 i = 0; i < 32; ++i)
        if (onEntry.fprs >> i & 1 && floats < kFloatParams) p.fprs |= 1u << i, ++floats;
    for (u32 i = 0; i < 32; ++i)
        if (onEntry.ps1 >> i & 1 && floats < kFloatParams) p.ps1 |= 1u << i, ++floats;
    return p;
}

// ---- the frame proof ----

// What a slot of the frame holds: the entry value of a register or of lr, or r1 as it was at
// `sp`.
struct Slot {
    int offset, size;  // from r1 on entry
    char kind;         // 'r', 'f', 'l' (lr) or 's' (the stack pointer)
    int value;         // the register, or sp's offset
    bool operator==(const Slot&) const = default;
};

struct FrameState {
    bool reached = false;
    bool spKnown = true;
    int sp = 0;        // r1 less r1 on entry
    u32 gprs = ~0u;    // those holding their entry values
    u32 fprs = ~0u;
    bool lr = true;    // lr holds its entry value
    u32 lrCopies = 0;  // the general registers holding lr's entry value
    std::vector<Slot> slots;

    // Joins a state flowing in; true when this one changed.
    bool join(const FrameState& in) {
        if (!reached) {
            *this = in;
            reached = true;
            return true;
        }
        const FrameState old = *this;
        spKnown = spKnown && in.spKnown && sp == in.sp;
        gprs &= in.gprs;
        fprs &= in.fprs;
        lr = lr && in.lr;
        lrCopies &= in.lrCopies;
        std::erase_if(slots, [&](const Slot& s) { return std::find(in.slots.begin(), in.slots.end(), s) == in.slots.end(); });
        return !(spKnown == old.spKnown && gprs == old.gprs && fprs == old.fprs && lr == old.lr &&
                 lrCopies == old.lrCopies && slots == old.slots);
    }
    void clobber(int offset, int size) {
        std::erase_if(slots, [&](const Slot& s) { return s.offset < offset + size && offset < s.offset + s.size; });
    }
    const Slot* at(int offset, int size, char kind) const {
        for (const Slot& s : slots)
            if (s.offset == offset && s.size == size && s.kind == kind) return &s;
        return nullptr;
    }
};

// A word that writes guest memory, by its text.
bool writesMemory(const std::string& text) {
    for (const char* w : {"wr8(", "wr16(", "wr32(", "wrf32(", "wrf64(", "psqStore(", "c.dcbz(", "stswi"})
        if (text.find(w) != std::string::npos) return true;
    return false;
}

class FrameWalk {
  public:
    FrameWalk(const Program& program, const ModuleAnalysis& a, const Function& f, const CalleeFrameAt& callees)
        : program_(program), a_(a), m_(*a.module), f_(f), callees_(callees), start_(codeStart(f)),
          states_((u64(f.end) - codeStart(f) + 3) / 4) {}  // one per word emitted, as emitBlocks walks

    FrameProof run() {
        FrameState entry;
        enter(f_.addr, entry);
        while (!work_.empty() && !failed_) {
            const u32 pc = work_.back();
            work_.pop_back();
            step(pc, states_[(pc - start_) / 4]);
        }
        if (failed_) return {};
        Regs kept = kept_;
        kept.gprs = (kept.gprs & ~2u) | (keptSp_ ? 2u : 0);  // r1 by its offset alone
        kept.specials = keptLr_ ? kLrBit : 0;
        return {kept, ownFrameOnly_};
    }

  private:
    void enter(u32 pc, const FrameState& s) {
        if (pc == f_.end) return tailCall(m_.id, pc, s);  // runs on into the next function
        if (pc < start_ || pc > f_.end || (pc - start_) % 4) return fail();
        if (states_[(pc - start_) / 4].join(s)) work_.push_back(pc);
    }
    void fail() { failed_ = true; }

    // A return with this state.
    void ret(const FrameState& s) {
        if (!s.spKnown || s.sp != 0) keptSp_ = false;
        kept_.gprs &= s.gprs;
        kept_.fprs &= s.fprs;
        keptLr_ = keptLr_ && s.lr;
    }

    // The state after a call of the function at the address; false when it is not known.
    bool call(u32 moduleId, u32 target, FrameState& s) {
        const CalleeFrame* callee = moduleId == m_.id ? callees_(moduleId, target) : nullptr;
        if (!callee) {
            fail();
            return false;
        }
        if (!callee->ownFrameOnly) {  // it may write any slot
            s.slots.clear();
            ownFrameOnly_ = false;
        }
        s.gprs &= ~callee->changes.gprs;
        s.fprs &= ~callee->changes.fprs;
        s.lrCopies &= ~callee->changes.gprs;
        if (callee->changes.gprs & 2u) s.spKnown = false;
        s.clobber(s.sp + 4, 4);  // lr's word, which the callee may store
        return true;
    }
    // What runs for a tail call returns with an lr of its own making.
    void tailCall(u32 moduleId, u32 target, FrameState s) {
        s.lr = false;
        if (call(moduleId, target, s)) ret(s);
    }

    std::string wordText(u32 pc, u32 word) {
        EmitStats unused;
        Emitter e{program_, a_, m_, f_, unused, pc, {}, {}, nullptr, false};
        try {
            emitInsn(e, word);
        } catch (const Unsupported&) {
            return "c.unimplemented();";
        }
        std::string text;
        for (const std::string& l : e.lines) text += l + "\n";
        return text;
    }

    // A store of `size` bytes at base + d; false when that is not a known place of the frame:
    // it may then hit any slot, and the registers kept are only those that no slot restores
    // (r1 moved back by its offset, registers never written).
    bool store(FrameState& s, u32 base, int d, int size) {
        if (base != kStackPointer || !s.spKnown) {
            s.slots.clear();
            ownFrameOnly_ = false;
            return false;
        }
        const int at = s.sp + d;
        s.clobber(at, size);
        if (!(at + size <= 0 || (at >= 4 && at + size <= 8))) ownFrameOnly_ = false;
        return true;
    }

    void step(u32 pc, FrameState s) {
        const u32 w = m_.read32(pc), op = ppc::opcode(w), rd = ppc::rD(w), ra = ppc::rA(w);
        const int d = static_cast<int>(op == 56 || op == 57 || op == 60 || op == 61 ? ppc::psqD(w) : ppc::simm(w));
        const bool update = op == 33 || op == 35 || op == 37 || op == 39 || op == 41 || op == 43 || op == 45 ||
                            op == 49 || op == 51 || op == 53 || op == 55 || op == 57 || op == 61;
        if (op == 16 || op == 18 || op == 19) return branch(pc, w, s);
        const std::string text = wordText(pc, w);
        const bool storeForm = (op >= 36 && op <= 39) || (op >= 44 && op <= 45) || op == 47 ||
                               (op >= 52 && op <= 55) || op == 60 || op == 61;
        if (storeForm) {
            static const int kSizes[] = {4, 4, 1, 1, 0, 0, 0, 0, 2, 2, 0, 4};  // from op 36
            const int size = op == 47 ? 4 * static_cast<int>(32 - rd) : op >= 52 && op <= 53 ? 4 : op >= 54 ? 8 : kSizes[op - 36];
            if (!store(s, ra, d, size)) {
                if (update) {
                    s.gprs &= ~(1u << ra);
                    s.lrCopies &= ~(1u << ra);
                    if (ra == kStackPointer) s.spKnown = false;
                }
                return enter(pc + 4, s);
            }
            const int at = s.sp + d;
            if (op == 36 || op == 37) {
                if (rd == kStackPointer) s.slots.push_back({at, 4, 's', s.sp});
                else if (s.gprs >> rd & 1) s.slots.push_back({at, 4, 'r', static_cast<int>(rd)});
                else if (s.lrCopies >> rd & 1) s.slots.push_back({at, 4, 'l', 0});
            } else if (op == 47) {
                for (u32 i = rd; i < 32; ++i)
                    if (s.gprs >> i & 1) s.slots.push_back({at + 4 * static_cast<int>(i - rd), 4, 'r', static_cast<int>(i)});
            } else if ((op == 54 || op == 55) && s.fprs >> rd & 1) {
                s.slots.push_back({at, 8, 'f', static_cast<int>(rd)});
            }
            if (update) s.sp = at;
            return enter(pc + 4, s);
        }
        if (callsAnything(text) || writesMemory(text) ||
            (op == 31 && ppc::xo10(w) == 467 && (ppc::spr(w) == 922 || ppc::spr(w) == 923)))  // locked-cache DMA
            return fail();

        const Regs written = registersWritten(text);
        const bool loadForm = (op >= 32 && op <= 35) || (op >= 40 && op <= 43) || op == 46 || (op >= 48 && op <= 51) ||
                              op == 56 || op == 57;
        const bool fromFrame = loadForm && ra == kStackPointer && s.spKnown;
        const int at = s.sp + d;
        const bool spWasKnown = s.spKnown;
        s.gprs &= ~written.gprs;
        s.fprs &= ~written.fprs;
        // mflr copies lr and mtlr sets it; any other write of a copy or of lr ends what it held.
        const bool moveLr = op == 31 && ppc::spr(w) == 8;
        const u32 copies = s.lrCopies & ~written.gprs;
        if (moveLr && ppc::xo10(w) == 339) s.lrCopies = copies | (s.lr ? 1u << rd : 0);
        else s.lrCopies = copies;
        if (written.specials & kLrBit) s.lr = moveLr && ppc::xo10(w) == 467 && (copies >> rd & 1);
        if (written.gprs & 2u) s.spKnown = false;
        if (fromFrame) {
            if (op == 32 && rd == kStackPointer) {
                const Slot* back = s.at(at, 4, 's');
                s.spKnown = back != nullptr;
                if (back) s.sp = back->value;
            } else if (op == 32 && s.at(at, 4, 'r') && s.at(at, 4, 'r')->value == static_cast<int>(rd)) {
                s.gprs |= 1u << rd;
            } else if (op == 32 && s.at(at, 4, 'l')) {
                s.lrCopies |= 1u << rd;
            } else if (op == 46 && rd > kStackPointer) {
                for (u32 i = rd; i < 32; ++i)
                    if (const Slot* k = s.at(at + 4 * static_cast<int>(i - rd), 4, 'r'); k && k->value == static_cast<int>(i))
                        s.gprs |= 1u << i;
            } else if (op == 50 && s.at(at, 8, 'f') && s.at(at, 8, 'f')->value == static_cast<int>(rd)) {
                s.fprs |= 1u << rd;
            }
            if (update) s.spKnown = true, s.sp = at;
        } else if (op == 14 && rd == kStackPointer && ra == kStackPointer && spWasKnown) {
            s.spKnown = true;
            s.sp += d;
        }
        enter(pc + 4, s);
    }

    void branch(u32 pc, u32 w, FrameState s) {
        const u32 op = ppc::opcode(w);
        if (op == 19) {
            if (ppc::xo10(w) != 16 || ppc::lk(w)) return fail();  // bcctr, blrl: indirect
            if (!branchAlways(ppc::bo(w))) enter(pc + 4, s);
            return ret(s);
        }
        const BranchTarget t = op == 18 ? branchTarget(m_, pc, w) : condBranchTarget(m_, pc, w);
        const bool always = op == 18 || branchAlways(ppc::bo(w));
        const bool local = t.module == m_.id && t.addr >= start_ && t.addr < f_.end && (t.addr - start_) % 4 == 0;
        if (ppc::lk(w)) {
            s.lr = false;  // the return address
            if (t.module == m_.id && t.addr == pc + 4) return enter(pc + 4, s);
            if (call(t.module, t.addr, s)) enter(pc + 4, s);
            return;
        }
        if (!always) enter(pc + 4, s);
        if (local) enter(t.addr, s);
        else tailCall(t.module, t.addr, s);
    }

    const Program& program_;
    const ModuleAnalysis& a_;
    const Module& m_;
    const Function& f_;
    const CalleeFrameAt& callees_;
    const u32 start_;
    std::vector<FrameState> states_;
    std::vector<u32> work_;
    bool failed_ = false;
    bool ownFrameOnly_ = true;
    bool keptSp_ = true;
    bool keptLr_ = true;
    Regs kept_{~0u, ~0u, 0, 0, 0};
};

// ---- the summaries ----

// The names a body calls by name ("f_80001000(c)", "m3_00000120(c)").
std::vector<std::string> calleeNames(const std::string& body) {
    std::vector<std::string> out;
    for (std::size_t i = body.find("(c)"); i != std::string::npos; i = body.find("(c)", i + 3)) {
        std::size_t b = i;
        while (b > 0 && identChar(body[b - 1])) --b;
        if (b < i && (b == 0 || (body[b - 1] != '.' && body[b - 1] != ':')) && body.compare(b, 2, "pp") != 0)
            out.push_back(body.substr(b, i - b));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// What a body does of its own.
struct OwnEffects {
    Regs reads, writes, onEntry;
    bool opaque = false;  // calls into the runtime or has a patch point: reads and changes all
    bool polls = false;
    std::vector<std::size_t> callees;  // by index; a call outside the module makes it opaque
};

}  // namespace

FrameProof keptRegisters(const Program& program, const ModuleAnalysis& a, const Function& function,
                         const CalleeFrameAt& callees) {
    if (function.end <= codeStart(function)) return {};
    return FrameWalk(program, a, function, callees).run();
}

FastCalls::FastCalls(const Program& program, const std::vector<SlottedFunction>& functions,
                     std::vector<std::string> bodies)
    : bodies_(std::move(bodies)), summaries_(functions.size()), moduleOf_(functions.size()),
      hasEntry_(functions.size()) {
    const std::size_t n = functions.size();
    std::map<std::pair<u32, u32>, std::size_t> byAddr;
    for (std::size_t i = 0; i < n; ++i) {
        const u32 id = functions[i].analysis->module->id;
        moduleOf_[i] = id;
        summaries_[i].name = functionName(id, functions[i].function->addr);
        summaries_[i].slot = functions[i].slot;
        byName_[{id, summaries_[i].name}] = i;
        byAddr[{id, functions[i].function->addr}] = i;
    }

    std::vector<OwnEffects> own(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& body = bodies_[i];
        OwnEffects& o = own[i];
        // What the body reads of the context its caller left: on entry, and after a call what
        // the call does not change.
        o.reads = readOnEntry(body, false);
        o.writes = registersWritten(body);
        o.onEntry = readOnEntry(body, true);
        o.polls = body.find("c.poll()") != std::string::npos;
        o.opaque = callsOutside(body);
        for (const std::string& name : calleeNames(body)) {
            const auto at = byName_.find({moduleOf_[i], name});
            if (at == byName_.end()) o.opaque = true;
            else o.callees.push_back(at->second), hasEntry_[at->second] = true;
        }
        summaries_[i].params = paramsOf(o.onEntry);
        if (!o.opaque) summaries_[i].overwritten = writtenOnEveryWay(body);
        summaries_[i].keptByPart = keptAcrossCall(body);
    }

    // Frame proofs and summaries over the strongly connected parts of the call graph, callees
    // first (Tarjan's order), each part repeated until its summaries settle: reads and changes
    // only grow, the kept registers only shrink.
    std::vector<CalleeFrame> frames(n);
    std::vector<bool> done(n);
    const CalleeFrameAt frameAt = [&](u32 moduleId, u32 addr) -> const CalleeFrame* {
        const auto at = byAddr.find({moduleId, addr});
        return at == byAddr.end() ? nullptr : &frames[at->second];
    };
    auto settle = [&](const std::vector<std::size_t>& part) {
        for (std::size_t i : part) frames[i] = CalleeFrame{Regs{}, true};
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i : part) {
                const OwnEffects& o = own[i];
                CallSummary& s = summaries_[i];
                // written: what the function or what it calls may write, kept or not.
                Regs reads = o.reads | s.params, written = o.writes, results = o.writes;
                if (o.polls) reads = reads | kServiceReads;
                for (std::size_t c : o.callees) {
                    reads = reads | summaries_[c].reads | kSlowWayReads;
                    written = written | summaries_[c].changes | summaries_[c].restored | kVolatile;
                    results = results | summaries_[c].results;
                }
                if (o.opaque) reads = written = kAllRegs;
                const SlottedFunction& at = functions[i];
                const FrameProof proof = o.opaque ? FrameProof{} : keptRegisters(program, *at.analysis, *at.function, frameAt);
                const Regs changes = minus(written, proof.kept), restored = written & proof.kept;
                results = results & changes & kResultRegs;
                reads = reads | results;
                const CalleeFrame frame{changes | kVolatile, proof.ownFrameOnly};
                if (!(reads == s.reads && changes == s.changes && results == s.results && restored == s.restored &&
                      frame.changes == frames[i].changes && frame.ownFrameOnly == frames[i].ownFrameOnly)) {
                    changed = true;
                    s.reads = reads, s.changes = changes, s.results = results, s.restored = restored;
                    s.untouchedParams = minus(s.params, written);
                    frames[i] = frame;
                }
            }
        }
        for (std::size_t i : part) done[i] = true;
    };

    // Tarjan's walk with a stack of its own: call chains can be long.
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<bool> onStack(n);
    std::vector<std::size_t> stack;
    int next = 0;
    struct Frame {
        std::size_t v, edge;
    };
    for (std::size_t root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        std::vector<Frame> walk{{root, 0}};
        index[root] = low[root] = next++;
        stack.push_back(root);
        onStack[root] = true;
        while (!walk.empty()) {
            Frame& top = walk.back();
            const std::size_t v = top.v;
            if (top.edge < own[v].callees.size()) {
                const std::size_t w = own[v].callees[top.edge++];
                if (index[w] < 0) {
                    index[w] = low[w] = next++;
                    stack.push_back(w);
                    onStack[w] = true;
                    walk.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            if (low[v] == index[v]) {
                std::vector<std::size_t> part;
                std::size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    part.push_back(w);
                } while (w != v);
                settle(part);
            }
            walk.pop_back();
            if (!walk.empty()) low[walk.back().v] = std::min(low[walk.back().v], low[v]);
        }
    }
    // A call by the Part entry keeps the saved registers the function is proved to keep too: its
    // own code runs behind the Part entry's restoring of them, and what runs in its place keeps
    // saved registers. But for r1, which the caller loads again after that rare way: the
    // accesses to its frame share r1's widened value, which the host would otherwise hold
    // across both ways of the call (measured: 10% more instructions in recursive code).
    for (CallSummary& s : summaries_) {
        Regs proved = minus(kSavedRegisters, s.changes);
        proved.gprs &= ~(1u << kStackPointer);
        s.keptByPart |= proved;
    }
}

const CallSummary* FastCalls::find(u32 moduleId, const std::string& name) const {
    const auto at = byName_.find({moduleId, name});
    return at == byName_.end() ? nullptr : entry(at->second);
}

const std::string* FastCalls::bodyOf(u32 moduleId, const std::string& name) const {
    const auto at = byName_.find({moduleId, name});
    return at == byName_.end() ? nullptr : &bodies_[at->second];
}

SummaryOf FastCalls::summaryOf(u32 moduleId) const {
    return [this, moduleId](const std::string& name) { return find(moduleId, name); };
}

}  // namespace zprrc
