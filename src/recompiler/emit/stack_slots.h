// Stack slots read back from the registers stored there. A conversion between integers and
// floating point goes through a slot of the stack frame: float to integer stores a double
// (stfd) and loads one of its words (lwz), integer to float stores two words (stw) and loads
// the double (lfd). Over a straight run of words this pass keeps which register each slot of
// the frame (r1 + a constant) was stored from, and a load of such a slot becomes a move from
// that register; the stores stay as they are. What it keeps ends at a word that other code
// jumps to, after a call, a branch that does not go on, any other store, a change of r1, and
// for one slot when the register stored there is written again.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recompiler/emit/emitter.h"

namespace zprrc {

class StackSlots {
  public:
    // The words of e's function that a branch, a jump table or the alias entry leads to.
    explicit StackSlots(const Emitter& e);

    // The statement of the load `word` at pc taken from the registers; empty when it reads
    // memory.
    std::string load(u32 pc, u32 word) const;
    // Before the word at pc is translated.
    void enter(u32 pc);
    // After the word at pc was translated as lines[first...] (its patch point's test included).
    void after(u32 pc, u32 word, const std::vector<std::string>& lines, std::size_t first);

  private:
    struct Slot {
        std::int64_t offset;  // from r1
        u32 size;    // 4: a general register's word, 8: a floating-point register's double
        u32 reg;
    };
    const Slot* find(std::int64_t offset, u32 size) const;
    // The offset from r1 of a word, stfd, lwz or lfd at pc, when it is one.
    std::optional<std::int64_t> stackOffset(u32 pc, u32 word) const;

    const Module& module_;
    std::set<u32> joins_;
    std::vector<Slot> slots_;
};

}  // namespace zprrc
