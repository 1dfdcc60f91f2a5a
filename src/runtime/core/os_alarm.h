// Fire times of the SDK's alarm calls.
#pragma once
#include "ctx.h"

namespace rt {

// First fire of a periodic alarm: its start, or when the start is not in the future the
// first start + k * period strictly after now; a period of 0 makes a one-shot alarm at start.
u64 firstPeriodicFire(u64 now, u64 start, u64 period);

}  // namespace rt
