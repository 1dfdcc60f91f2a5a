#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/platform.h"

namespace platform {

// Anonymous mappings are page-aligned and zero-filled.
void* allocPages(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void keepFreedMemory() {
#if defined(__GLIBC__)
    // glibc gives the heap's free top back past 128 KiB, and maps blocks from 128 KiB on apart,
    // until frees raise both; fixed where they would end up, the heap is given back only past
    // 64 MiB free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace platform
