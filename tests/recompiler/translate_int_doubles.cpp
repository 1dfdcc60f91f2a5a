// Stand-in for the branch translator until it is part of the library: the dispatch tests only
// compare the dispatcher's result with the translator's own, so a refusal serves. Weak, so
// that the library's definition wins wherever it is linked.
#include "recompiler/emit/emitter.h"

namespace zprrc {

[[gnu::weak]] void emitBranch(Emitter&, u32 word) { throw Unsupported{format("branch %08X", word)}; }

}  // namespace zprrc
