// What the bridge relies on of the runtime and of the mod host's processor, checked on the
// real runtime core and its interpreter fixture.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "bridge_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace {

using namespace bridge_test;
using interp_fixture::sym;

// The bridge saves and restores a processor's registers as the bytes before its memory pointer.
static_assert(offsetof(mh::Cpu, eax) == 0);
// The pointer's offset must equal the end of mxcsr rounded up to pointer alignment, so only
// padding can lie between them. With 8-byte alignment, an mxcsr at 0x98 ends at 0x9C and the
// pointer must be at 0xA0. A register added after mxcsr that moves the pointer fails here.
static_assert(offsetof(mh::Cpu, memory) ==
              (offsetof(mh::Cpu, mxcsr) + sizeof(mh::u32) + alignof(mh::Memory*) - 1) / alignof(mh::Memory*) *
                  alignof(mh::Memory*));
// The step count lies behind the pointer, outside the saved bytes, so restoring registers does not
// turn it back.
static_assert(offsetof(mh::Cpu, steps) > offsetof(mh::Cpu, memory));

class RuntimeContract : public BridgeTest {};

TEST_F(RuntimeContract, TheServicesTheBridgeUsesBehaveAsItExpects) {
    const u32 retOne = sym("ret_one");
    const rt::OverrideFn doNothing = [](rt::Ctx&, u32) {};
    // Taken before the table is built, as its rows add hooks of their own.
    const std::size_t hooksBefore = rt::g_patchHooks.size();
    struct Line {
        const char* what;
        bool holds;
    };
    // The checks run while this list is initialized, from top to bottom, and some depend on that
    // order. An hleAlloc call placed before the first row would change the addresses expected by
    // the first two.
    const Line lines[] = {
        {"a process's first hleAlloc(16, 32) gives 0x81804000", rt::hleAlloc(16, 32) == 0x81804000},
        {"hleAlloc moves up to the alignment and zeroes", [] {
             // The first row's 16 bytes end at 0x81804010; rounding up to 256 gives 0x81804100.
             const u32 a = rt::hleAlloc(8, 256);
             return a == 0x81804100 && rt::rd32(a) == 0 && rt::rd32(a + 4) == 0;
         }()},
        {"a hook's word is 0x04000000 or-ed with its index", [&] {
             const u32 first = rt::addPatchHook([](rt::Ctx&, u32) { return 0u; });
             const u32 second = rt::addPatchHook([](rt::Ctx&, u32) { return 0u; });
             // The low 26 bits of the word are the index, so masking with 0x3FFFFFF turns it back
             // into the argument patchHook takes.
             return first == (0x04000000 | hooksBefore) && second == first + 1 && rt::patchHook(first & 0x3FFFFFF);
         }()},
        {"setOverride is false where no function starts", !rt::setOverride(0, retOne + 4, doNothing)},
        {"setOverride is true at a function's entry", rt::setOverride(0, retOne, doNothing)},
        {"setOverride of a REL function by section-relative key", rt::setOverride(interp_fixture::kRelId, interp_fixture::kRelFunc, doNothing)},
        {"removing an absent patch does nothing", [&] {
             // One word is patched and the next, unpatched one is removed: the first patch must
             // survive and the second address must still report none.
             rt::addCodePatch(retOne + 4, 0x38800002);
             rt::removeCodePatch(retOne + 8);
             u32 word = 0;
             return rt::codePatchAt(retOne + 4, word) && word == 0x38800002 && !rt::codePatchAt(retOne + 8, word);
         }()},
        {"interpretAt counts the main program's function", rt::interpretAt(retOne + 4) == 1},
        {"interpretAt marks nothing outside functions", rt::interpretAt(0x80000010) == 0},
        {"rd8, rd16, rd32 read big-endian", [] {
             rt::wr32(0x80001000, 0x11223344);
             return rt::rd8(0x80001000) == 0x11 && rt::rd16(0x80001002) == 0x3344 && rt::rd32(0x80001000) == 0x11223344;
         }()},
        {"0xE0000010 reads the locked cache", [] {
             // Written straight into the backing array, then read through two addresses 0x4000
             // apart, so the locked cache must repeat every 16 KiB.
             rt::g_mem[rt::kLockedCache + 0x10] = 0x5A;
             return rt::rd8(0xE0000010) == 0x5A && rt::rd8(0xE0004010) == 0x5A;
         }()},
        {"main memory repeats every 32 MiB of addresses", [] {
             // The three addresses differ by multiples of 0x40000000, itself a multiple of 32 MiB,
             // so they reach the same byte.
             rt::wr8(0x80001234, 0xA5);
             return rt::rd8(0x00001234) == 0xA5 && rt::rd8(0xC0001234) == 0xA5;
         }()},
        {"no REL module is linked at start", !rt::g_relLinked[interp_fixture::kRelId]},
    };
    for (const Line& l : lines) EXPECT_TRUE(l.holds) << l.what;
}

