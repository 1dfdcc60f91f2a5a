#include "platform/platform.h"

namespace platform {

// Programs here carry no file name extension.
const char* const kRuntimeProgram = "zprx";
const char* const kLauncherProgram = "ZPRXLauncher";

}  // namespace platform
