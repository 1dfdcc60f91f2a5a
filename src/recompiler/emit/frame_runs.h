// Frame accesses tested once. A function makes its frame (stwu r1,-N(r1)) and stores the
// registers it saves there, each store with its own test for the rare regions; in its body it
// keeps locals in the frame, each access again with its own test. Where all the bytes that a
// run of such accesses touches lie below those regions, none of these tests can take its rare
// way: so the run goes twice, behind one test of its extent (c.frameIsRare for the prologue's
// frame and its caller's two words above it, c.spanIsRare for the bytes from r1 that a run in
// the body touches). Its straight way accesses memory directly (wr32Main, rd32Main and the
// like); the other way is the run as translated, every access tested on its own. Each store of
// the straight way stays one host store of its own: a compiler barrier follows each, which keeps
// the compiler from merging adjacent words into a wider store (the write watch would see one
// write).
#pragma once
#include <string>

namespace zprrc {

// The register-locals text with each run of frame accesses so split. A run is the stwu and the
// straight words after it, up to its last access through r1 inside the frame and the caller's
// two words; or, in the body, the straight words from an access through r1 at or above it to
// the last, at least two accesses and one of them a store. Words that only change registers
// (not r1) may lie between; a label, a branch, a call, a patch point or any other access ends
// a run.
std::string testFrameOnce(const std::string& text);

}  // namespace zprrc
