// The run tests' fixture: the bridge's fixture with mod code placed in the one mod host's
// memory and the game's functions of the interpreter fixture.
#pragma once
#include "bridge_fixture.h"
#include "snippets.h"

namespace bridge_test {

inline constexpr u32 kCode = 0x0E000000;   // where the tests place mod code

class RunTest : public BridgeTest {
protected:
    void SetUp() override;
    // Places the snippet's bytes after the ones placed before; their address.
    u32 place(const Snippet& s);
    u32 seen(u32 offset) const;
    void setSeen(u32 offset, u32 value);

    mh::Host& mod = mh::host();
    u32 next_ = kCode;
};

}  // namespace bridge_test
