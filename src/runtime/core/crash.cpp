#include "runtime/core/crash.h"

#include "platform/platform.h"

namespace rt {

const s64 g_startTime = platform::steadyNowNs();

}  // namespace rt
