// The locks that live in guest memory, for the handlers that need them. Callers hold the guest
// lock; the blocking ones let other mod threads run while they wait.
#pragma once
#include "modhost/x86/types.h"

namespace mh {

void enterCs(u32 cs);
void leaveCs(u32 cs);
void srwExclusive(u32 lock);
void srwShared(u32 lock);
void srwRelease(u32 lock);

}  // namespace mh
