#include "runtime/hw/aram.h"

namespace rt {

// Static storage: the pages are zero and only become resident once written.
alignas(64) u8 g_aram[kAramSize];

}  // namespace rt