TEST_F(RuntimeContract, ALinkedRelFunctionIsInterpretedToo) {
    interp_fixture::linkRel(true);
    // The same address gives 1 while the module is not linked, so the count depends on what is
    // linked at the time of the call.
    EXPECT_EQ(rt::interpretAt(sym("ret_one") + 4), 2u);
}

TEST_F(RuntimeContract, TheDispatchTableAndTheInterpreterRunGuestCode) {
    // Static because the function given to dispatchSet captures nothing and could not reach an
    // ordinary local.
    static bool ran = false;
    rt::dispatchSet(0x81805000, [](rt::Ctx& c) {
        ran = true;
        c.r[3] = 77;
    });
    c.call(0x81805000);
    EXPECT_TRUE(ran);
    EXPECT_EQ(c.r[3], 77u);
    c.r[3] = 0;
    rt::interpOriginal(c, sym("ret_one"));
    EXPECT_EQ(c.r[3], 1u);
}

TEST_F(RuntimeContract, TheLinkObserverRunsAfterTheLinkAndBeforeTheUnlinkGoesOn) {
    static std::vector<std::pair<mh::u32, bool>> seen;
    static bool linkedAtCall = false;
    rt::g_relLinkObserver = [](mh::u32 id, bool linked) {
        seen.push_back({id, linked});
        // Records the link flag as it stands inside the callback: already set when linking,
        // already cleared when unlinking. The second call overwrites the first, so each is checked
        // before going on.
        linkedAtCall = rt::g_relLinked[id];
    };
    logged([] { rt::relLink(interp_fixture::kRelId); });
    EXPECT_TRUE(linkedAtCall);
    logged([] { rt::relUnlink(interp_fixture::kRelId); });
    EXPECT_FALSE(linkedAtCall);
    EXPECT_EQ(seen, (std::vector<std::pair<mh::u32, bool>>{{interp_fixture::kRelId, true}, {interp_fixture::kRelId, false}}));
    // The observer is a global and would go on being called by later tests that link the module.
    rt::g_relLinkObserver = nullptr;
}

TEST_F(RuntimeContract, TheModHostsProcessorAndMemoryHandTheBridgeWhatItAnswers) {
    // Every width of an access in the PC range reaches the read and write slots whole.
    h->modName = "m";
    for (int n : {1, 2, 4, 8}) {
        // The addresses are 0x401010, 0x401020, 0x401040 and 0x401080. The gaps keep the writes
        // from touching, so each one must add its own patch run.
        const u32 a = 0x00401000 + 16 * n;
        if (n == 1) h->memory.wr8(a, 0xAB);
        if (n == 2) h->memory.wr16(a, 0xABCD);
        if (n == 4) h->memory.wr32(a, 0x01020304);
        if (n == 8) h->memory.wr64(a, 0x0102030405060708);
        // ASSERT rather than EXPECT, since back() on the next line needs at least one run.
        ASSERT_EQ(h->patchRuns.size(), static_cast<std::size_t>(n == 1 ? 1 : n == 2 ? 2 : n == 4 ? 3 : 4));
        EXPECT_EQ(h->patchRuns.back().bytes.size(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(h->memory.rd64(0x00401080), 0x0102030405060708u);
}

}  // namespace
