#include <sys/mman.h>

#include "platform/platform.h"

namespace platform {

// Anonymous mappings are page-aligned and zero-filled.
void* allocPages(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace platform
