#include "platform/platform.h"

namespace platform {

// No window system layer is linked into this build; the caller has already written the
// text to standard error.
void showMessageBox(const char*, const char*) {}

}  // namespace platform
