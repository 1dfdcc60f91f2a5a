/*
 * Reads and changes the process's own environment; setEnv replaces a value already there.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

const char* getEnv(const char* name) { return std::getenv(name); }

void setEnv(const char* name, const char* value) { setenv(name, value, 1); }

void unsetEnv(const char* name) { unsetenv(name); }

}  // namespace platform
