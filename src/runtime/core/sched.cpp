#include "runtime/core/sched.h"

namespace rt::sched {

std::mutex g_mutex;
thread_local bool t_inInterrupt = false;

}  // namespace rt::sched
