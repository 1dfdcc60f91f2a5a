// Guest memory for tests of the context operations: the runtime's mapping of it, zeroed for
// each test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "ctx.h"
#include "runtime/core/boot.h"

class GuestMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        static rt::u8* const memory = rt::mapGuestMemory();
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 0, rt::kHostMemSize);
        rt::g_mem = memory;
    }
    static void putBytes(rt::u32 a, std::initializer_list<rt::u8> bytes) {
        for (rt::u8 b : bytes) *rt::hostp(a++) = b;
    }
    static rt::u8 byteAt(rt::u32 a) { return *rt::hostp(a); }

    rt::Ctx c;
};
