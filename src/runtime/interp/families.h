// The interpreter's instruction families, one unit each, organised as the recompiler's
// translators are: integer and compare, rotate and trap (integer.h), condition register
// (cr.h), opcode 31 (op31.h), loads and stores (loadstore.h), branches (branch.h), and the
// floating-point units. The hot families are inline, so the dispatch in exec.cpp compiles
// into one loop.
#pragma once
#include "runtime/interp/branch.h"
#include "runtime/interp/cr.h"
#include "runtime/interp/integer.h"
#include "runtime/interp/loadstore.h"
#include "runtime/interp/op31.h"

namespace rt::interp {

// psq_l, psq_lu, psq_st, psq_stu: opcodes 56, 57, 60, 61 (in fp_paired.cpp).
void execQuantized(Ctx& c, u32 word);

}  // namespace rt::interp
