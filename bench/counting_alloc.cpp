// Replaces the global operator new and delete to count the bytes the process holds: each block
// carries its size ahead of it. A unit of its own, so no caller inlines the pair.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_allocated{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

std::size_t allocatedBytes() { return g_allocated.load(); }

void* operator new(std::size_t n) {
    auto* block = static_cast<char*>(std::malloc(n + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = n;
    g_allocated += n;
    return block + kHeader;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    g_allocated -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
