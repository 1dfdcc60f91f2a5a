/*
 * Gives the linker an empty stallReport, so callers need no check.
 */
#include "runtime/frontend/device_services.h"

namespace rt {

__attribute__((weak)) void stallReport(int, int) {}

}  // namespace rt
