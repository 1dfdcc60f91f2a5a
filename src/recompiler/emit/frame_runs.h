// The prologue's frame tested once. A function makes its frame (stwu r1,-N(r1)) and stores the
// registers it saves there, each store with its own test for the rare regions. Where the frame
// and the caller's two words above it (its back chain and lr's word) lie below those regions,
// none of these tests can take its rare way: so the run of frame stores that follows the stwu
// goes twice, behind one test of the frame's extent (c.frameIsRare). Its straight way stores
// to memory directly (wr32Main and the like); the other way is the run as translated, every
// store tested on its own. Each store of the straight way stays one host store of its own: a
// compiler barrier follows each, which keeps the compiler from merging adjacent words into a
// wider store (the write watch would see one write).
#pragma once
#include <string>

namespace zprrc {

// The register-locals text with each prologue's run of frame stores so split. A run is the
// stwu and the straight words after it, up to its last store through r1 inside the frame and
// the caller's two words: words that only change registers (not r1) may lie between; a label,
// a branch, a call, a patch point or any other access ends it.
std::string testFrameOnce(const std::string& text);

}  // namespace zprrc
