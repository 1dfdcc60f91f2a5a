// Process start time; the crash, abort and write-watch reports will live here as well.
#pragma once
#include "ctx.h"

namespace rt {

// Steady-clock ns at static initialisation, before main; the guest time base counts from it.
extern const s64 g_startTime;

}  // namespace rt
