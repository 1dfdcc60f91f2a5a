// Devices tested from the host side: guest memory zeroed for each test, and the interrupts
// a device queued, collected by number. No guest thread exists in these tests, so raised
// interrupts wait in the queue until collected.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ctx.h"

namespace device_fixture {

using rt::s16;
using rt::s32;
using rt::u16;
using rt::u32;
using rt::u8;

// Big-endian stores of host values into guest memory, for building test structures.
inline void put16(u32 a, u32 v) { rt::wr16(a, v); }
inline void put32(u32 a, u32 v) { rt::wr32(a, v); }

// Runs the queued interrupts (their host parts and the handler-table call) and returns
// their numbers in the order they were raised.
std::vector<u32> takeInterrupts();

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace device_fixture
