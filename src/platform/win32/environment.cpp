#include <cstdlib>

#include "platform/platform.h"

namespace platform {

const char* getEnv(const char* name) { return std::getenv(name); }

// Both the C library's copy and the process's own environment, which child processes get.
void setEnv(const char* name, const char* value) { _putenv_s(name, value); }

void unsetEnv(const char* name) { _putenv_s(name, ""); }

}  // namespace platform
