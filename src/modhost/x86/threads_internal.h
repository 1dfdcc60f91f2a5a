// What the guest lock and the threads tell each other.
#pragma once

namespace mh {

// The calling host thread never became a mod thread: it runs on the main processor.
bool actsAsMainThread();
// Another host thread acting as the main guest thread waits inside the guest lock, so the main
// processor is in use.
bool mainCpuParkedElsewhere();

}  // namespace mh
