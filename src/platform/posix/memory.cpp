#include <sys/mman.h>
#include <unistd.h>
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

// A shared-memory object mapped over an inaccessible reservation: each view replaces the
// reservation's pages it covers.
void* mapMirrored(std::size_t size, std::size_t views, std::size_t tail, std::uint64_t reserve) {
    if (size == 0 || size % kMirrorGranularity != 0 || tail % kMirrorGranularity != 0 || tail > size ||
        reserve < tail || views > (reserve - tail) / size)
        return nullptr;
    const int fd = memfd_create("zprx mirrored memory", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* base = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        base = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bool mapped = base != MAP_FAILED;
    for (std::size_t i = 0; mapped && i <= views; ++i) {
        const std::size_t length = i < views ? size : tail;
        if (length != 0)
            mapped = mmap(static_cast<char*>(base) + i * size, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                          fd, 0) != MAP_FAILED;
    }
    close(fd);   // the views keep the object
    if (mapped) return base;
    if (base != MAP_FAILED) munmap(base, reserve);
    return nullptr;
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
