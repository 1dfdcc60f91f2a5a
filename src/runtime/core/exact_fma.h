// a * b + c rounded once to the nearest double (ties to even), in integer arithmetic: for
// hosts without the fused multiply-add instruction, whose C library may not round it once
// (mingw-w64's does not).
#pragma once

namespace rt {

double exactFma(double a, double b, double c);

}  // namespace rt
