// a * b + c rounded once to the nearest double (ties to even), as the game's fused
// multiply-adds round: rt::hostFma (ctx.h) takes the processor's instruction where it has one,
// else exactFma, in integer arithmetic, since a C library's fma may round twice (mingw-w64's
// does).
#pragma once

namespace rt {

double exactFma(double a, double b, double c);

}  // namespace rt
