// Guest memory for tests of the context operations: the 32 MiB host buffer with a guard
// tail, zeroed for each test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ctx.h"

class GuestMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::vector<rt::u8> buffer(rt::kHostMemSize + 4096);
        std::memset(buffer.data(), 0, buffer.size());
        rt::g_mem = buffer.data();
    }
    static void putBytes(rt::u32 a, std::initializer_list<rt::u8> bytes) {
        for (rt::u8 b : bytes) *rt::hostp(a++) = b;
    }
    static rt::u8 byteAt(rt::u32 a) { return *rt::hostp(a); }

    rt::Ctx c;
};
