#include "run_fixture.h"

namespace bridge_test {

void RunTest::SetUp() {
    BridgeTest::SetUp();
    mod.memory.map(kCode, 0x1000);
    mod.memory.map(kSeen, 0x1000);
    for (u32 k = 0; k < 0x1000; k += 4) mod.memory.wr32(kSeen + k, 0);
    next_ = kCode;
}

u32 RunTest::place(const Snippet& s) {
    const u32 at = next_;
    mod.memory.writeBlock(at, s.bytes.data(), static_cast<u32>(s.bytes.size()));
    next_ += (static_cast<u32>(s.bytes.size()) + 15) & ~15u;
    return at;
}

u32 RunTest::seen(u32 offset) const { return mod.memory.rd32(kSeen + offset); }
void RunTest::setSeen(u32 offset, u32 value) { mod.memory.wr32(kSeen + offset, value); }

}  // namespace bridge_test
