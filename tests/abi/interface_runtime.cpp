// Compile check: the runtime's side of the interface headers, with no standard header.
#include "ctx.h"
#include "modules.h"

rt::u32 useInterface(rt::Ctx& c, rt::u32 a) {
    c.poll();
    return rt::rd32(a) + rt::Ctx::divw(a, 3) + c.getCr();
}
