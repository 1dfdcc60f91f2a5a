#include "runtime/hw/exi.h"

#include <mutex>

namespace rt {

namespace {

constexpr u32 kExiBase = 0x6800;
constexpr u32 kExiWords = 15;  // 3 channels x (status, DMA address, DMA length, control, data)

// The bus holds no devices yet: every register keeps what was written to it.
std::mutex s_exiMutex;
u32 s_exiRegs[kExiWords] = {};

bool exiWord(u32 offset, u32& index) {
    if (offset < kExiBase || offset >= kExiBase + 4 * kExiWords) return false;
    index = (offset - kExiBase) / 4;
    return true;
}

}  // namespace

u32 exiRead(u32 offset) {
    u32 i;
    if (!exiWord(offset, i)) return 0;
    std::lock_guard<std::mutex> lock(s_exiMutex);
    return s_exiRegs[i];
}

void exiWrite(u32 offset, u32 value) {
    u32 i;
    if (!exiWord(offset, i)) return;
    std::lock_guard<std::mutex> lock(s_exiMutex);
    s_exiRegs[i] = value;
}

}  // namespace rt
