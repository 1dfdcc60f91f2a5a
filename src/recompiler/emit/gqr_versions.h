// Two copies of a function's body by the types its GQRs quantize: the quantized loads and
// stores of a body test their GQR's type at each access, and a loop keeps those tests in every
// round. Where the body's GQRs cannot change while it runs (it writes none and calls nothing:
// interrupt handlers run on their own context), the function tests them once at its entry and
// runs a copy in which the accesses through GQRs of plain floats test nothing.
#pragma once
#include <string>

#include "recompiler/emit/emitter.h"

namespace zprrc {

// The GQRs the body's quantized loads and stores name (bit i: GQR i), or 0 when the body has
// none, reads or writes a GQR itself or calls anything (callsAnything).
u32 steadyGqrs(const std::string& body);

// The register-locals stage's text of a body (localizeRegisters) as the two copies, for the
// GQRs of steadyGqrs(body); the text as it is when that is 0. The body returns resultType.
std::string versionedByGqrs(const std::string& localized, u32 gqrs, const std::string& resultType = "void");

}  // namespace zprrc
