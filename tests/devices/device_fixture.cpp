#include "device_fixture.h"

#include <mutex>

#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/irq.h"
#include "runtime/core/sched.h"

namespace device_fixture {

namespace {

// Every interrupt's handler-table entry names this guest address, whose host function
// records the interrupt number the closure passes in r3.
constexpr u32 kRecorder = 0x80001000;
std::vector<u32> s_seen;

void record(rt::Ctx& c) { s_seen.push_back(c.r[3]); }

}  // namespace

void DeviceTest::SetUp() {
    static u8* const memory = rt::mapGuestMemory();
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0, rt::kHostMemSize);
    rt::g_mem = memory;
    rt::dispatchSet(kRecorder, record);
    for (u32 n = 0; n < 32; ++n) rt::wr32(rt::sched::kIrqHandlerTable + 4 * n, kRecorder);
    takeInterrupts();
}

std::vector<u32> takeInterrupts() {
    s_seen.clear();
    std::unique_lock lock(rt::sched::g_mutex);
    while (!rt::sched::g_interrupts.empty()) {
        rt::sched::InterruptFn fn = std::move(rt::sched::g_interrupts.front());
        rt::sched::g_interrupts.pop_front();
        lock.unlock();
        fn(rt::g_irqCtx);
        lock.lock();
    }
    return s_seen;
}

}  // namespace device_fixture
