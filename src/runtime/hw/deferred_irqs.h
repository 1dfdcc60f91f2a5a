// Interrupts a device decides on while it holds its own lock, raised once that lock is
// released: raising may run the guest's handler at once on this thread (before the first
// guest thread exists, or when no thread holds the CPU), and that handler may read the
// device's registers again.
#pragma once
#include "runtime/core/irq.h"

namespace rt {

class DeferredIrqs {
  public:
    // Keeps interrupt n with its host part (may be null) for raise().
    void add(u32 n, void (*hostFn)()) {
        if (count_ < kMax) items_[count_++] = {n, hostFn};
    }
    // Raises the kept interrupts in the order they were added. Call with no device lock held.
    void raise() {
        for (u32 i = 0; i < count_; ++i) raiseInterrupt(items_[i].n, items_[i].hostFn);
        count_ = 0;
    }

  private:
    // One register access decides at most a few: a mail reply, a transfer and the device
    // requests of one chip-select change.
    static constexpr u32 kMax = 8;
    struct Item {
        u32 n;
        void (*hostFn)();
    };
    Item items_[kMax];
    u32 count_ = 0;
};

}  // namespace rt
