// The bridge's x86 decoder on bytes that mods wrote: at every offset it reads nothing past
// count, gives a length within count, decodes the same bytes the same way, and an
// instruction cut to its length decodes alike while one byte less does not fit.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

#include "modhost/x86/decode.h"

namespace {

auto fields(const mh::X86Insn& i) {
    return std::tie(i.length, i.opsize16, i.opcode, i.twoByte, i.hasModrm, i.mod, i.reg, i.rm, i.hasMemory, i.base,
                    i.index, i.scale, i.disp, i.dispOffset, i.dispSize, i.imm, i.immOffset, i.immSize, i.kind, i.cond,
                    i.target, i.indirect);
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Blocks of exactly 1 to 64 bytes, so a read past count is a fault under AddressSanitizer;
    // made once, since an allocation per offset would cost more than the decoding.
    static const auto blocks = [] {
        std::array<std::unique_ptr<std::uint8_t[]>, 65> b;
        for (std::size_t n = 1; n < b.size(); ++n) b[n] = std::make_unique<std::uint8_t[]>(n);
        return b;
    }();
    const std::size_t offsets = size < 4096 ? size : 4096;
    for (std::size_t at = 0; at < offsets; ++at) {
        const auto count = std::int32_t(size - at < 64 ? size - at : 64);
        const auto& bytes = blocks[std::size_t(count)];
        std::memcpy(bytes.get(), data + at, std::size_t(count));
        mh::X86Insn first, again;
        const bool ok = mh::x86Decode(bytes.get(), count, 0x401000 + std::uint32_t(at), first);
        check(ok == mh::x86Decode(bytes.get(), count, 0x401000 + std::uint32_t(at), again));
        if (!ok) continue;
        check(fields(first) == fields(again));
        check(first.length >= 1 && first.length <= std::uint32_t(count));
        mh::X86Insn exact, shorter;
        check(mh::x86Decode(bytes.get(), std::int32_t(first.length), 0x401000 + std::uint32_t(at), exact));
        check(fields(exact) == fields(first));
        check(!mh::x86Decode(bytes.get(), std::int32_t(first.length) - 1, 0x401000 + std::uint32_t(at), shorter));
    }
    return 0;
}
