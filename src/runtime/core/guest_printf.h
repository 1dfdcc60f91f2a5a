// The formatter behind the game's printf-style reports.
#pragma once
#include <string>

#include "ctx.h"

namespace rt {

// Formats the guest format text at fmt with integer arguments from r[g] and floating-point
// arguments from f[fp] on, then from the caller's stack area at r1 + 8.
std::string guestPrintf(Ctx& c, u32 fmt, u32 g, u32 fp);

}  // namespace rt
