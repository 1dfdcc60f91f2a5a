// The integer flags of a floating-point compare, shared by FCOMI and its forms and by the
// SSE scalar compares: CF for less, ZF for equal, all three of CF, PF and ZF for unordered.
#pragma once
#include <cmath>

#include "modhost/x86/cpu.h"

namespace mh::x86 {

inline void compareToFlags(Cpu& c, double a, double b) {
    const bool unordered = std::isunordered(a, b);
    c.cf = unordered || a < b;
    c.pf = unordered;
    c.zf = unordered || a == b;
    c.af = c.sf = c.of = 0;
}

}  // namespace mh::x86
