#include "runtime/hw/dsp.h"

#include "runtime/core/mmio.h"

namespace rt {

// The registers live in the register mirror; no microcode is modelled yet, so the mailboxes
// keep what was written to them.
u16 dspRead16(u32 offset) { return hwRead16(offset); }
void dspWrite16(u32 offset, u16 value) { hwWrite16(offset, value); }

}  // namespace rt
