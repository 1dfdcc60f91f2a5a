#include <gtest/gtest.h>

#include <vector>

#include "guest_code.h"
#include "modhost/x86/host.h"

namespace {

using mh::u32;
using mh::u8;

using modhost_test::le;
using modhost_test::place;
using modhost_test::thunkOf;

// A handler that notes the record's parameter count at `seen`, points the CONTEXT's Eip at
// resume with Eax 0x77 and answers "continue execution".
u32 resumingHandler(u32 seen, u32 resume) {
    std::vector<u8> code = {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x10, 0x89, 0x0D};   // mov ecx,[[esp+4]+16]
    le(code, seen);                                                                  // mov [seen], ecx
    code.insert(code.end(), {0x8B, 0x44, 0x24, 0x0C, 0xC7, 0x80, 0xB8, 0x00, 0x00, 0x00});
    le(code, resume);                                                                // context.Eip = resume
    code.insert(code.end(), {0xC7, 0x80, 0xB0, 0x00, 0x00, 0x00, 0x77, 0x00, 0x00, 0x00,   // context.Eax = 0x77
                             0x31, 0xC0, 0xC3});                                           // return 0
    return place(code);
}

// Installs an SEH record for handler, raises 0xE0000001 with count parameters and leaves
// what resumes it to unlink the record and return.
u32 raiser(u32 handler, u32 count, u32 parameters) {
    std::vector<u8> code = {0x68};
    le(code, handler);
    code.insert(code.end(), {0x64, 0xFF, 0x35, 0, 0, 0, 0, 0x64, 0x89, 0x25, 0, 0, 0, 0, 0x68});
    le(code, parameters);
    code.push_back(0x68);
    le(code, count);
    code.insert(code.end(), {0x6A, 0x00, 0x68, 0x01, 0x00, 0x00, 0xE0, 0xB8});
    le(code, thunkOf("RaiseException"));
    code.insert(code.end(), {0xFF, 0xD0, 0x31, 0xC0, 0xC3});   // call eax; return 0 if it came back
    return place(code);
}

TEST(ModHostExceptions, AHandlerThatContinuesResumesTheModWithItsContext) {
    mh::Host& h = mh::host();
    const u32 seen = h.alloc(4), parameters = h.alloc(80);
    // Where the handler resumes: unlink the record (the stack is as before the four arguments) and return.
    const u32 resume = place({0x59, 0x64, 0x89, 0x0D, 0, 0, 0, 0, 0x59, 0xC3});
    const u32 code = raiser(resumingHandler(seen, resume), 20, parameters);
    EXPECT_EQ(h.cpu.call(code), 0x77u);
    EXPECT_EQ(h.memory.rd32(seen), 15u);   // at most 15 parameters are passed
    EXPECT_EQ(h.memory.rd32(mh::kMainTeb), 0xFFFFFFFFu);
    EXPECT_EQ(h.cpu.esp, mh::kMainStackTop);
}

TEST(ModHostExceptions, AnExceptionNoHandlerTakesStopsTheMod) {
    try {
        mh::host().cpu.call(thunkOf("RaiseException"), {0xC0000005, 0, 0, 0});
        FAIL() << "the exception came back";
    } catch (const mh::ModFault& fault) {
        EXPECT_STREQ(fault.what(), "unhandled exception C0000005 raised at FFFFFFF0");
    }
}

TEST(ModHostExceptions, AnUnwindToNoFrameCallsAndUnlinksEveryHandler) {
    mh::Host& h = mh::host();
    const u32 flags = h.alloc(4), calls = h.alloc(4);
    std::vector<u8> code = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x40, 0x04, 0xA3};   // flags = record.flags
    le(code, flags);
    code.insert(code.end(), {0xFF, 0x05});                                     // ++calls
    le(code, calls);
    code.insert(code.end(), {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
    const u32 handler = place(code), records = h.alloc(16);
    h.memory.wr32(records, records + 8);
    h.memory.wr32(records + 4, handler);
    h.memory.wr32(records + 8, 0xFFFFFFFF);
    h.memory.wr32(records + 12, handler);
    h.memory.wr32(mh::kMainTeb, records);
    EXPECT_EQ(h.cpu.call(thunkOf("RtlUnwind"), {0, 0, 0, 0x55}), 0x55u);
    EXPECT_EQ(h.memory.rd32(calls), 2u);
    EXPECT_EQ(h.memory.rd32(flags), 6u);   // unwinding and exit unwind
    EXPECT_EQ(h.memory.rd32(mh::kMainTeb), 0xFFFFFFFFu);
    EXPECT_EQ(h.cpu.esp, mh::kMainStackTop);
}

}  // namespace
