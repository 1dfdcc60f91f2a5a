// A format and a page of argument words from the input, formatted in both modes: the host
// never crashes and the result stays within its cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "modhost/win/printf.h"
#include "modhost/x86/host.h"
#include "runtime_standin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: the format up to its NUL (at most 4096 bytes, as the handlers read it), then the
    // argument list's first page.
    constexpr mh::u32 kArgs = 0x30000000;
    const auto* text = reinterpret_cast<const char*>(data);
    const size_t formatLength = std::min<size_t>(strnlen(text, size), 4096);
    const size_t argsLength = std::min<size_t>(size - std::min(size, formatLength + 1), mh::kPageSize);
    mh::Memory& m = mh::host().memory;
    m.map(kArgs, mh::kPageSize);
    std::vector<mh::u8> page(mh::kPageSize, 0);
    std::memcpy(page.data(), data + (size - argsLength), argsLength);
    for (const bool wide : {false, true}) {
        m.writeBlock(kArgs, page.data(), mh::kPageSize);
        if (mh::formatGuest(std::string_view(text, formatLength), kArgs, wide).size() > mh::kFormatLimit) std::abort();
    }
    modhost_test::loggedLines().clear();
    return 0;
}
