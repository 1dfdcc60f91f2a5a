// Branch translation: local jumps become gotos (polling on the way back), calls become calls
// of generated functions or of the dispatch, returns become returns, and a bcctr with a known
// jump table becomes a switch.
#include <algorithm>

#include "ppc/fields.h"
#include "recompiler/analysis/discovery.h"
#include "recompiler/emit/emitter.h"
#include "recompiler/emit/leaf_calls.h"

namespace zprrc {

namespace {

constexpr u32 kBoNoCtr = 0x04;   // ctr is not counted down
constexpr u32 kBoCtrZero = 0x02; // branch when ctr reaches 0 (else when it does not)
constexpr u32 kBoTrue = 0x08;    // the condition bit must be set (else clear)
constexpr u32 kBoNoCond = 0x10;  // the condition bit is not tested

bool isAlways(const std::string& cond) { return cond == "true"; }

std::string label(u32 a) { return format("L_%08X", a); }

// A target at one of the word addresses of the function's own code, where a label can stand.
bool isLocal(const Emitter& e, u32 targetModule, u32 target) {
    const u32 start = codeStart(e.function);
    return targetModule == e.module.id && target >= start && target < e.function.end && (target - start) % 4 == 0;
}

std::string returnAddr(const Emitter& e) { return returnAddrText(e.module.id, e.pc); }

void emitB(Emitter& e, u32 word) {
    const BranchTarget t = branchTarget(e.module, e.pc, word);
    emitBranch(e, t.module, t.addr, ppc::lk(word), "true");
}

void emitBc(Emitter& e, u32 word) {
    const BranchTarget t = condBranchTarget(e.module, e.pc, word);
    emitBranch(e, t.module, t.addr, ppc::lk(word), e.branchCondition(ppc::bo(word), ppc::bi(word)));
}

void emitBclr(Emitter& e, u32 word) {
    const std::string cond = e.branchCondition(ppc::bo(word), ppc::bi(word));
    if (!ppc::lk(word)) {
        e.addLine(isAlways(cond) ? "return;" : "if (" + cond + ") return;");
        return;
    }
    // The old lr is the target; the new one is written whether or not the branch is taken.
    e.addLine("{ const u32 t = c.lr; c.lr = " + returnAddr(e) + "; if (" + cond + ") c.call(t); }");
}

// The switch of a jump table: cases for the targets inside the function, the dispatch for
// any other value of ctr.
std::string jumpTableSwitch(Emitter& e, const std::vector<u32>& table, const std::string& cond) {
    const bool mainDol = e.module.id == 0;
    const u32 section = e.function.addr >> 24;
    std::vector<u32> targets = table;
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    std::string line = "if (" + cond + ") { switch (";
    line += mainDol ? std::string("c.ctr") : format("(c.ctr - g_relBase[%u][%u])", e.module.id, section);
    line += ") {";
    for (u32 t : targets) {
        // In a REL the case value is the offset in the function's section.
        if (!isLocal(e, e.module.id, t) || (!mainDol && (t >> 24) != section)) continue;
        e.labels.insert(t);
        line += format(" case 0x%Xu: goto ", mainDol ? t : t & 0xFFFFFF) + label(t) + ";";
    }
    return line + " default: c.call(c.ctr); return; } }";
}

// The most functions an indirect call compares its target with.
constexpr std::size_t kMaxLikelyTargets = 16;

// The likely targets of an indirect call of main.dol, when they are few: the functions at
// the slot of the tables it calls through, else every function whose address the program
// takes (alias entries aside, whose words another function holds).
std::vector<u32> likelyTargets(const Emitter& e) {
    if (!e.likelyTargetCalls || e.module.id != 0) return {};
    std::vector<u32> targets;
    if (const auto slot = e.discovered.slotTargets.find(e.pc); slot != e.discovered.slotTargets.end())
        targets = slot->second;
    if (targets.empty())
        for (u32 t : e.discovered.addressTaken)
            if (!e.discovered.functions.at(t).alias) targets.push_back(t);
    return targets.size() <= kMaxLikelyTargets ? targets : std::vector<u32>{};
}

// An indirect call that compares its target with the likely ones first: a target that is one
// of them is called the way a direct call of it is (a leaf translated in place, else by name),
// behind the test of its entry flags, so that a trace, a hook or an override runs as it would
// through the dispatch; any other target goes through the dispatch, and so does the function
// the draw-dispatch pointer holds, whose call the dispatch tags. That pointer is compared on
// a target's own way with the target, a constant: one compare of the word in memory with the
// constant's bytes, and none before the tree of compares. The fallback is marked
// unlikely: the compiler then keeps the compared ways' values in registers. The dispatch slot
// of a main.dol function's address holds that function for the whole run (REL functions and
// the mod host's trampolines take addresses of their own), so the direct call runs what the
// dispatch would. Without link (a tail call through a pointer) every way returns after its
// call.
void emitLikelyTargetCalls(Emitter& e, const std::vector<u32>& targets, bool link) {
    const std::string next = label(e.pc + 4);
    const std::string leave = link ? "goto " + next + ";" : "return;", after = link ? "" : " return;";
    if (link) e.labels.insert(e.pc + 4);
    auto placed = [&](u32 t) { return format("L_%08X_%08X", e.pc, t); };
    std::string dispatch = "switch (c.ctr) {";
    for (u32 t : targets)
        dispatch += format(" case 0x%Xu: if (rd32(kDrawDispatchPtr) != 0x%Xu) [[likely]] goto ", t, t) + placed(t) +
                    "; break;";
    e.addLine(dispatch + " [[unlikely]] default: break; }");
    e.addLine("c.call(c.ctr);" + after);
    for (u32 t : targets) {
        if (link && e.lines.back() != "    " + leave) e.addLine(leave);
        e.addLine(placed(t) + ":;");
        if (const LeafCalls::Leaf* leaf = e.leaves ? e.leaves->find(0, t) : nullptr) {
            placeLeafCall(e, *leaf, leave);
        } else
            e.addLine(functionName(0, t) + "(c);" + after);
    }
    // The last target's call goes on with the very next word.
    if (link && e.lines.back() == "    " + leave) e.lines.pop_back();
}

void emitBcctr(Emitter& e, u32 word) {
    // bcctr never counts down ctr: BO values that ask for it are invalid for this form.
    const std::string cond = e.branchCondition(ppc::bo(word) | kBoNoCtr, ppc::bi(word));
    if (ppc::lk(word)) {
        e.addLine("c.lr = " + returnAddr(e) + ";");
        if (const std::vector<u32> targets = likelyTargets(e); isAlways(cond) && !targets.empty())
            return emitLikelyTargetCalls(e, targets, true);
        e.addLine(isAlways(cond) ? "c.call(c.ctr);" : "if (" + cond + ") c.call(c.ctr);");
        return;
    }
    const auto table = e.discovered.jumpTables.find(e.pc);
    if (table != e.discovered.jumpTables.end())
        e.addLine(jumpTableSwitch(e, table->second, cond));
    else if (const std::vector<u32> targets = likelyTargets(e); isAlways(cond) && !targets.empty())
        emitLikelyTargetCalls(e, targets, false);
    else
        e.addLine(isAlways(cond) ? "c.call(c.ctr); return;" : "if (" + cond + ") { c.call(c.ctr); return; }");
}

}  // namespace

std::string Emitter::branchCondition(u32 bo, u32 bi) {
    std::string ctrTest, crTest;
    if (!(bo & kBoNoCtr)) {
        addLine("c.ctr--;");
        ctrTest = (bo & kBoCtrZero) ? "c.ctr == 0" : "c.ctr != 0";
    }
    if (!(bo & kBoNoCond)) crTest = format("%sc.crbit(%u)", (bo & kBoTrue) ? "" : "!", bi);
    if (ctrTest.empty() && crTest.empty()) return "true";
    if (ctrTest.empty()) return crTest;
    if (crTest.empty()) return ctrTest;
    return ctrTest + " && " + crTest;
}

void emitBranch(Emitter& e, u32 targetModule, u32 target, bool link, const std::string& cond) {
    const bool always = isAlways(cond);
    if (link) {
        // A link to the next word only reads the program counter into lr (bl $+4,
        // bcl 20,31,$+4): both ways go on with the next word, so nothing is called.
        e.addLine("c.lr = " + returnAddr(e) + ";");
        if (targetModule == e.module.id && target == e.pc + 4) return;
        if (emitLeafCall(e, targetModule, target, true, cond)) return;
        const std::string call = callExpr(e.program, targetModule, target);
        e.addLine(always ? call + ";" : "if (" + cond + ") { " + call + "; }");
        return;
    }
    if (isLocal(e, targetModule, target)) {
        e.labels.insert(target);
        const std::string jump =
            target > e.pc ? "goto " + label(target) + ";" : "{ c.poll(); goto " + label(target) + "; }";
        e.addLine(always ? jump : "if (" + cond + ") " + jump);
        return;
    }
    if (emitLeafCall(e, targetModule, target, false, cond)) return;
    const std::string call = callExpr(e.program, targetModule, target);
    e.addLine(always ? call + "; return;" : "if (" + cond + ") { " + call + "; return; }");
}

void emitBranch(Emitter& e, u32 word) {
    switch (ppc::opcode(word)) {
    case 16: return emitBc(e, word);
    case 18: return emitB(e, word);
    case 19:
        if (ppc::xo10(word) == 16) return emitBclr(e, word);
        if (ppc::xo10(word) == 528) return emitBcctr(e, word);
        throw Unsupported{format("op19 xo%u", ppc::xo10(word))};
    default: throw Unsupported{format("op%u", ppc::opcode(word))};
    }
}

}  // namespace zprrc
