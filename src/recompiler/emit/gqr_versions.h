// Two copies of a function's body by the types its GQRs quantize: the quantized loads and
// stores of a body test their GQR's type at each access, and a loop keeps those tests in every
// round. Where the body writes no GQR itself, the function tests them once at its entry and
// runs a copy in which the accesses through GQRs of plain floats test nothing (and a pair that
// only fused multiply-adds read loads as one vector); the other copy keeps the tests. A call
// may change the GQRs (a hook, an override or the callee itself): the plain copy tests them
// again after each call and goes on in the other copy at the same place when they no longer
// quantize plain floats. Both copies work on the same locals, so the move is a jump. The
// interrupt service changes none: interrupt handlers run on their own context.
#pragma once
#include <string>

#include "recompiler/emit/emitter.h"

namespace zprrc {

// The GQRs the body's quantized loads and stores name (bit i: GQR i), or 0 when the body has
// none or reads or writes a GQR itself.
u32 quantizedGqrs(const std::string& body);

// The register-locals stage's text of a body (localizeRegisters) as the two copies, for the
// GQRs of quantizedGqrs(body); the text as it is when that is 0.
std::string versionedByGqrs(const std::string& localized, u32 gqrs);

}  // namespace zprrc
