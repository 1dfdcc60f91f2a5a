#include "runtime/menu/menu.h"

namespace rt::menu {

// The overlay menu is not part of this build: it is never open.
bool isOpen() { return false; }

}  // namespace rt::menu
